#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "gpio.h"
#include "keypad.h"
#include "scenario.h"
#include "sim/models/battery_model.h"
#include "sim/models/gpio_model.h"
#include "sim/models/keypad_model.h"
#include "sim/models/pwm_model.h"
#include "sim/models/pmu_model.h"
#include "sim/models/serial_models.h"

namespace {

struct LineCase { const char* line; bool ok; };
const LineCase kLines[] = {
    {"0.5 key 9 down", true},   {"1 key onoff up", true},    {"2 gpio 63 high", true}, {"0 adc 7 4200", true},
    {"0.5 key 64 down", false}, {"1 key 9 pressed", false},  {"2 gpio 3", false},      {"3 adc 8 1000", false},
    {"-1 gpio 3 low", false},   {"soon gpio 3 low", false},  {"1 charger in", false},  {"1 adc 0 99999", false},
    {"1 charger plug", true},   {"2 battery 3700", true},    {"2 battery 2000", false}, {"3 charger-voltage 7000", true},
    {"4 thermistor 1300", true}, {"4 thermistor", false},
    {"5 battery out", true},    {"6 battery in", true},      {"5 battery gone", false}, {"5 battery out now", false},
    {"7 battery-resistance 150", true}, {"7 battery-resistance 0", true}, {"7 battery-resistance 2001", false},
    {"7 battery-resistance -5", false}, {"9 end", true},          {"9 end now", false},
};

TEST(Scenario, LinesAreActionsOrClearErrors)
{
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.line);
        sim::runner::Action action;
        std::string error;
        EXPECT_EQ(sim::runner::ParseAction(c.line, action, error), c.ok);
        EXPECT_EQ(error.empty(), c.ok) << error;
    }
}

TEST(Scenario, AChipPoweredLaterFindsTheWorldAsTheEarlierActionsLeftIt)
{
    const std::string path = ::testing::TempDir() + "scenario.txt";
    std::ofstream(path) << "# a user's morning\n"
                           "1.5 adc 7 1300   # the battery\n"
                           "0.5 gpio 3 high\n"
                           "3 gpio 3 low\n";
    std::vector<sim::runner::Action> actions;
    std::string error;
    ASSERT_TRUE(sim::runner::LoadScenario(path, actions, error)) << error;
    std::remove(path.c_str());
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].at, sim::Milliseconds(500));              // in time order

    sim::Board board;
    board.clock = sim::Seconds(2);                                  // powered 2 s into the run
    sim::Chip chip(board);
    sim::runner::ApplyActions(chip, actions, 0);
    EXPECT_TRUE(chip.Model<sim::GpioModel>().Level(3));
    EXPECT_EQ(chip.Model<sim::GpadcModel>().Channel(7), 1300u);
    chip.Run([] {}, sim::Seconds(2));                               // nothing to run: time goes on
    chip.Advance(sim::Seconds(1) + 1);
    EXPECT_FALSE(chip.Model<sim::GpioModel>().Level(3)) << "the action at 3 s ran 1 s after power-on";
}

TEST(Scenario, ThePluggedChargerAndTheBatterysVoltageReachTheDieAndTheConverter)
{
    std::vector<sim::runner::Action> actions(2);
    std::string error;
    ASSERT_TRUE(sim::runner::ParseAction("0 battery 3900", actions[0], error)) << error;
    ASSERT_TRUE(sim::runner::ParseAction("0 charger plug", actions[1], error)) << error;
    sim::Board board;
    {
        sim::Chip chip(board);
        sim::runner::ApplyActions(chip, actions, 0);
        chip.Events().RunDue();                                     // the actions at 0 s
        EXPECT_TRUE(chip.Model<sim::PmuModel>().ChargerPresent());
        EXPECT_EQ(chip.Model<sim::GpadcModel>().Channel(7), 1300u);                  // behind the divider by 3
        EXPECT_EQ(chip.Model<sim::GpadcModel>().Channel(6), 5000u / 6);
    }
    EXPECT_TRUE(board.chargerAttached);                             // the plugged charger holds the power
}

// Taken out, the battery leaves the converter the charger's unloaded output; put back, its own
// voltage, less what its internal resistance drops under the load.
TEST(Scenario, TheBatteryTakenOutAndItsResistanceReachTheConverter)
{
    std::vector<sim::runner::Action> actions;
    std::string error;
    for (const char* line : {"0 battery 3900", "0 charger plug", "1 battery out", "2 battery in", "2 battery-resistance 1500"}) {
        ASSERT_TRUE(sim::runner::ParseAction(line, actions.emplace_back(), error)) << error;
    }
    sim::Board board;
    sim::Chip chip(board);
    sim::runner::ApplyActions(chip, actions, 0);
    chip.Events().RunDue();
    const std::uint32_t withBattery = chip.Model<sim::GpadcModel>().Channel(7);
    EXPECT_EQ(withBattery, 1300u);
    chip.Advance(sim::Seconds(1));
    const std::uint32_t code = chip.Model<sim::PmuModel>().VfbCode();
    EXPECT_EQ(chip.Model<sim::GpadcModel>().Channel(7), (sim::BatteryModel::UnloadedMv(code) + 1) / 3);
    chip.Advance(sim::Seconds(1));
    EXPECT_EQ(chip.Model<sim::GpadcModel>().Channel(7), 1290u);    // 20 mA through 1.5 ohms: 30 mV less
}

// Actions on the simulator's input while the run goes on: each taken at the chip's time it is
// read, a line split across writes whole, a line that is no action refused without harm, the
// last line without its newline taken at the input's end, and a chip powered later finding the
// world as the taken actions left it.
TEST(Scenario, LiveActionsAreTakenWhenTheyArriveAndOutliveTheChip)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const auto write = [&](const std::string& text) {
        ASSERT_EQ(::write(pipeFds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    sim::runner::LiveActions live(pipeFds[0]);
    constexpr sim::Time kPoll = sim::runner::LiveActions::kPollEvery;
    sim::Board board;
    board.clock = sim::Seconds(2);                                  // powered 2 s into the run
    {
        sim::Chip chip(board);
        live.Watch(chip, sim::Seconds(2));
        const double before = chip.Model<sim::BatteryModel>().BatteryMv();
        chip.Advance(kPoll - 1);
        write("battery 3100\nbattery 2000\ngpio 3 hi");
        EXPECT_NEAR(chip.Model<sim::BatteryModel>().BatteryMv(), before, 1.0) << "nothing is read before the poll";
        chip.Advance(1);
        EXPECT_NEAR(chip.Model<sim::BatteryModel>().BatteryMv(), 3100.0, 1.0);
        EXPECT_EQ(live.Refused(), 1u) << "2000 mV is below the battery's range";
        EXPECT_FALSE(chip.Model<sim::GpioModel>().Level(3)) << "half a line waits for its end";
        write("gh\n" + std::string(300, 'x') + "\n   \ngpio 4 high");
        chip.Advance(kPoll);
        EXPECT_TRUE(chip.Model<sim::GpioModel>().Level(3));
        EXPECT_EQ(live.Refused(), 2u) << "the overlong line";
        ::close(pipeFds[1]);
        chip.Advance(kPoll);
        EXPECT_TRUE(chip.Model<sim::GpioModel>().Level(4)) << "the last line at the input's end";
    }
    ::close(pipeFds[0]);
    ASSERT_EQ(live.Taken().size(), 3u);
    EXPECT_EQ(live.Taken()[0].at, sim::Seconds(2) + kPoll);
    EXPECT_EQ(live.Taken()[1].at, sim::Seconds(2) + 2 * kPoll);

    board.clock = sim::Seconds(5);
    sim::Chip later(board);
    sim::runner::ApplyActions(later, live.Taken(), 0);
    EXPECT_TRUE(later.Model<sim::GpioModel>().Level(3));
    EXPECT_TRUE(later.Model<sim::GpioModel>().Level(4));
}

// "end" on the input ends a running chip's run at the poll that reads it, as its time limit
// would, long before the time it was given.
TEST(Scenario, ALiveEndStopsTheRunAtTheTimeItIsRead)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    sim::runner::LiveActions live(pipeFds[0]);
    constexpr sim::Time kPoll = sim::runner::LiveActions::kPollEvery;
    sim::Board board;
    sim::Chip chip(board);
    live.Watch(chip, 0);
    chip.Events().At(3 * kPoll - 1, [&] { ASSERT_EQ(::write(pipeFds[1], "end\n", 4), 4); });
    const sim::RunResult result = chip.Run([&chip] { for (;;) { chip.Idle(); } }, sim::Seconds(60));
    EXPECT_EQ(result.reason, sim::StopReason::TimeLimit);
    EXPECT_EQ(result.message, "ended from outside");
    EXPECT_EQ(result.at, 3 * kPoll);
    ::close(pipeFds[1]);
    ::close(pipeFds[0]);
}

// Read without blocking while the run goes on, the input blocks again after it: a terminal the
// simulator shared with its shell is left as it was.
TEST(Scenario, TheInputBlocksAgainOnceTheLiveActionsEnd)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    {
        sim::runner::LiveActions live(pipeFds[0]);
        EXPECT_NE(::fcntl(pipeFds[0], F_GETFL) & O_NONBLOCK, 0);
    }
    EXPECT_EQ(::fcntl(pipeFds[0], F_GETFL) & O_NONBLOCK, 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

}  // namespace
