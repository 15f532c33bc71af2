// The module restarted into calibration mode: the command left in the boot sector makes the loader
// start the calibration stub instead of the normal system.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "boot_sector_drv.h"
#include "hal_sys.h"
#include "sxr_tksd.h"
#include "system_boot.h"

TEST(WholeSystem, ACalibrationBootRunsTheStubsTwoTasksOnly)
{
    ASSERT_TRUE(system_test::FreshFlash());
    sim::Board board;
    {
        // The tool's request to restart into calibration mode, as the running firmware leaves it.
        sim::Chip running(board);
        const sim::RunResult r = running.Run([] {
            boot_BootSectorSetCommand(BOOT_SECTOR_CMD_ENTER_CALIB);
            hal_SysSoftResetNoFlash();
        }, sim::Seconds(1));
        ASSERT_EQ(r.reason, sim::StopReason::Reset) << r.message;
    }
    const system_test::ReaderRun run = system_test::BootWithReader(board, sim::Seconds(3));
    EXPECT_TRUE(run.Has("start schedule")) << run.Text();
    EXPECT_TRUE(run.Has("creating test task"));

    std::set<std::string> names;
    for (const sxr_TaskCtx_t& t : sxr_Task.Ctx) {
        if (t.Id != 255 && t.Desc != nullptr) { names.insert(t.Desc->Name); }
    }
    EXPECT_EQ(names, (std::set<std::string> {"Calibration Idle Task.", "Calibration Calib. Task"}));
}
