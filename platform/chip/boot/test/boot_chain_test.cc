/*
 * Runs the start path on a simulated chip, from the ROM's reset code through boot sector and
 * loader to main, or to another end such as the ROM monitor, the calibration stub, a halt or a
 * reset. A test first plants its conditions in flash, fixed memory words, the board or the
 * peripheral models, then boots and compares the stop reason, the words sent to the debug host and
 * the counters of the start doubles. The board and the memory outlive a chip, so a second chip
 * built on them plays the next start. Monitor and halt cases end by the time limit.
 */
#include <algorithm>
#include <cstring>

#include "boot_fixture.h"
#include "boot_sector.h"
#include "boot_sector_drv.h"
#include "debug_host.h"
#include "hal_map_engine.h"
#include "hal_os_port_double.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "hx41_ram_layout.h"
#include "sim/models/keypad_model.h"
#include "sim/models/misc_models.h"
#include "sim/models/serial_models.h"
#include "sys_ctrl.h"

namespace {

// Progress words the debug host receives; the tests tell from them which path the boot took.
constexpr std::uint32_t kLoaderEvent = 0x57;
constexpr std::uint32_t kMonitorEvent = 0x56;
constexpr unsigned kKeyZero = 8;     // keypad indexes of the download keys '0' and 'M'
constexpr unsigned kKeyM = 27;

TEST_F(BootTest, ResetGoesThroughBootSectorLoaderAndHalOpenToMain)
{
    const sim::runner::Report report = sim::runner::RunModule(board, sim::Seconds(1));
    // The double of main stops at a breakpoint that carries its arguments, so reaching main shows
    // as this text.
    EXPECT_STOPPED_AT(report.last, "main(0, 0)");
    EXPECT_EQ(start_doubles::g.mainCalls, 1);
    ASSERT_GE(report.events.size(), 2u);
    EXPECT_EQ(report.events.front(), 0x84100000u | 2u);            // product id and metal revision
    // Searched for anywhere in the list, since other events may come before or after it.
    EXPECT_NE(std::find(report.events.begin(), report.events.end(), kLoaderEvent), report.events.end());
    EXPECT_TRUE(start_doubles::Called("pal_Open"));                 // hal_Open ran to its end
    EXPECT_EQ(HX_FIXED_WORD(HX_HAL_FIXED_POINTER_ADDR), HX_HAL_MAP_TABLE_ADDR);
    EXPECT_EQ(HX_FIXED_WORD(HX_SXR_IRQ_STACK_PTR_ADDR), 0x81C0FFFCu);
    EXPECT_NE(sim::runner::Format(report).find("stopped: breakpoint: main(0, 0)"), std::string::npos);
}

// The analog die keeps its registers across a restart: a USB PHY the run before left on is
// switched off by the boot's first analog write, so a PC sees no device until the USB driver opens.
TEST_F(BootTest, TheBootTakesTheDeviceOffTheUsbBusFirst)
{
    constexpr std::uint32_t kAbb = 1;
    constexpr std::uint32_t kUsbPhy = 4;
    // Bit 0 of 0xFE1E is clear, which means the PHY is on; the last check wants the boot's write
    // to set that bit.
    chip.Model<sim::IspiModel>().SetRegister(kAbb, kUsbPhy, 0xFE1E);
    EXPECT_STOPPED_AT(Boot(), "main(0, 0)");
    const auto& writes = chip.Model<sim::IspiModel>().Writes();
    // Writes to the other chip selects are passed over, so "first" means first on the analog die,
    // not first on the bus.
    const auto first = std::find_if(writes.begin(), writes.end(), [](const auto& w) { return w.cs == kAbb; });
    ASSERT_NE(first, writes.end());
    EXPECT_EQ(first->reg, kUsbPhy);
    EXPECT_EQ(first->data & 1u, 1u);   // the PHY off: D+ without its pull-up
}

// A fatal error's banner spans lines and runs longer than a line of the report: the reason comes
// out whole, and the simulated time keeps its own line for the tools that read it.
TEST(RunnerReport, AFatalErrorsWholeTextIsReportedAndTheTimeOnItsOwnLine)
{
    // Filled in by hand: the formatter is tested without a chip or a run.
    sim::runner::Report report;
    report.last.reason = sim::StopReason::Breakpoint;
    report.last.message = "\n##############################################\n# FATAL assert \n"
                          "#    --> tcp_slowtmr: TIME-WAIT pcb->state == TIME-WAIT\n"
                          "##############################################";
    report.elapsed = sim::Seconds(54);
    report.restarts = 1;
    const std::string text = sim::runner::Format(report);
    // The closing line break in the expected text proves that nothing was cut from the banner's
    // end.
    EXPECT_NE(text.find("stopped: breakpoint: " + report.last.message + "\n"), std::string::npos) << text;
    // The line breaks on both sides prove that the time stands on a line of its own, not at the
    // end of the banner.
    EXPECT_NE(text.find("\nsimulated time: 54.000000 s, restarts: 1\n"), std::string::npos) << text;
}

TEST_F(BootTest, AModuleSwitchedOffWithItsAlarmSetStartsAgainAtTheAlarmWithItsCause)
{
    // The double of main now switches the module off instead of stopping at its breakpoint, so the
    // expected end is PowerOff.
    start_doubles::g.mainSwitchesOff = true;
    start_doubles::g.alarmInSeconds = 3;
    const sim::runner::Report report = sim::runner::RunModule(board, sim::Seconds(10));
    EXPECT_EQ(report.last.reason, sim::StopReason::PowerOff) << report.last.message;
    EXPECT_EQ(report.restarts, 1u);
    // One cause is recorded per start: a normal first start, then the one the alarm brought about.
    // That matches the single restart counted above.
    EXPECT_EQ(start_doubles::g.resetCauses, (std::vector<unsigned>{HAL_SYS_RESET_CAUSE_NORMAL, HAL_SYS_RESET_CAUSE_ALARM}));
    EXPECT_GT(report.elapsed, sim::Seconds(3));               // on at the alarm, 3 s after the set
    EXPECT_LT(report.elapsed, sim::Seconds(4));               // and off again at once, for good
}

TEST_F(BootTest, AFlashWithoutTheBootTagStaysInTheRomMonitor)
{
    // Replaces the good image the fixture wrote with one that lacks the tag.
    WriteFlash({.tag = false});
    const sim::runner::Report report = sim::runner::RunModule(board, sim::Milliseconds(100));
    // The monitor keeps waiting for the host, so the run can end only by its time limit.
    EXPECT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;
    EXPECT_EQ(start_doubles::g.mainCalls, 0);
    // No event at all means that the loader did not run. The monitor entered by command differs
    // here, as it reports kMonitorEvent.
    EXPECT_TRUE(report.events.empty());
}

TEST_F(BootTest, TheMonitorHandsOverToTheFlashOnTheHostsEndCommand)
{
    board.bootMode = BOOT_MODE_FORCE_MONITOR;
    // Built after the boot mode is set, so that this chip starts with the forced monitor.
    sim::Chip chip2(board);
    // Queued before the run, so the monitor finds the command waiting once it starts listening.
    chip2.Model<sim::DebugHostModel>().SendCommand(BOOT_HST_MONITOR_END_CMD);
    EXPECT_STOPPED_AT(chip2.Run([] { boot_RomReset(); }, sim::Seconds(1)), "main(0, 0)");
    // The monitor's status must be gone once the flash code has taken over.
    EXPECT_EQ(chip2.Model<sim::DebugHostModel>().Status(), 0u);
}

// One command and the end it must lead to. The field stop is searched for within the stop message,
// so the empty text of the monitor row accepts whatever message the time limit gives.
struct CommandCase { const char* what; std::uint32_t command; sim::StopReason reason; int mainCalls; const char* stop; };
const CommandCase kCommands[] = {
    {"monitor: stays in the ROM monitor", BOOT_SECTOR_CMD_ENTER_BOOT_MONITOR, sim::StopReason::TimeLimit, 0, ""},
    {"calibration: the stub starts",       BOOT_SECTOR_CMD_ENTER_CALIB,        sim::StopReason::Breakpoint, 0, "calib_StubMain(0, 0)"},
    {"an unknown command is dropped",      0x12345678u,                        sim::StopReason::Breakpoint, 1, "main(0, 0)"},
};

// Plays two starts per row. The first chip leaves the command and resets itself; the second is
// built on the same board and must act on it.
TEST_F(BootTest, ACommandLeftBeforeARestartChoosesThePathOnce)
{
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.what);
        // A fresh board and reset doubles keep one row's state out of the next.
        sim::Board module;
        start_doubles::Reset();
        {
            // Lives in its own block, so the first chip is gone before its successor is built on
            // the board.
            sim::Chip running(module);
            const UINT32 command = c.command;
            const sim::RunResult r = running.Run([command] {
                boot_BootSectorSetCommand(command);
                hal_SysSoftResetNoFlash();
            }, sim::Seconds(1));
            // Without a real reset here the second half would prove nothing, so the test ends at
            // once.
            ASSERT_EQ(r.reason, sim::StopReason::Reset);
        }
        sim::Chip next(module);
        next.Model<sim::KeypadModel>().PressOnOff(true);          // the key checks must not run on the calibration path
        const sim::RunResult r = next.Run([] { boot_RomReset(); }, sim::Milliseconds(200));
        EXPECT_EQ(r.reason, c.reason) << r.message;
        EXPECT_EQ(start_doubles::g.mainCalls, c.mainCalls);
        EXPECT_NE(r.message.find(c.stop), std::string::npos) << r.message;
        EXPECT_EQ(g_bootBootSectorStruct.command, 0u);                   // consumed
        if (c.command == BOOT_SECTOR_CMD_ENTER_BOOT_MONITOR) {
            EXPECT_EQ(next.Model<sim::DebugHostModel>().Status(), BOOT_MONITOR_STATUS);
            ASSERT_FALSE(next.Model<sim::DebugHostModel>().Events().empty());
            EXPECT_EQ(next.Model<sim::DebugHostModel>().Events().back().word, kMonitorEvent);
        }
        // Checked on each row, so a stub started by the wrong command fails too.
        EXPECT_EQ(start_doubles::g.calibCalls, c.command == BOOT_SECTOR_CMD_ENTER_CALIB ? 1 : 0);
        // The on/off key is held down, yet the keypad was not read once: the calibration path left
        // before the key checks.
        if (c.command == BOOT_SECTOR_CMD_ENTER_CALIB) { EXPECT_EQ(next.Model<sim::KeypadModel>().Reads(), 0u); }
    }
}

TEST_F(BootTest, ACommandBehindAPointerOutsideInternalSramIsIgnored)
{
    // Marks the structure as valid, so that the pointer's range is what decides.
    board.bootMode = BOOT_MODE_SECTOR_STRUCT_OK;
    auto* inPsram = reinterpret_cast<BOOT_SECTOR_STRUCT_T*>(static_cast<uintptr_t>(HX_PSRAM_BACKUP_BASE + 0x100));
    inPsram->command = BOOT_SECTOR_CMD_ENTER_BOOT_MONITOR;
    g_bootSectorStructPtr = HX_PSRAM_BACKUP_BASE + 0x100;
    sim::Chip chip2(board);
    EXPECT_STOPPED_AT(chip2.Run([] { boot_RomReset(); }, sim::Seconds(1)), "main(0, 0)");
    // The command is still in place: the boot neither obeyed nor cleared it.
    EXPECT_EQ(inPsram->command, static_cast<UINT32>(BOOT_SECTOR_CMD_ENTER_BOOT_MONITOR));
    // The range check would accept this address; the low two address bits are what rule it out.
    g_bootSectorStructPtr = HX_BOOT_SECTOR_STRUCT_ADDR + 2;                 // misaligned in SRAM
    sim::Chip chip3(board);
    EXPECT_STOPPED_AT(chip3.Run([] { boot_RomReset(); }, sim::Seconds(1)), "main(0, 0)");
}

// Both keys must be down together with the on/off key. Each check is reported as 0xFE90, the key's
// index and its state in one word: index 8 pressed is 0xFE900801, and index 27, or 0x1B, pressed
// is 0xFE901B01.
TEST_F(BootTest, HoldingBothDownloadKeysAtStartEntersTheMonitor)
{
    chip.Model<sim::KeypadModel>().PressOnOff(true);
    chip.Model<sim::KeypadModel>().Press(kKeyZero, true);
    chip.Model<sim::KeypadModel>().Press(kKeyM, true);
    EXPECT_EQ(Boot(sim::Milliseconds(200)).reason, sim::StopReason::TimeLimit);
    EXPECT_TRUE(Sent(0xFE900801u));
    EXPECT_TRUE(Sent(0xFE901B01u));
    EXPECT_TRUE(Sent(kMonitorEvent));
    EXPECT_EQ(start_doubles::g.mainCalls, 0);
}

TEST_F(BootTest, OneDownloadKeyOfTwoIsNotEnough)
{
    chip.Model<sim::KeypadModel>().PressOnOff(true);
    chip.Model<sim::KeypadModel>().Press(kKeyM, true);
    EXPECT_STOPPED_AT(Boot(), "main(0, 0)");
    // Key '0', index 8, was reported with state 0, and the start went on to main.
    EXPECT_TRUE(Sent(0xFE900800u));
}

TEST_F(BootTest, TheUsbDownloadKeyCountsOnlyWithTheChargerPresent)
{
    chip.Model<sim::KeypadModel>().Press(kKeyM, true);
    EXPECT_STOPPED_AT(Boot(), "main(0, 0)");
    // One read shows that the download key was not looked at, although it was held down.
    EXPECT_EQ(chip.Model<sim::KeypadModel>().Reads(), 1u);                 // the on/off key's status only

    sim::Chip charged(board);
    // Bit 7 of register 20 on chip select 0 reports the charger.
    charged.Model<sim::IspiModel>().SetRegister(0, 20, 1u << 7);
    charged.Model<sim::KeypadModel>().Press(kKeyM, true);
    // Drops the record of the first run, which did reach main, so that the counts below belong to
    // the charged chip.
    start_doubles::Reset();
    EXPECT_EQ(charged.Run([] { boot_RomReset(); }, sim::Milliseconds(200)).reason, sim::StopReason::TimeLimit);
    EXPECT_EQ(start_doubles::g.mainCalls, 0);
    EXPECT_TRUE(start_doubles::Called("memd_RegisterYourself"));   // the monitor's modules
}

// Regression: a key code absent from the board's map gave index 255, read past the two status words.
TEST_F(BootTest, KeyChecksWithoutKeysOrWithAnUnknownKeyReadNothingPressed)
{
    // A null list and a zero count must both return before the keypad is touched, which the read
    // and control checks below confirm.
    EXPECT_FALSE(boot_MonitorKeyPressed(nullptr, 2));
    const UINT8 key = '0';
    EXPECT_FALSE(boot_MonitorKeyPressed(&key, 0));
    EXPECT_EQ(chip.Model<sim::KeypadModel>().Reads(), 0u);
    EXPECT_EQ(chip.Model<sim::KeypadModel>().Ctrl(), 0u);
    const UINT8 unknown = 'Q';
    EXPECT_FALSE(boot_MonitorKeyPressed(&unknown, 1));
    // The unknown key is reported with index 0xFF and state 0, in the same word layout as a known
    // key.
    EXPECT_TRUE(Sent(0xFE90FF00u));
}

// The reset cause and marker before the loader runs, then the marker and the number of context
// recoveries expected after it.
struct MarkerCase { const char* what; UINT32 cause; UINT32 marker; UINT32 after; int backTraces; };
const MarkerCase kMarkers[] = {
    {"no watchdog: valid",                          0,                             0x12345678u,              HAL_WATCHDOG_CTX_VALID,   0},
    {"watchdog, valid context: recovered",          SYS_CTRL_RESET_CAUSE_WATCHDOG, HAL_WATCHDOG_CTX_VALID,   HAL_WATCHDOG_CTX_VALID,   1},
    {"watchdog, context marked bad: still recovered", SYS_CTRL_RESET_CAUSE_WATCHDOG, HAL_WATCHDOG_CTX_INVALID, HAL_WATCHDOG_CTX_VALID,   1},
    {"watchdog, garbage marker: only marked bad",   SYS_CTRL_RESET_CAUSE_WATCHDOG, 0x12345678u,              HAL_WATCHDOG_CTX_INVALID, 0},
};

TEST_F(BootTest, TheWatchdogMarkerDecidesWhetherTheContextIsRecovered)
{
    for (const MarkerCase& c : kMarkers) {
        SCOPED_TRACE(c.what);
        start_doubles::Reset();
        // The loader is started directly, without the ROM's reset code, so the test supplies the
        // reset cause itself.
        g_bootResetCause = c.cause;
        g_halWatchdogCtx.validityMarker = c.marker;
        // The saved registers lie one 32-bit word each from the start of this memory, hence the
        // index times 4.
        HX_FIXED_WORD(HX_BB_SRAM_BASE + 4 * HAL_DBG_ERROR_CTX_PC) = 0x88012345u;   // saved by the ROM
        sim::Chip reset(board);   // each case boots a chip that came out of a reset: its trace UART is off
        EXPECT_STOPPED_AT(reset.Run([] { boot_Loader(0); }, sim::Seconds(2)), "main(0, 0)");
        EXPECT_EQ(g_halWatchdogCtx.validityMarker, c.after);
        EXPECT_EQ(os_port_double::g.watchdogRecoveries, c.backTraces);
        // The saved program counter must have been copied into the HAL's context, not merely
        // counted as recovered.
        if (c.backTraces != 0) { EXPECT_EQ(g_halWatchdogCtx.errorContext.regs[HAL_DBG_ERROR_CTX_PC], 0x88012345u); }
    }
}

TEST_F(BootTest, TheLoaderClearsTheDataAreasAndKeepsTheBackupAndFixedWords)
{
    // Non-zero patterns, so that a word the loader cleared can be told from one it left alone.
    HX_FIXED_WORD(HX_SRAM_DATA_BASE + 0x800) = 0xA5A5A5A5u;
    HX_FIXED_WORD(HX_PSRAM_DATA_BASE + 0x20000) = 0xA5A5A5A5u;
    HX_FIXED_WORD(HX_PSRAM_BACKUP_BASE + 0x200) = 0x5A5A5A5Au;
    HX_FIXED_WORD(HX_HAL_SHUTDOWN_FLAG_ADDR) = 0x5A5A5A5Au;
    HX_FIXED_WORD(HX_STACK_AUTO_CALL_ADDR) = 0xADF1900Du;   // a host tool's armed test call
    HX_FIXED_WORD(HX_XCPU_ERROR_CODE_ADDR) = 0xA55Eu;
    EXPECT_STOPPED_AT(Boot(), "main(0, 0)");
    EXPECT_EQ(HX_FIXED_WORD(HX_SRAM_DATA_BASE + 0x800), 0u);
    EXPECT_EQ(HX_FIXED_WORD(HX_PSRAM_DATA_BASE + 0x20000), 0u);
    EXPECT_EQ(HX_FIXED_WORD(HX_PSRAM_BACKUP_BASE + 0x200), 0x5A5A5A5Au);
    EXPECT_EQ(HX_FIXED_WORD(HX_HAL_SHUTDOWN_FLAG_ADDR), 0x5A5A5A5Au);
    EXPECT_EQ(HX_FIXED_WORD(HX_STACK_AUTO_CALL_ADDR), 0xADF1900Du);
    // Unlike the two fixed words above, the error code is cleared, so an old error does not show
    // up after a new start.
    EXPECT_EQ(HX_FIXED_WORD(HX_XCPU_ERROR_CODE_ADDR), 0u);
}

TEST_F(BootTest, TheBootParameterOfTheBootAreaStopsBeforeMain)
{
    // The parameter travels in the flash image, so this covers its way from the boot area to the
    // loader's last step.
    WriteFlash({.bootParam = BOOT_PARAM_BREAK_BEFORE_MAIN});
    EXPECT_STOPPED_AT(Boot(), "break before main");
    EXPECT_EQ(start_doubles::g.mainCalls, 0);
}

TEST_F(BootTest, CalibrationWithoutAProgrammedFlashHalts)
{
    WriteFlash({.tag = false});
    // The loader gets the calibration parameter directly. Its halt does not return, so the time
    // limit ends the run, and the word sent to the host tells this halt from another hang.
    EXPECT_EQ(Run([] { boot_Loader(BOOT_PARAM_CALIB); }, sim::Milliseconds(50)).reason, sim::StopReason::TimeLimit);
    EXPECT_TRUE(Sent(0xF1A5B00Eu));
}

TEST_F(BootTest, AWrongRomVersionResetsTheChip)
{
    const sim::RunResult r = Run([] {
        // Planted inside the run, right before the boot sector reads it, with the ROM's reset code
        // left out.
        HX_FIXED_WORD(HX_BOOT_ROM_VERSION_ADDR) = 0x51608222u;
        boot_Sector(0);
    });
    EXPECT_EQ(r.reason, sim::StopReason::Reset);
    // The cause is kept on the board, where the next chip would find it.
    EXPECT_EQ(board.resetCause, SYS_CTRL_RESET_CAUSE_RESTART);
}

}  // namespace
