// The module from reset: the flash image, the boot ROM, the boot sector, the loader, hal_Open,
// the kernel's main, the start-up and the idle task, seen from the host as a PC tool sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "flash_image.h"
#include "host_commands.h"
#include "runner.h"
#include "sim/host_link.h"
#include "sim/memory.h"
#include "trace_view.h"

namespace {

constexpr std::uint32_t kLoaderOpensHal = 0x57;   // event word of the boot loader

bool Has(const std::vector<std::uint32_t>& events, std::uint32_t word)
{
    return std::find(events.begin(), events.end(), word) != events.end();
}

}  // namespace

TEST(WholeSystem, BootsFromResetToTheIdleTaskWhichSleepsAndTheReaderSeesTheStart)
{
    sim::Memory& memory = sim::Memory::Instance();
    memory.EraseFlash();
    ASSERT_TRUE(flash_image::WriteBoot({memory.FlashForModel(), sim::kFlash.size}));

    sim::Board board;
    sim::ByteQueueLink reader;                         // the PC tool, plugged in from the start
    reader.Send(trace::SetTransmission(true));
    board.hostLink = &reader;
    const sim::runner::Report report = sim::runner::RunModule(board, sim::Seconds(2));   // the user lets go of the power key after 1 s

    // No layer arms a timer or starts the TCU yet: the idle task halts the processor and
    // nothing is left to wake it, which the simulated chip reports instead of waiting out the run.
    EXPECT_EQ(report.last.reason, sim::StopReason::Deadlock) << report.last.message;
    EXPECT_EQ(report.restarts, 0u);
    EXPECT_TRUE(Has(report.events, kLoaderOpensHal));

    trace::TraceView view;
    view.Feed(reader.Received());
    EXPECT_EQ(view.LostRecords(), 0u);
    const auto& lines = view.Lines();
    const auto idle = std::find_if(lines.begin(), lines.end(),
                                   [](const trace::Line& l) { return l.text.find("Task Idle") != std::string::npos; });
    ASSERT_NE(idle, lines.end()) << "the kernel's task check never reached the host";
    EXPECT_NE(idle->text.find("priority 255"), std::string::npos) << idle->text;
}

TEST(RunnerOptions, TheDefaultTestCardSitsInSlot0UnlessCardsAreGiven)
{
    sim::runner::Options options;
    std::string error;
    const char* none[] = {"hx41-sim"};
    ASSERT_TRUE(sim::runner::ParseOptions(1, none, options, error)) << error;
    ASSERT_EQ(options.cards.size(), 1u);
    EXPECT_EQ(options.cards[0].first, 0u);
    EXPECT_EQ(options.cards[0].second.atr.at(0), 0x3B);
    for (const char* bad : {"4:card.json", "0card.json", "1:/nonexistent/card.json"}) {
        SCOPED_TRACE(bad);
        sim::runner::Options o;
        const char* argv[] = {"hx41-sim", "--sim", bad};
        EXPECT_FALSE(sim::runner::ParseOptions(3, argv, o, error));
        EXPECT_FALSE(error.empty());
    }
}
