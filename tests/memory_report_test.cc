// The simulator's memory report (hx41-sim --memory) reads the kernel's tables when a chip's run
// ends. The host keeps the firmware's data across a restart, but not the task stacks: they go
// with the chip that made them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kernel_memory.h"
#include "sys_ctrl.h"
#include "system_boot.h"

namespace {

std::string ReadKernelMemory() { return kernel_memory::Format(kernel_memory::Read()); }

}  // namespace

// A restart whose new start finds the battery under the power-on level is switched off before
// its kernel is set up: the tables are still those of the start before. The report keeps what it
// read when that start ended instead of reading stacks that went with its chip (a soak's
// switch-off right after the download's restart stopped the simulator on a freed stack).
TEST(WholeSystem, AStartStoppedBeforeItsKernelKeepsTheMemoryFiguresOfTheStartBefore)
{
    ASSERT_TRUE(system_test::FreshFlash());
    std::vector<sim::runner::Action> world(2);
    std::string error;
    ASSERT_TRUE(sim::runner::ParseAction("2.9 battery 3000", world[0], error)) << error;
    world[1].at = sim::Seconds(3);
    world[1].apply = [done = false](sim::Chip& chip) mutable {
        if (!std::exchange(done, true)) { chip.Reset(SYS_CTRL_RESET_CAUSE_RESTART); }
    };
    sim::Board board;
    const sim::runner::Report report =
        sim::runner::RunModule(board, sim::Seconds(6), world, nullptr, nullptr, {}, {}, nullptr, {}, ReadKernelMemory);

    EXPECT_EQ(report.restarts, 1u);
    EXPECT_EQ(report.last.reason, sim::StopReason::PowerOff) << report.last.message;
    EXPECT_NE(report.memory.find("memory: stack 0 \"Task Idle\""), std::string::npos) << report.memory;
}
