/*
 * Runs the system driver on the simulated chip and checks what it leaves behind: reset cause,
 * shutdown and restart, clock registers, idle memory clock, cache flushes and the start of the
 * BCPU. Calls that end in a reset or a power-off go through Run, whose result gives the stop
 * reason; many others are called directly. Effects are then read from the chip models, from fixed
 * memory words, or from the doubles that record requests to neighbouring modules. Several tests
 * build on driver state left by their own earlier steps, so the order of the steps matters.
 */
#include "debug_host.h"
#include "hal_fixture.h"
#include "hal_os_port_double.h"
#include "hal_host_trace.h"
#include "hal_sys.h"
#include "hal_tcu.h"
#include "hal_timers.h"
#include "hx41_map.h"
#include "sim/models/debug_uart_model.h"
#include "sim/models/misc_models.h"
#include "sim/models/bcpu_model.h"
#include "sim/models/sysctrl_model.h"
#include "sys_ctrl.h"
#include "sys_irq.h"
#include "tcu.h"

namespace {

// Global, so that the frame handler, a lambda without captures, can write it.
sim::Time g_lastFrame{};

// bootCause is the raw word placed where the boot code leaves it, and afterShutdown tells whether
// the shutdown flag is set beside it.
struct CauseCase { const char* what; UINT32 bootCause; bool afterShutdown; HAL_SYS_RESET_CAUSE_T expected; };
// The restart row after a shutdown has to stay last: the test goes on with the boot cause word it
// leaves.
const CauseCase kCauses[] = {
    {"power on",                          0,                                   false, HAL_SYS_RESET_CAUSE_NORMAL},
    {"watchdog wins over restart",        SYS_CTRL_RESET_CAUSE_WATCHDOG | SYS_CTRL_RESET_CAUSE_RESTART, false, HAL_SYS_RESET_CAUSE_WATCHDOG},
    {"host debug",                        SYS_CTRL_RESET_CAUSE_HOST_DEBUG,     false, HAL_SYS_RESET_CAUSE_HOST_DEBUG},
    {"alarm",                             SYS_CTRL_RESET_CAUSE_ALARM,          false, HAL_SYS_RESET_CAUSE_ALARM},
    {"restart",                           SYS_CTRL_RESET_CAUSE_RESTART,        false, HAL_SYS_RESET_CAUSE_RESTART},
    {"restart by the charger after a shutdown", SYS_CTRL_RESET_CAUSE_RESTART,  true,  HAL_SYS_RESET_CAUSE_NORMAL},
};

}  // namespace

TEST_F(HalTest, ResetCauseFollowsTheBootCauseAndAShutdownIsConsumedOnce)
{
    for (const CauseCase& c : kCauses) {
        SCOPED_TRACE(c.what);
        hal_SysResetState();   // a new start, as hal_Open begins it
        HX_FIXED_WORD(HX_HAL_SHUTDOWN_FLAG_ADDR) = c.afterShutdown ? HAL_SYS_SHUTDOWN_FLAG_VALUE : 0;
        HX_FIXED_WORD(HX_BOOT_RESET_CAUSE_ADDR) = c.bootCause;
        EXPECT_EQ(hal_SysGetResetCause(), c.expected);
        // Reading the cause clears the flag, whichever cause was found, so a shutdown affects one
        // start only.
        EXPECT_EQ(HX_FIXED_WORD(HX_HAL_SHUTDOWN_FLAG_ADDR), 0u);
    }
    hal_SysResetState();   // the restart after that one is a restart again
    // The boot cause word still says restart from the last row. With the flag now consumed, the
    // same word gives RESTART where it gave NORMAL before.
    EXPECT_EQ(hal_SysGetResetCause(), HAL_SYS_RESET_CAUSE_RESTART);
}

TEST_F(HalTest, ShutdownWithAChargerAttachedRestartsAfterASecond)
{
    // The charger decides how the shutdown ends: a reset with it, a power-off without it, as the
    // second run shows.
    board.chargerAttached = true;
    sim::RunResult r = Run([] { hal_SysShutdown(); });
    EXPECT_EQ(r.reason, sim::StopReason::Reset);
    EXPECT_EQ(board.resetCause, SYS_CTRL_RESET_CAUSE_RESTART);
    // The flag stays set across the reset, which is how the next start can tell this restart from
    // an ordinary one.
    EXPECT_EQ(HX_FIXED_WORD(HX_HAL_SHUTDOWN_FLAG_ADDR), HAL_SYS_SHUTDOWN_FLAG_VALUE);
    const auto& events = chip.Model<sim::DebugHostModel>().Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].word, 0x1A11DEADu);
    EXPECT_EQ(events[1].word, 0x1A110011u);
    // The wait can begin anywhere between two tick edges, so 16384 edges may span up to one tick
    // less than a full second.
    EXPECT_GE(events[1].at - events[0].at, sim::Seconds(1) - sim::Ticks(1));   // 16384 tick edges

    board.chargerAttached = false;
    EXPECT_EQ(Run([] { hal_SysShutdown(); }).reason, sim::StopReason::PowerOff);
}

// A stack whose stop was not confirmed in time still has layer 1 running when the power goes;
// the flash close and the power driver's settling hold the CPU across frame ends, and a frame
// served after its end stops layer 1. No frame interrupt may come once the shutdown has begun.
TEST_F(HalTest, ShutdownStopsTheFrameInterruptsBeforeThePowerGoes)
{
    board.chargerAttached = true;      // a second of settling before the restart
    // Cleared so that the later check against zero proves that frames were served at all; without
    // it the test could pass with no frame interrupt.
    g_lastFrame = sim::Time{};
    hal_FintIrqSetHandler([] { g_lastFrame = sim::Chip::Current().Now(); });
    sim::RunResult r = Run([] {
        hwp_sysIrq->maskSet = 1u << 2;
        hal_FintIrqSetMask(TRUE);
        hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
        hal_TcuStart(0);
        hal_TimDelay(100);             // frames run
        hal_SysShutdown();
    });
    hal_FintIrqSetHandler(nullptr);
    EXPECT_EQ(r.reason, sim::StopReason::Reset);
    const auto& events = chip.Model<sim::DebugHostModel>().Events();
    ASSERT_FALSE(events.empty());
    EXPECT_GT(g_lastFrame, sim::Time{});
    // The first debug event marks the shutdown under way. The last served frame must lie before
    // it, and the status read next shows that the frame interrupt is not left raised either.
    EXPECT_LT(g_lastFrame, events[0].at) << "a frame interrupt was served during the shutdown";
    EXPECT_FALSE(hal_FintIrqGetStatus());
}

TEST_F(HalTest, EnteringTheMonitorLeavesTheBootSectorCommandAndRestarts)
{
    sim::RunResult r = Run([] { hal_BootEnterMonitor(); });
    EXPECT_EQ(r.reason, sim::StopReason::Reset);
    // The double records the command, so the test sees what the monitor would find after the
    // restart.
    ASSERT_EQ(doubles::g.bootSectorCommands.size(), 1u);
    EXPECT_EQ(doubles::g.bootSectorCommands[0], BOOT_SECTOR_CMD_ENTER_BOOT_MONITOR);
}

TEST_F(HalTest, ClockSettingsFollowTheRateList)
{
    // A request is raised to a rate on offer: 26 MHz gives 52 MHz. One above the range, 400 MHz,
    // is held at 312 MHz.
    hal_SysSetupSystemClock(26000000);
    EXPECT_EQ(g_halSysSystemFreq, HAL_SYS_FREQ_52M);
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkSys)), 2u);
    hal_SysSetupSystemClock(400000000);
    EXPECT_EQ(g_halSysSystemFreq, HAL_SYS_FREQ_312M);

    // The return value is the rate being replaced, not the new one. So the next call, with an
    // unlisted rate, returns 104 MHz while its register falls back to index 0.
    EXPECT_EQ(hal_SysSetVocClock(HAL_SYS_FREQ_104M), HAL_SYS_FREQ_26M);   // from index 0
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkVoc)), 5u);
    EXPECT_EQ(hal_SysSetVocClock(100000000), HAL_SYS_FREQ_104M);          // not a listed rate
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkVoc)), 0u);

    // The answer does not come from g_halSysSystemFreq, which the setup above left at 312 MHz.
    EXPECT_EQ(hal_SysGetFreq(), HAL_SYS_FREQ_52M);                        // no "SYST" clock yet
    doubles::g.systRate = HAL_SYS_FREQ_208M;
    EXPECT_EQ(hal_SysGetFreq(), HAL_SYS_FREQ_208M);
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().LockedWrites(), 0u);                          // every write unlocked
}

TEST_F(HalTest, ClockOutputsAreCountedPerUser)
{
    // Two users take the clock, so the first release must leave it on and only the second turns it
    // off.
    hal_Sys32kClkOut(TRUE);
    hal_Sys32kClkOut(TRUE);
    EXPECT_EQ(doubles::g.clk32kOn, 1);
    hal_Sys32kClkOut(FALSE);
    EXPECT_EQ(doubles::g.clk32kOn, 1);
    hal_Sys32kClkOut(FALSE);
    hal_Sys32kClkOut(FALSE);                 // one release too many changes nothing
    EXPECT_EQ(doubles::g.clk32kOn, 0);
    hal_SysAuxClkOut(TRUE);
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, auxClkOut)), 1u);
    hal_SysAuxClkOut(FALSE);
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, auxClkOut)), 0u);
}

TEST_F(HalTest, IdleLowersTheMemoryClockOnlyAtTheLowSystemClock)
{
    g_halSysCondition = {TRUE, 0, 4999};
    g_halSysSystemFreq = HAL_SYS_FREQ_104M;
    EXPECT_FALSE(hal_SysProcessIdle());
    EXPECT_TRUE(doubles::g.ramClkRequests.empty());

    g_halSysSystemFreq = HAL_SYS_FREQ_52M;
    hal_TraceDualOpen();                     // the PSRAM trace buffer holds a record the host has not taken
    // With the host refusing data the record stays in PSRAM, and idle has to leave the memory
    // clock high.
    chip.Model<sim::DebugUartModel>().OwnQueue().SetAccepting(false);
    EXPECT_TRUE(hal_HstTraceOutput(128, "abcd", 4));
    EXPECT_TRUE(hal_SysProcessIdle());
    EXPECT_TRUE(hal_SysDdrIsHighFreq());

    chip.Model<sim::DebugUartModel>().OwnQueue().SetAccepting(true);
    // The buffer must be drained first, or the pending record would still hold the clock up and
    // hide the effect of the two SIMs.
    EXPECT_TRUE(hal_HstTraceTxFlush(HAL_TICK1S));
    g_halSysCondition.activeSimCount = 2;    // two SIMs: the SRAM trace buffer cannot keep up
    EXPECT_FALSE(hal_SysProcessIdle());
    EXPECT_FALSE(hal_SysDdrIsHighFreq());
    ASSERT_EQ(os_port_double::g.traceEnabled.size(), 1u);
    EXPECT_EQ(os_port_double::g.traceEnabled.back(), FALSE);

    // With the power driver closed the request is refused; once it is open, the clock goes to 156
    // MHz and the trace is enabled again.
    doubles::g.pmdOpen = false;
    EXPECT_FALSE(hal_SysRequestDdrHighFreq(TRUE));
    doubles::g.pmdOpen = true;
    EXPECT_TRUE(hal_SysRequestDdrHighFreq(TRUE));
    EXPECT_EQ(doubles::g.ramClkRequests.back(), 156000000u);
    EXPECT_EQ(os_port_double::g.traceEnabled.back(), TRUE);
}

TEST_F(HalTest, CacheRangesOf1024BytesOrMoreFlushTheWholeCache)
{
    extern UINT32 hal_cacheFlushLine[6];
    hal_DcacheFlushAddrRange(0x82000000u, 0x82000000u + 1023, FALSE);
    EXPECT_EQ(doubles::g.flushAll, 0);
    // The last byte is at 0x820003FF, in the line with index 0x3F0. Adding 0xC00 gives 0xFF0, so
    // the expected word is 0xBC000FF3.
    EXPECT_EQ(hal_cacheFlushLine[3], 0xBC000003u | (0x3F0u + 0xC00u));   // last line: index 0x3F0
    hal_DcacheFlushAddrRange(0x82000000u, 0x82000000u + 1024, TRUE);
    EXPECT_EQ(doubles::g.flushAll, 1);
    EXPECT_EQ(doubles::g.invalidAll, 1);
    _hal_DcacheFlushLine(0x10, TRUE);
    EXPECT_EQ(hal_cacheFlushLine[4], 0xBC000016u);
}

TEST_F(HalTest, IdentityAndBcpuStart)
{
    EXPECT_EQ(hal_SysGetThermal_cal(), 255);
    // The word set is 0x55 but 0x15 is returned: bit 6 is not part of the value. Before it was
    // set, the answer was 255.
    chip.Model<sim::ChipCfgModel>().SetThermalCal((1u << 6) | 0x15);
    EXPECT_EQ(hal_SysGetThermal_cal(), 0x15);

    chip.Model<sim::BcpuModel>().HoldInReset();   // the entry word is no program of the host's
    hal_SysStartBcpu(reinterpret_cast<VOID*>(0x81D00100u), reinterpret_cast<VOID*>(0x81980F00u));
    EXPECT_EQ(HX_FIXED_WORD(0xA1986650u), 0x81D00100u);
    EXPECT_EQ(HX_FIXED_WORD(0xA198664Cu), 0x81980F00u);
    EXPECT_TRUE(chip.Model<sim::SysCtrlModel>().BcpuReleased());
    // The registers must be locked again after the BCPU has been released.
    EXPECT_FALSE(chip.Model<sim::SysCtrlModel>().Unlocked());
}
