// A small timed scenario for a run: what the module's world does and when (press a key, drive a
// GPIO input, set an ADC channel's voltage), so that a person can try these paths without
// writing a test. One action a line: "SECONDS ACTION ARGUMENTS", '#' starts a comment.
//
//   0.5 key 9 down        keypad index 0-63, or onoff; down or up
//   0.7 key 9 up
//   1   gpio 3 high       a GPIO input (0-63): high or low
//   2   adc 7 1250        a GPADC channel (0-7): millivolts at its input
//   3   battery 3700      the battery's voltage (the battery model then owns GPADC 5-7)
//   3   charger plug      plug or unplug the charger
//   4   battery out       take the battery out (the pin then shows the charger's unloaded
//                         output, or nothing) or put it back in
//   4   battery-resistance 150   the battery's internal resistance in milliohms (0-2000)
//   9   charger-voltage 7000   the charger's voltage (an over-voltage)
//   12  thermistor 1300   the battery thermistor's voltage (higher is hotter)
//
// Other parts of the world join by a row in the action table (scenario.cc).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/chip.h"

namespace sim::runner {

struct Action {
    Time at = 0;                            // world time: since the start of the run, across restarts
    std::string text;                       // the line, for messages
    std::function<void(Chip&)> apply;       // what it does to the chip powered at that time
};

// One line into an action; false with a message when the line is not one.
[[nodiscard]] bool ParseAction(const std::string& line, Action& out, std::string& error);
// A scenario file's actions, in time order.
[[nodiscard]] bool LoadScenario(const std::string& path, std::vector<Action>& out, std::string& error);

// For a chip powered at the board's clock: the world's state from the actions already past (the
// levels and voltages they set still hold), then the later ones as events of the chip.
void ApplyActions(Chip& chip, const std::vector<Action>& actions, Time runStart);

}  // namespace sim::runner
