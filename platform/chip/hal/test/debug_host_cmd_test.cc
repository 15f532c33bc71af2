// The debug-host command register as the idle task polls it.
#include "boot_rom.h"
#include "boot_sector_drv.h"
#include "hal_debug_host.h"
#include "hal_fixture.h"
#include "sim/models/misc_models.h"

namespace {

// Keeps the words in arrival order and drops the rest of each event, so a test can compare a whole
// sequence at once.
std::vector<UINT32> EventWords(sim::Chip& chip)
{
    std::vector<UINT32> words;
    for (const auto& e : chip.Model<sim::DebugHostModel>().Events()) { words.push_back(e.word); }
    return words;
}

TEST_F(HalTest, AnUnknownCommandIsReportedOnceUntilTheHostClearsIt)
{
    chip.Model<sim::DebugHostModel>().SendCommand(0x42);
    hal_HstRamClientIdle();
    // The register still holds 0x42 on this second poll, which must add no events.
    hal_HstRamClientIdle();
    EXPECT_EQ(EventWords(chip), (std::vector<UINT32>{HAL_HST_UNKNOWN_CMD_EVENT, HAL_HST_UNKNOWN_CMD_TAG | 0x42}));
    chip.Model<sim::DebugHostModel>().SendCommand(0);
    hal_HstRamClientIdle();
    chip.Model<sim::DebugHostModel>().SendCommand(0x42);
    hal_HstRamClientIdle();
    // A report is two words, the event and the tag with 0x42 in it, so two reports make four.
    EXPECT_EQ(EventWords(chip).size(), 4u) << "reported again after the host cleared it";
}

TEST_F(HalTest, TheHostsCallRunsThroughTheBootRomAndMonitorEntryRestarts)
{
    chip.Model<sim::DebugHostModel>().SendCommand(BOOT_HST_MONITOR_X_CMD);
    hal_HstRamClientIdle();
    EXPECT_EQ(doubles::g.hostCmdHandlerRuns, 1);
    // A handled command leaves no unknown-command event behind.
    EXPECT_TRUE(EventWords(chip).empty());

    chip.Model<sim::DebugHostModel>().SendCommand(BOOT_HST_MONITOR_ENTER);
    // This command ends in a reset instead of returning, so the poll goes through Run, which
    // catches the stop and gives its reason.
    const sim::RunResult r = Run([] { hal_HstRamClientIdle(); });
    EXPECT_EQ(r.reason, sim::StopReason::Reset);
    EXPECT_EQ(doubles::g.bootSectorCommands, (std::vector<UINT32>{BOOT_SECTOR_CMD_ENTER_BOOT_MONITOR}));
}

}  // namespace
