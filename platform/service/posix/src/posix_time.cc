// The time of day: whole seconds from the time service's clock, milliseconds from the up-time.
// The two are not in step: when the milliseconds wrap before the clock's second moves on, the
// answer carries one second until the clock catches up, so that time never runs backwards.
#include "cos.h"
#include "posix_shims.h"
#include "tm.h"

namespace {

constexpr UINT32 kSeconds1970To2000 = 946684800u;   // 0x386D4380
constexpr UINT32 kClockRetryMs = 50;

UINT32 record_time = 0;     // the clock's seconds last seen
UINT32 record_millis = 0;   // the millisecond part last used
UINT32 record_carry = 0;    // 1 while the milliseconds are a second ahead of the clock

}  // namespace

extern "C" int gettimeofday(struct timeval* tv, void*)
{
    if (tv == nullptr) { return -1; }
    const UINT32 ms = COS_Tick2Msec(COS_GetTickCount()) % 1000;
    UINT32 sec = TM_GetTime();
    while (sec == 0) {
        COS_Sleep(kClockRetryMs);
        sec = TM_GetTime();
    }
    if (sec != record_time) {
        record_time = sec;
        record_carry = 0;
    } else if (ms < record_millis) {
        record_carry = 1;
    }
    record_millis = ms;
    tv->tv_sec = static_cast<time_t>(sec + record_carry + kSeconds1970To2000);
    tv->tv_usec = static_cast<decltype(tv->tv_usec)>(ms * 1000);
    return 0;
}

extern "C" time_t time(time_t* timer) noexcept
{
    struct timeval tv {};
    if (gettimeofday(&tv, nullptr) != 0) { return -1; }
    if (timer != nullptr) { *timer = tv.tv_sec; }
    return tv.tv_sec;
}
