// The idle task's passes: start-up tasks freed once stopped, hooks, the watchdog, and the halt
// only when neither the host link nor the HAL has work pending.
#include <array>

#include "hal_timers.h"
#include "sap_test.h"
#include "sxr_tksd.h"
#include "sxs_idle.h"
#include "sxs_task_cfg.h"

// Doubles of the host link and the application's watchdog switch, which the idle task asks.
int g_hostPendingPasses;
extern "C" {
BOOL hal_HstTraceIdleCheck(void) { return g_hostPendingPasses-- > 0 ? TRUE : FALSE; }
}

namespace {

int g_passes;
std::array<int, SXS_NB_DEBUG_IDLE_HOOK> g_hookRuns;
template <int N>
void CountHook() { ++g_hookRuns[N]; }

class IdleTest : public FirmwareTest {
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        std::fill(std::begin(g_sxsDebugIdleHookElem), std::end(g_sxsDebugIdleHookElem), SXS_DEBUG_IDLE_HOOK_ELEM{});
        g_sxsDebugIdleHookEnable = FALSE;
        g_sxsFsIdleHookFuncPtr = [] { ++g_passes; };
        g_passes = 0;
        g_hookRuns = {};
        g_hostPendingPasses = 0;
        watchdogDoNotFeedInIdle = FALSE;
    }
    void TearDown() override { g_sxsFsIdleHookFuncPtr = nullptr; }

    sim::RunResult Boot(void (*work)(void), sim::Time limit = sim::Seconds(60))
    {
        static sxs_UsrInitTaskCfg_t row;
        row = sxs_UsrInitTaskRow(SXS_USR_INIT_BAL, work);
        return sap_sim::BootFirmware(chip, {.Stack = {}, .UsrInit = {&row, 1}}, limit);
    }
};

constexpr u32 kFiveMs = 82;   // ticks

TEST_F(IdleTest, AStoppedStartUpTaskIsFreedAtTheNextIdlePass)
{
    static constexpr sxs_UsrInitTaskCfg_t kTasks[] = {
        sxs_UsrInitTaskRow(SXS_USR_INIT_BAL, [] {}),
        sxs_UsrInitTaskRow(SXS_USR_INIT_DECOMPRESS, [] {
            const u8 bringUp = 1;   // after the idle task
            EXPECT_EQ(sxr_GetTaskState(bringUp), SXR_STOPPED_TSK) << "nobody freed it before an idle pass";
            sxr_Sleep(kFiveMs);
            EXPECT_EQ(sxs_usrInitTaskId[0], SXS_NO_TASK_ID);
            EXPECT_EQ(sxr_GetTaskState(bringUp), SXR_FREE_TSK);
            EXPECT_NE(sxs_usrInitTaskId[1], SXS_NO_TASK_ID) << "still running";
        }),
    };
    const sim::RunResult r = sap_sim::BootFirmware(chip, {.Stack = {}, .UsrInit = kTasks});
    EXPECT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
    EXPECT_EQ(sxs_usrInitTaskId[1], SXS_NO_TASK_ID);
    EXPECT_EQ(sxr_Task.Load, 1);
}

TEST_F(IdleTest, DebugHooksRunEveryPassWhenEnabledAndASixthIsRefused)
{
    const sim::RunResult r = Boot([] {
        EXPECT_TRUE(sxs_RegisterDebugIdleHookElem(CountHook<0>, TRUE));
        EXPECT_TRUE(sxs_RegisterDebugIdleHookFunc(CountHook<1>));
        EXPECT_FALSE(sxs_RegisterDebugIdleHookElem(nullptr, TRUE));
        EXPECT_TRUE(sxs_RegisterDebugIdleHookElem(CountHook<2>, TRUE));
        EXPECT_TRUE(sxs_RegisterDebugIdleHookElem(CountHook<3>, TRUE));
        EXPECT_TRUE(sxs_RegisterDebugIdleHookElem(CountHook<4>, TRUE));
        EXPECT_FALSE(sxs_RegisterDebugIdleHookElem(CountHook<4>, TRUE)) << "a sixth hook";
        // Each wake-up ends an idle pass, which runs the hooks: three, then two with every
        // registered hook on.
        for (int i = 0; i < 3; ++i) { sxr_Sleep(kFiveMs); }
        g_sxsDebugIdleHookEnable = TRUE;
        sxr_Sleep(kFiveMs);
    });
    EXPECT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
    EXPECT_EQ(g_hookRuns, (std::array<int, 5>{4, 2, 4, 4, 4}));
    EXPECT_EQ(g_passes, 5);
}

TEST_F(IdleTest, TheProcessorHaltsOnlyWhenTheHostLinkHasNothingPending)
{
    g_hostPendingPasses = 3;
    const sim::RunResult r = Boot([] {});
    EXPECT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
    EXPECT_EQ(g_passes, 4) << "three passes without a halt, then the halt";
}

TEST_F(IdleTest, TheIdleTaskFeedsTheWatchdogUnlessTheApplicationDoes)
{
    // The watchdog would bite after 2 s; the start-up work wakes the system every second for 5 s.
    auto work = [] {
        hal_TimWatchDogOpen(2 * HAL_TICK1S);
        for (int i = 0; i < 5; ++i) { sxr_Sleep(HAL_TICK1S); }
    };
    sim::RunResult r = Boot(work, sim::Seconds(6));
    EXPECT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;

    watchdogDoNotFeedInIdle = TRUE;
    r = Boot(work, sim::Seconds(6));
    EXPECT_EQ(r.reason, sim::StopReason::Reset);
    const sim::Time sinceRun = r.at - sim::Seconds(6);   // the chip's clock goes on from the first run
    EXPECT_GE(sinceRun, sim::Seconds(2));
    EXPECT_LT(sinceRun, sim::Seconds(2) + sim::Milliseconds(1)) << "2 s after the open at start-up";
}

}  // namespace
