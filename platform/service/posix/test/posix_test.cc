// The POSIX shims on the firmware's clock, run in a kernel task on the simulated chip with a
// stand-in for the time service's clock.
#include <gtest/gtest.h>

#include <deque>

#include "hal_timers.h"
#include "posix_shims.h"
#include "sim/models/timer_model.h"
#include "sim_kernel.h"
#include "sxr_tksd.h"

namespace {

std::deque<UINT32> g_clockReadings;   // what the clock answers, one reading per call; the last stays
UINT32 g_clockReads = 0;

}  // namespace

extern "C" UINT32 TM_GetTime(void)
{
    ++g_clockReads;
    const UINT32 sec = g_clockReadings.front();
    if (g_clockReadings.size() > 1) { g_clockReadings.pop_front(); }
    return sec;
}

namespace {

constexpr UINT32 k1970To2000 = 946684800u;

int Sign(int v) { return (v > 0) - (v < 0); }

struct CaseCase { const char* a; const char* b; int sign; };
const CaseCase kCases[] = {
    {"abc", "ABC", 0}, {"Hello-World_1", "hELLO-wORLD_1", 0}, {"", "", 0},
    {"abc", "abcd", -1}, {"abcd", "abc", 1}, {"b", "A", 1}, {"A", "b", -1}, {"[", "{", -1},
    {"\xE9", "z", 1}, {nullptr, "a", -1}, {"a", nullptr, 1},
};

TEST(PosixShims, StrcasecmpOrdersWithCaseFolded)
{
    // Through a pointer: the C library's declaration says NULL never comes, and ours takes it.
    int (*const volatile compare)(const char*, const char*) = strcasecmp;
    for (const CaseCase& c : kCases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "NULL") + " / " + (c.b ? c.b : "NULL"));
        EXPECT_EQ(Sign(compare(c.a, c.b)), c.sign);
    }
}

// Runs `body` in a task of a kernel booted with the up-time at `upTime`.
void InTask(UINT32 upTime, void (*body)(void*))
{
    sim::Board board;
    sim::Chip chip(board);
    chip.Model<sim::TimerModel>().SetUpTime(upTime);
    const sim::RunResult r = sx_sim::RunKernel(chip, [body] { sx_sim::StartTask("Caller", 20, body); });
    EXPECT_TRUE(sx_sim::WentQuiet(r)) << r.message;
}

constexpr UINT32 Ms(UINT32 ms) { return (ms * 16384 + 999) / 1000; }   // the first tick at or after ms

TEST(PosixShims, TimeOfDayWaitsForTheClockAndAddsTheUpTimesMilliseconds)
{
    g_clockReadings = {0, 0, 5000};
    g_clockReads = 0;
    InTask(Ms(250), [](void*) {
        int (*const volatile getTime)(timeval*, void*) = gettimeofday;   // see strcasecmp above
        EXPECT_EQ(getTime(nullptr, nullptr), -1);
        timeval tv{};
        const UINT32 start = hal_TimGetUpTime();
        ASSERT_EQ(gettimeofday(&tv, nullptr), 0);
        EXPECT_GE(hal_TimGetUpTime() - start, 2u * 819) << "two 50 ms waits (819 ticks each) for a clock that was not set";
        EXPECT_EQ(tv.tv_sec, static_cast<time_t>(5000 + k1970To2000));
        EXPECT_EQ(tv.tv_usec, 250000);
        time_t stored = 0;
        EXPECT_EQ(time(nullptr), static_cast<time_t>(5000 + k1970To2000));
        EXPECT_EQ(time(&stored), stored);
        EXPECT_EQ(stored, static_cast<time_t>(5000 + k1970To2000));
    });
    EXPECT_EQ(g_clockReads, 5u);
}

// The up-time's milliseconds wrap at 900 -> 100 while the clock still shows second 7000.
TEST(PosixShims, MillisecondsThatWrapBeforeTheClockCarryASecondAndTimeNeverRunsBackwards)
{
    g_clockReadings = {7000};
    InTask(Ms(900), [](void*) {
        timeval a{}, b{}, c{}, d{};
        ASSERT_EQ(gettimeofday(&a, nullptr), 0);
        sxr_Sleep(Ms(200));
        ASSERT_EQ(gettimeofday(&b, nullptr), 0);
        sxr_Sleep(Ms(100));
        ASSERT_EQ(gettimeofday(&c, nullptr), 0);   // regression: went back to second 7000
        g_clockReadings = {7001};
        ASSERT_EQ(gettimeofday(&d, nullptr), 0);
        EXPECT_EQ(a.tv_sec - k1970To2000, 7000);
        EXPECT_EQ(b.tv_sec - k1970To2000, 7001);
        EXPECT_EQ(c.tv_sec - k1970To2000, 7001);
        EXPECT_EQ(d.tv_sec - k1970To2000, 7001);
        EXPECT_LT(b.tv_usec, c.tv_usec);
    });
}

}  // namespace
