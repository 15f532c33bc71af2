// OS-layer timers and callback timers, in simulated ticks.
#include <string>

#include "cos_support.h"
#include "hal_timers.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"

namespace {

using cos_test::CosTest;
using cos_test::Note;
using cos_test::StartOsTask;

using CosTimerTest = CosTest;

HANDLE g_timedTask;
// Ticks elapsed since the test's start, one entry per expiry or callback, read after the run.
// Tests that use it clear it first.
std::vector<UINT32> g_ticks;

TEST_F(CosTimerTest, APeriodicTimerDeliversEvTimerEverySecondUntilKilled)
{
    g_ticks.clear();
    RunQuiet([] {
        g_timedTask = StartOsTask("Timed", 50, [](void*) {
            const UINT32 start = COS_GetTickCount();
            // Timer 5 with mode 1, which repeats; the other tests pass 0 for a single expiry. The
            // period is in ticks, 16384 being one second.
            EXPECT_TRUE(COS_SetTimerEX(g_timedTask, 5, 1, 16384));
            COS_EVENT ev{};
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(COS_WaitEvent(g_timedTask, &ev, COS_WAIT_FOREVER));
                EXPECT_EQ(ev.nEventId, EV_TIMER);
                EXPECT_EQ(ev.nParam1, 5u);
                g_ticks.push_back(COS_GetTickCount() - start);
            }
            // A timer left repeating would keep the system from ever going quiet, which RunQuiet
            // expects.
            EXPECT_TRUE(COS_KillTimerEX(g_timedTask, 5));
        });
    });
    ASSERT_EQ(g_ticks.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Restarted as it is handed out: each period starts a tick or so after the last expiry.
        EXPECT_GE(g_ticks[i], 16384u * (i + 1));
        // The slack grows with each restart: the first expiry may be 1 tick late, the third 5, so
        // it has to fall between 49152 and 49157.
        EXPECT_LE(g_ticks[i], 16384u * (i + 1) + 2 * i + 1);
    }
}

// Should not run after a stop; if it does, its line shows up when a test compares the log.
void CountNothing(void*) { Note("stopped callback ran"); }

struct TimerCase {
    const char* what;
    // Chooses the framework's task handle in place of the task the test started.
    bool framework;
    UINT16 id;
    UINT32 elapse;
    BOOL accepted;
};
// Identifiers and periods are tried on both sides of their limits: 4095 against 4096, and
// 0x7FFFFFFF against 0x80000000.
const TimerCase kTimerCases[] = {
    {"the last timer number", false, 4095, 100, TRUE},
    {"4096, whose identifier would wrap to event 0", false, 4096, 100, FALSE},
    {"4097", false, 4097, 100, FALSE},
    {"a period of 0, which never expires", false, 1, 0, FALSE},
    {"the longest period", false, 1, 0x7FFFFFFF, TRUE},
    {"a period with bit 31", false, 1, 0x80000000, FALSE},
    {"the framework task's handle", true, 1, 100, TRUE},
};

TEST_F(CosTimerTest, TimerArgumentsOutOfRangeAreRefused)
{
    RunQuiet([] {
        g_timedTask = StartOsTask("Timed", 50, [](void*) {});
        for (const TimerCase& c : kTimerCases) {
            const HANDLE task = c.framework ? COS_FRAMEWORK_TASK : g_timedTask;
            EXPECT_EQ(COS_SetTimerEX(task, c.id, 0, c.elapse), c.accepted) << c.what;
            // Clears the timer before the next case, so that the longest period does not stay
            // running. For a number out of range timer 0 is killed instead, which no case sets:
            // killing a timer that does not exist succeeds too.
            EXPECT_TRUE(COS_KillTimerEX(task, c.id > COS_MAX_TIMER_ID ? 0 : c.id)) << c.what;
        }
        EXPECT_FALSE(COS_SetTimerEX(0, 1, 0, 100));
        // A callback timer of 0 ms runs at the next tick rather than stopping the system.
        EXPECT_TRUE(COS_StartCallbackTimer(g_timedTask, 0, CountNothing, nullptr));
        // The remaining time is 1 tick, the least a timer is given.
        EXPECT_EQ(COS_QueryCallbackTimer(g_timedTask, CountNothing, nullptr), 1u);
        EXPECT_TRUE(COS_StopCallbackTimer(g_timedTask, CountNothing, nullptr));
    });
}

HANDLE g_other;

// Both tasks use timer number 7, so the kill has to go by task and number together.
TEST_F(CosTimerTest, KillingATimerDropsItsQueuedExpiryAndLeavesOtherTasksTimers)
{
    RunQuiet([] {
        g_other = StartOsTask("Other", 60, [](void*) {
            COS_EVENT ev{};
            ASSERT_TRUE(COS_WaitEvent(g_other, &ev, COS_WAIT_FOREVER));
            Note("other got timer " + std::to_string(ev.nParam1));
        });
        g_timedTask = StartOsTask("Timed", 50, [](void*) {
            EXPECT_TRUE(COS_SetTimerEX(g_other, 7, 0, 20));
            EXPECT_TRUE(COS_SetTimerEX(g_timedTask, 7, 0, 10));
            // Tick 15 lies between the two expiries: this task's at 10 is already queued, the
            // other's at 20 is still to come.
            sxr_Sleep(15);   // the expiry waits in the mailbox
            EXPECT_TRUE(COS_IsEventAvailable(g_timedTask));
            EXPECT_TRUE(COS_KillTimerEX(g_timedTask, 7));
            EXPECT_FALSE(COS_IsEventAvailable(g_timedTask));
        });
    });
    EXPECT_EQ(cos_test::Log(), std::vector<std::string>{"other got timer 7"});
}

// Notes when it runs and in which task.
void NoteCall(void* start)
{
    // The parameter points to the start tick. It is also part of the timer's identity, next to the
    // task and the function.
    g_ticks.push_back(COS_GetTickCount() - *static_cast<UINT32*>(start));
    Note(std::string("callback in ") + sxr_GetTaskName());
}
UINT32 g_start;

TEST_F(CosTimerTest, ACallbackTimerRunsItsCallbackInTheTaskAfterItsMilliseconds)
{
    g_ticks.clear();
    RunQuiet([] {
        g_timedTask = StartOsTask("Timed", 50, [](void*) {
            g_start = COS_GetTickCount();
            EXPECT_TRUE(COS_StartCallbackTimer(g_timedTask, 100, NoteCall, &g_start));
            // 100 ms are 1638 ticks, and none has passed since the start.
            EXPECT_EQ(COS_QueryCallbackTimer(g_timedTask, NoteCall, &g_start), COS_Msec2Tick(100));
            // Same function but another parameter, so no such timer is found and the answer is all
            // ones.
            EXPECT_EQ(COS_QueryCallbackTimer(g_timedTask, NoteCall, nullptr), 0xFFFFFFFFu);
            // The new time replaces the old one: a single callback is expected, after 3276 ticks,
            // and none at 1638.
            EXPECT_TRUE(COS_StartCallbackTimer(g_timedTask, 200, NoteCall, &g_start));   // restarted, not doubled
            EXPECT_TRUE(COS_StartCallbackTimer(g_timedTask, 10, CountNothing, nullptr));
            EXPECT_TRUE(COS_StopCallbackTimer(g_timedTask, CountNothing, nullptr));
            COS_EVENT ev{};
            // The callback runs inside the wait without ending it, so an event is needed for
            // COS_WaitEvent to return.
            EXPECT_TRUE(COS_SetTimerEX(g_timedTask, 1, 0, HAL_TICK1S));   // ends the wait after the callback
            ASSERT_TRUE(COS_WaitEvent(g_timedTask, &ev, COS_WAIT_FOREVER));
            EXPECT_EQ(ev.nEventId, EV_TIMER);
        });
    });
    ASSERT_EQ(g_ticks.size(), 1u);
    EXPECT_GE(g_ticks[0], COS_Msec2Tick(200));
    EXPECT_LE(g_ticks[0], COS_Msec2Tick(200) + 1);
    EXPECT_EQ(cos_test::Log(), std::vector<std::string>{"callback in Timed"});
}

}  // namespace
