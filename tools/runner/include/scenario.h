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
//   60  end               the run ends, as at its time limit: on standard input
//                         (--do-from-stdin) a program watching the module ends the run once it
//                         has seen what it waited for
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

// Actions that come while the run goes on, one "ACTION ARGUMENTS" a line on a file descriptor
// (the simulator's standard input with --do-from-stdin), each taken at the simulated time it is
// read: a program watching the module from outside acts when it has seen what it waits for,
// rather than at a time fixed before the run. The descriptor is read without blocking, every
// kPollEvery of the chip's time, until its end; a line that is no action is refused with a
// message on standard error and changes nothing.
class LiveActions {
public:
    static constexpr Time kPollEvery = Milliseconds(50);
    static constexpr std::size_t kLongestLine = 200;

    explicit LiveActions(int fd);
    ~LiveActions();   // the descriptor blocks again, as it did (a terminal is shared with the shell)
    LiveActions(const LiveActions&) = delete;
    LiveActions& operator=(const LiveActions&) = delete;
    // Polls the descriptor on `chip`, powered `poweredAt` into the run, while the chip runs.
    void Watch(Chip& chip, Time poweredAt);
    // The actions taken so far, each with the time it was taken: a chip powered later finds
    // the world as they left it.
    const std::vector<Action>& Taken() const { return taken_; }
    unsigned Refused() const { return refused_; }

private:
    void Poll(Chip& chip, Time poweredAt);
    void Take(Chip& chip, Time poweredAt, const std::string& line);

    int fd_;
    int flags_ = -1;          // the descriptor's own, put back at the end
    bool ended_ = false;
    bool skipping_ = false;   // the rest of a line too long to be an action
    std::string pending_;     // a line read in part
    std::vector<Action> taken_;
    unsigned refused_ = 0;
};

}  // namespace sim::runner
