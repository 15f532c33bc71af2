/*
 * Turns lines of text into timed actions on a simulated chip's models. A table maps an action's
 * name to a parser, which checks the words and leaves a closure over the parsed values; no chip is
 * touched until that closure is called. Scripted lines are loaded, sorted by time, then applied or
 * queued as events once a chip is powered. Live lines are polled from a descriptor by an event
 * that re-arms itself, go through the same parser, are applied at once and are kept for replay on
 * a later chip.
 */
#include "scenario.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/models/battery_model.h"
#include "sim/models/gpio_model.h"
#include "sim/models/keypad_model.h"
#include "sim/models/pwm_model.h"

namespace sim::runner {
namespace {

using Args = std::vector<std::string>;
using Apply = std::function<void(Chip&)>;

// Takes decimal text up to and including the limit, and writes the result only on success. strtoul
// wraps "-5" to a huge value, which the limit then refuses.
bool Number(const std::string& text, unsigned long limit, unsigned& out)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value > limit) { return false; }
    out = static_cast<unsigned>(value);
    return true;
}

bool Key(const Args& a, Apply& apply, std::string& error)
{
    unsigned index = 0;
    const bool onOff = a[0] == "onoff";
    // Both words can be indexed because ParseAction checks their count first. With "onoff" the
    // index stays 0 and goes unused.
    if ((!onOff && !Number(a[0], 63, index)) || (a[1] != "down" && a[1] != "up")) { return false; }
    const bool down = a[1] == "down";
    // Captured by value, as the words are gone by the time the action is applied.
    apply = [onOff, index, down](Chip& chip) {
        if (onOff) { chip.Model<sim::KeypadModel>().PressOnOff(down); }
        else { chip.Model<sim::KeypadModel>().Press(index, down); }
    };
    return true;
}

bool Gpio(const Args& a, Apply& apply, std::string& error)
{
    unsigned pin = 0;
    if (!Number(a[0], 63, pin) || (a[1] != "high" && a[1] != "low")) { return false; }
    const bool high = a[1] == "high";
    apply = [pin, high](Chip& chip) { chip.Model<sim::GpioModel>().SetInput(pin, high); };
    return true;
}

bool Adc(const Args& a, Apply& apply, std::string& error)
{
    unsigned channel = 0;
    unsigned millivolts = 0;
    if (!Number(a[0], GpadcModel::kChannels - 1, channel) || !Number(a[1], 5000, millivolts)) { return false; }
    apply = [channel, millivolts](Chip& chip) { chip.Model<sim::GpadcModel>().SetChannel(channel, millivolts); };
    return true;
}

bool Charger(const Args& a, Apply& apply, std::string& error)
{
    if (a[0] != "plug" && a[0] != "unplug") { return false; }
    const bool plugged = a[0] == "plug";
    apply = [plugged](Chip& chip) { chip.Model<sim::BatteryModel>().PlugCharger(plugged); };
    return true;
}

// A value of the battery model: the battery's voltage or internal resistance, the charger's
// voltage or the thermistor's.
template <void (BatteryModel::*set)(std::uint32_t), unsigned kMin, unsigned kMax>
bool BatteryValue(const Args& a, Apply& apply, std::string& error)
{
    unsigned value = 0;
    // Both bounds are inclusive: with 3000 and 4500, "3000" passes and "2000" is refused.
    if (!Number(a[0], kMax, value) || value < kMin) { return false; }
    apply = [value](Chip& chip) { (chip.Model<sim::BatteryModel>().*set)(value); };
    return true;
}

// The battery's voltage, or the battery taken out and put back in.
bool Battery(const Args& a, Apply& apply, std::string& error)
{
    // Any other word is left to the number check, so "gone" is refused there.
    if (a[0] != "out" && a[0] != "in") { return BatteryValue<&BatteryModel::SetBatteryMv, 3000, 4500>(a, apply, error); }
    const bool present = a[0] == "in";
    apply = [present](Chip& chip) { chip.Model<sim::BatteryModel>().SetBatteryPresent(present); };
    return true;
}

// The run's end, here and now: the chip stops as at its time limit. In an event of its own, so
// that nothing of the caller's (a live action's line being read) is left on the stopped stack.
bool End(const Args&, Apply& apply, std::string&)
{
    apply = [](Chip& chip) { chip.Events().After(0, [&chip] { chip.EndRun(); }); };
    return true;
}

// The argument count is exact and is checked before the parser runs, so parsers index their words
// freely. They return a bare false; the usage text completes the error.
struct ActionKind {
    const char* name;
    std::size_t arguments;
    const char* usage;
    bool (*parse)(const Args&, Apply&, std::string&);
};
// Names are compared whole, so "battery" cannot catch "battery-resistance" whatever the order. The
// ranges in the usage texts repeat the parsers' limits by hand: change both together.
const ActionKind kActionKinds[] = {
    {"key",  2, "key INDEX|onoff down|up (index 0-63)", Key},
    {"gpio", 2, "gpio PIN high|low (pin 0-63)",         Gpio},
    {"adc",  2, "adc CHANNEL MILLIVOLTS (channel 0-7, up to 5000 mV)", Adc},
    {"charger", 1, "charger plug|unplug", Charger},
    {"battery", 1, "battery MILLIVOLTS|out|in (3000-4500 mV; out takes the battery out, in puts it back)", Battery},
    {"battery-resistance", 1, "battery-resistance MILLIOHMS (the battery's internal resistance, up to 2000)",
     BatteryValue<&BatteryModel::SetInternalMilliohm, 0, 2000>},
    {"charger-voltage", 1, "charger-voltage MILLIVOLTS (up to 10000; an over-voltage)",
     BatteryValue<&BatteryModel::SetChargerMv, 0, 10000>},
    {"thermistor", 1, "thermistor MILLIVOLTS (up to 1800; higher is hotter)", BatteryValue<&BatteryModel::SetTemperatureMv, 0, 1800>},
    {"end", 0, "end (the run ends here, as at its time limit)", End},
};

bool ParseSeconds(const std::string& text, Time& out)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // Written as a negated comparison so that "nan", which strtod accepts, is refused too; the
    // upper bound stops "inf".
    if (text.empty() || *end != '\0' || !(seconds >= 0) || seconds > 1e6) { return false; }
    out = static_cast<Time>(seconds * static_cast<double>(kUnitsPerSecond));
    return true;
}

}  // namespace

// On failure the time may already have been written to the result, so use it only after true.
bool ParseAction(const std::string& line, Action& out, std::string& error)
{
    std::istringstream in(line);
    std::string when;
    std::string name;
    Args args;
    in >> when >> name;
    // Surplus words are gathered too, so that "5 battery out now" fails on its count of two.
    for (std::string word; in >> word;) { args.push_back(word); }
    if (!ParseSeconds(when, out.at)) {
        error = "bad time in \"" + line + "\" (seconds from the start)";
        return false;
    }
    for (const ActionKind& kind : kActionKinds) {
        if (name != kind.name) { continue; }
        if (args.size() != kind.arguments || !kind.parse(args, out.apply, error)) {
            error = "bad action \"" + line + "\": " + kind.usage;
            return false;
        }
        out.text = line;
        return true;
    }
    error = "unknown action \"" + name + "\" in \"" + line + "\" (key, gpio, adc, charger, battery, battery-resistance, charger-voltage, thermistor, end)";
    return false;
}

bool LoadScenario(const std::string& path, std::vector<Action>& out, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot read the scenario " + path;
        return false;
    }
    unsigned number = 0;
    for (std::string line; std::getline(file, line);) {
        // Blank and comment lines count as well, which keeps the number in an error equal to the
        // file's own.
        ++number;
        // Without a '#', find gives npos and the whole line is kept.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t\r") == std::string::npos) { continue; }
        Action action;
        if (!ParseAction(line, action, error)) {
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
        out.push_back(std::move(action));
    }
    // Stable, so actions given for the same time keep their order in the file.
    std::stable_sort(out.begin(), out.end(), [](const Action& a, const Action& b) { return a.at < b.at; });
    return true;
}

void ApplyActions(Chip& chip, const std::vector<Action>& actions, Time runStart)
{
    // How far into the run this chip was powered. With 2 s, an action at 0.5 s is applied at once,
    // and one at 3 s becomes an event at 1 s of the chip's time.
    const Time poweredAt = chip.GetBoard().clock - runStart;
    for (const Action& action : actions) {
        if (action.at < poweredAt) {
            action.apply(chip);
        } else {
            // The event refers to the caller's element, so the vector must stay alive and
            // unchanged until the event has run.
            chip.Events().At(action.at - poweredAt, [&chip, &action] { action.apply(chip); });
        }
    }
}

// The flags found here are kept for the destructor to put back.
LiveActions::LiveActions(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL))
{
    if (flags_ < 0 || ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK) < 0) {
        // The run goes on with its timed actions; the program feeding it learns why none of its
        // lines is taken.
        std::fprintf(stderr, "hx41-sim: live actions off: their input cannot be read without waiting (%s)\n",
                     std::strerror(errno));
        ended_ = true;
    }
}

LiveActions::~LiveActions()
{
    if (flags_ >= 0) { (void)::fcntl(fd_, F_SETFL, flags_); }
}

void LiveActions::Watch(Chip& chip, Time poweredAt)
{
    // Schedules a single poll, which holds this object and the chip by reference; both must still
    // exist when it runs.
    if (!ended_) { chip.Events().After(kPollEvery, [this, &chip, poweredAt] { Poll(chip, poweredAt); }); }
}

void LiveActions::Poll(Chip& chip, Time poweredAt)
{
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) { continue; }
        // Drained for now: an unfinished line stays pending until a later poll brings the rest.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) { break; }
        if (n <= 0) {   // its end, or an error: nothing more will come
            // A last line without its newline still counts, unless it is the tail of an overlong
            // one.
            if (!pending_.empty() && !skipping_) { Take(chip, poweredAt, pending_); }
            pending_.clear();
            ended_ = true;
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (!skipping_) { Take(chip, poweredAt, pending_); }
                pending_.clear();
                skipping_ = false;
            } else if (skipping_) {
                // The rest of an overlong line is dropped up to its newline, so it is refused once
                // and never read as another action.
                continue;
            } else if (pending_.size() == kLongestLine) {
                std::fprintf(stderr, "hx41-sim: live action refused: a line longer than %zu characters\n", kLongestLine);
                ++refused_;
                pending_.clear();
                skipping_ = true;
            } else {
                pending_.push_back(c);
            }
        }
    }
    Watch(chip, poweredAt);
}

void LiveActions::Take(Chip& chip, Time poweredAt, const std::string& line)
{
    if (line.find_first_not_of(" \t\r") == std::string::npos) { return; }
    Action action;
    std::string error;
    // Live lines carry no time; the "0" satisfies the parser and is replaced below.
    if (!ParseAction("0 " + line, action, error)) {
        std::fprintf(stderr, "hx41-sim: live action refused: %s\n", error.c_str());
        ++refused_;
        return;
    }
    action.at = poweredAt + chip.Now();
    action.text = line;
    // Applied before the move below, which may leave the closure empty.
    action.apply(chip);
    taken_.push_back(std::move(action));
}

}  // namespace sim::runner
