// The watchdog family (slots 317-320) on the HAL's watchdog. Once the application opens it, only
// the application feeds it: the idle task stops doing so.
#include "hal_timers.h"
#include "sdk_core.h"
#include "sxs_idle.h"

namespace {

// The watchdog counts 24 bits of its 32 kHz clock.
constexpr uint32_t kLongestDelay = 0x7FFFFF;

bool DelayValid(const char* call, uint32_t delay)
{
    if (delay <= kLongestDelay) { return true; }
    (void)Trace0(1, "%s: delay %u is past the longest, %u", call, static_cast<unsigned>(delay), static_cast<unsigned>(kLongestDelay));
    return false;
}

}  // namespace

extern "C" void WatchDog_Open(uint32_t delay)
{
    if (!DelayValid("WatchDog_Open", delay)) { return; }
    watchdogDoNotFeedInIdle = TRUE;
    hal_TimWatchDogOpen(delay);
}

extern "C" void WatchDogSetPeriod(uint32_t delay)
{
    if (DelayValid("WatchDogSetPeriod", delay)) { hal_TimWatchDogSetPeriod(delay); }
}

extern "C" void WatchDog_KeepAlive(void) { (void)hal_TimWatchDogKeepAlive(); }

extern "C" void WatchDog_Close(void) { hal_TimWatchDogClose(); }
