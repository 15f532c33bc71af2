/*
 * Runs firmware snippets on the simulated chip and checks the HAL's tick timer, delays and
 * watchdog by registers, return values and simulated time. Run executes a lambda as firmware and
 * yields its stop reason and end time, while lines outside Run call the HAL or the models
 * directly. Chip state carries over from one Run to the next within a test, which the watchdog
 * test needs.
 */
#include "hal_fixture.h"
#include "hal_os_port_double.h"
#include "hal_timers.h"
#include "sim/models/timer_model.h"
#include "sys_ctrl.h"
#include "timer.h"

namespace {
// At namespace scope because the tick handler is a lambda without captures.
int g_osTicks = 0;
}

// The open alone lets the expiry reach the processor: it unmasks the timers' line too; the
// expiry reaches the handler the OS registered.
TEST_F(HalTest, OsTimerOpenedByTheHalExpiresExactlyAfterTheLoadedTicks)
{
    UINT32 elapsedAtExpiry = 0;
    g_osTicks = 0;
    hal_TimSetOsTickHandler([] { ++g_osTicks; });
    Run([&] {
        hal_TimTickOpen();
        hal_TimSetExpirationTime(100);
        hal_TimDelay(99);
        EXPECT_EQ(g_osTicks, 0);          // one tick before: nothing yet
        WaitForInterrupt();
        elapsedAtExpiry = hal_TimGetElapsedTime();
    });
    hal_TimSetOsTickHandler(nullptr);
    EXPECT_EQ(g_osTicks, 1);
    EXPECT_EQ(elapsedAtExpiry, 100u);
}

TEST_F(HalTest, LongPeriodsAreClampedTo24Bits)
{
    // 0x2000000 has its low 24 bits clear, so masking would load 0; the expected 0xFFFFFF shows
    // saturation.
    hal_TimSetExpirationTime(0x2000000);
    EXPECT_EQ(static_cast<UINT32>(hwp_timer->osTimerCtrl), OS_TIMER_START | 0xFFFFFFu);
    EXPECT_EQ(hal_TimTickGetVal(), 0xFFFFFFu);
    hal_TimChangeExpirationTime(10, 0xFFFFFF + 1);
    EXPECT_EQ(static_cast<UINT32>(hwp_timer->osTimerCtrl), OS_TIMER_START | 0xFFFFFFu);
}

TEST_F(HalTest, DelayWaitsTheFullTimeAcrossTheUpTimeWrap)
{
    // Sixteen ticks before the wrap, so a 100-tick delay ends near up-time 84 (0x54), below the
    // 0x100 checked.
    chip.Model<sim::TimerModel>().SetUpTime(0xFFFFFFF0u);
    const sim::Time start = chip.Now();
    hal_TimDelay(100);
    EXPECT_GE(chip.Now() - start, sim::Ticks(99));    // 100 tick edges, the first may be close
    EXPECT_LT(hal_TimGetUpTime(), 0x100u);
}

TEST_F(HalTest, AnUnfedWatchdogResetsTheChipAndAFedOneDoesNot)
{
    sim::RunResult fed = Run([] {
        hal_TimWatchDogOpen(HAL_TICK1S);
        for (int i = 0; i < 6; ++i) {
            hal_TimDelay(HAL_TICK1S / 2);
            EXPECT_EQ(hal_TimWatchDogKeepAlive(), 1u);
        }
    });
    EXPECT_EQ(fed.reason, sim::StopReason::Returned);

    // The watchdog opened in the first Run is still counting; with no feed, only its reset ends
    // this endless loop.
    sim::RunResult unfed = Run([] { for (;;) { hal_TimDelay(HAL_TICK1S); } });
    EXPECT_EQ(unfed.reason, sim::StopReason::Reset);
    EXPECT_EQ(board.resetCause, SYS_CTRL_RESET_CAUSE_WATCHDOG);
    EXPECT_LE(unfed.at - fed.at, sim::Seconds(1) + sim::Milliseconds(1));   // the period, from the last feed
}

TEST_F(HalTest, WatchdogPeriodMustFit24BitsAndAStoppedOneStaysStopped)
{
    EXPECT_EQ(hal_TimWatchDogKeepAlive(), 0u);
    EXPECT_FALSE(chip.Model<sim::TimerModel>().WatchdogRunning());
    // The period programmed is twice the argument: 0x7FFFFF gives 0xFFFFFE, which fits, while
    // 0x800000 would need 25 bits.
    hal_TimWatchDogOpen(0x7FFFFF);
    EXPECT_EQ(chip.Model<sim::TimerModel>().WatchdogPeriod(), 0xFFFFFEu);
    hal_TimWatchDogClose();
    EXPECT_FALSE(chip.Model<sim::TimerModel>().WatchdogRunning());
    EXPECT_ASSERTED(Run([] { hal_TimWatchDogOpen(0x800000); }), "Delay overflow: 8388608");
}

TEST_F(HalTest, WatchdogRecoveryReportsWhereThePreviousRunWasStuck)
{
    HX_FIXED_WORD(HX_BOOT_RESET_CAUSE_ADDR) = SYS_CTRL_RESET_CAUSE_WATCHDOG;
    g_halWatchdogCtx.errorContext.regs[HAL_DBG_ERROR_CTX_PC] = 0x1234;
    hal_TimeWdRecover();
    EXPECT_EQ(os_port_double::g.watchdogRecoveries, 1);
    EXPECT_EQ(os_port_double::g.recoveredPc, 0x80001234u);

    HX_FIXED_WORD(HX_BOOT_RESET_CAUSE_ADDR) = SYS_CTRL_RESET_CAUSE_RESTART;
    hal_TimeWdRecover();
    EXPECT_EQ(os_port_double::g.watchdogRecoveries, 1);   // only after a watchdog reset
}
