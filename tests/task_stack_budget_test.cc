// Each task's deepest stack use against what it asked of the kernel (its stack on the chip), as
// the kernel's own fill measures it, on the module booted from reset with a card in slot 0: the
// start-up, the card's reset and files, the file system's first write-backs.
//
// The simulated processor takes a register access's model work and each interrupt off the task's
// stack, as the chip does (the blocks answer in hardware; interrupts run on the interrupt stack).
// What remains host-only is the access path itself, the few frames from the firmware's register
// read or write to that switch (about 200 bytes where a chip does one load or store), and the
// x86 frames of the firmware's own code: the check allows the access path's bytes on top of each
// budget. Under the address sanitizer every frame carries guard zones and the stacks are not
// judged: the case then only checks that every task was measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include <string>
#include <utility>
#include <vector>

#include "kernel_memory.h"
#include "system_boot.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kJudged = false;
#else
constexpr bool kJudged = true;
#endif

// The host's register access path below the firmware's deepest frame (sim_BusRead32, the
// processor's access step and the switch to the models' or the interrupt stack).
constexpr std::uint32_t kHostAccessPathBytes = 256;

kernel_memory::Figures g_figures;

std::string ReadStacks()
{
    g_figures = kernel_memory::Read();
    return {};
}

}  // namespace

TEST(WholeSystem, EveryTaskStaysWithinItsStackBudget)
{
    ASSERT_TRUE(system_test::FreshFlash());
    sim::SimCardDescription card;
    std::string error;
    ASSERT_TRUE(sim::ParseSimCardDescription(sim::DefaultSimCardJson(), card, error)) << error;
    std::vector<std::pair<unsigned, sim::SimCardDescription>> cards{{0u, card}};
    sim::Board board;
    g_figures = {};
    const sim::runner::Report report =
        sim::runner::RunModule(board, sim::Seconds(20), {}, &cards, nullptr, {}, {}, nullptr, {}, ReadStacks);
    ASSERT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;

    std::vector<std::string> measured;
    for (const kernel_memory::Stack& s : g_figures.stacks) {
        measured.push_back(s.name);
        if (kJudged) {
            EXPECT_LE(s.peak, s.budget + kHostAccessPathBytes) << "\"" << s.name << "\" used " << s.peak << " of its "
                                                                << s.budget << " bytes";
        }
    }
    for (const char* task : {"Layer 1", "Sim", "RLD", "LLC", "vfs_async", "CFW", "API Main Task"}) {
        EXPECT_NE(std::find(measured.begin(), measured.end(), task), measured.end()) << task;
    }
}
