// A battery that falls under the power-down level while the module runs: the battery monitor
// sees it and switches the module off through the device manager's switch-off path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flash_image.h"
#include "host_commands.h"
#include "runner.h"
#include "scenario.h"
#include "sim/host_link.h"
#include "sim/memory.h"
#include "trace_view.h"

namespace {

constexpr std::uint32_t kWeakBatteryEvent = 0xDEADBA44;
constexpr std::uint32_t kSwitchOffEvent = 0xDEADD0FF;

std::ptrdiff_t IndexOf(const std::vector<std::uint32_t>& events, std::uint32_t word)
{
    const auto at = std::find(events.begin(), events.end(), word);
    return at == events.end() ? -1 : at - events.begin();
}

}  // namespace

TEST(WholeSystem, ABatteryFallingUnderThePowerDownLevelSwitchesTheModuleOffInOrder)
{
    sim::Memory& memory = sim::Memory::Instance();
    memory.EraseFlash();
    ASSERT_TRUE(flash_image::WriteBoot({memory.FlashForModel(), sim::kFlash.size}));
    std::vector<sim::runner::Action> world(1);
    std::string error;
    ASSERT_TRUE(sim::runner::ParseAction("4 battery 3000", world[0], error)) << error;

    sim::Board board;
    sim::ByteQueueLink reader;
    reader.Send(trace::SetTransmission(true));
    board.hostLink = &reader;
    const sim::runner::Report report = sim::runner::RunModule(board, sim::Seconds(40), world);

    EXPECT_EQ(report.last.reason, sim::StopReason::PowerOff) << report.last.message;
    EXPECT_GT(report.last.at, sim::Seconds(4));
    EXPECT_LT(report.last.at, sim::Seconds(30));
    // The monitor's reason first, then the device manager's own switch-off.
    const std::ptrdiff_t weak = IndexOf(report.events, kWeakBatteryEvent);
    const std::ptrdiff_t off = IndexOf(report.events, kSwitchOffEvent);
    ASSERT_GE(weak, 0);
    EXPECT_GT(off, weak);
    trace::TraceView view;
    view.Feed(reader.Received());
    std::vector<std::string> lines;
    for (const trace::Line& l : view.Lines()) { lines.push_back(l.text); }
    const auto has = [&](const char* text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    // The path ran its steps: nothing it saves was lost.
    EXPECT_TRUE(has("DM: no network service to detach from"));
    EXPECT_FALSE(has("DM: soft-reset value not stored"));
    EXPECT_FALSE(has("DM: flash store cache not flushed"));
}
