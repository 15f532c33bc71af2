// A battery that falls under the power-down level while the module runs: the battery monitor
// sees it and switches the module off through the device manager's switch-off path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scenario.h"
#include "system_boot.h"

namespace {

constexpr std::uint32_t kWeakBatteryEvent = 0xDEADBA44;
constexpr std::uint32_t kSwitchOffEvent = 0xDEADD0FF;

std::ptrdiff_t IndexOf(const std::vector<std::uint32_t>& events, std::uint32_t word)
{
    const auto at = std::find(events.begin(), events.end(), word);
    return at == events.end() ? -1 : at - events.begin();
}

// A fresh module run for `duration` with the world's actions and the trace reader plugged in.
system_test::ReaderRun RunWithWorld(const std::vector<const char*>& lines, sim::Time duration)
{
    EXPECT_TRUE(system_test::FreshFlash());
    std::vector<sim::runner::Action> world(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string error;
        EXPECT_TRUE(sim::runner::ParseAction(lines[i], world[i], error)) << error;
    }
    sim::Board board;
    return system_test::BootWithReader(board, duration, world);
}

}  // namespace

// A charger plugged in while the module runs (seen through the PMU interrupt) keeps a weak
// battery's module on; pulled out, the module switches off.
TEST(WholeSystem, AChargerPluggedInKeepsAWeakBatterysModuleOnUntilItIsPulledOut)
{
    const sim::runner::Report report =
        RunWithWorld({"3 charger plug", "6 battery 3000", "20 charger unplug"}, sim::Seconds(40)).report;
    EXPECT_EQ(report.last.reason, sim::StopReason::PowerOff) << report.last.message;
    EXPECT_GT(report.last.at, sim::Seconds(20));
    const std::ptrdiff_t weak = IndexOf(report.events, kWeakBatteryEvent);
    ASSERT_GE(weak, 0);
    EXPECT_GT(IndexOf(report.events, kSwitchOffEvent), weak);
}

TEST(WholeSystem, ABatteryFallingUnderThePowerDownLevelSwitchesTheModuleOffInOrder)
{
    const system_test::ReaderRun run = RunWithWorld({"4 battery 3000"}, sim::Seconds(40));
    const sim::runner::Report& report = run.report;

    EXPECT_EQ(report.last.reason, sim::StopReason::PowerOff) << report.last.message;
    EXPECT_GT(report.last.at, sim::Seconds(4));
    EXPECT_LT(report.last.at, sim::Seconds(30));
    // The monitor's reason first, then the device manager's own switch-off.
    const std::ptrdiff_t weak = IndexOf(report.events, kWeakBatteryEvent);
    const std::ptrdiff_t off = IndexOf(report.events, kSwitchOffEvent);
    ASSERT_GE(weak, 0);
    EXPECT_GT(off, weak);
    // The path ran its steps: nothing it saves was lost.
    EXPECT_TRUE(run.Has("PowerOff simcard[0]")) << "the network's detach ran first";
    EXPECT_FALSE(run.Has("DM: soft-reset value not stored"));
    EXPECT_FALSE(run.Has("DM: flash store cache not flushed"));
}
