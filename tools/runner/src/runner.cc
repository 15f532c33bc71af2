#include "runner.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "boot_rom.h"
#include "sim/models/aif_model.h"
#include "sim/models/air_model.h"
#include "sim/models/battery_model.h"
#include "sim/models/bcpu_model.h"
#include "sim/models/gouda_model.h"
#include "sim/models/keypad_model.h"
#include "sim/models/misc_models.h"
#include "sim/models/modulator_model.h"
#include "sim/models/rfin_dma_model.h"
#include "sim/models/rx_front_end.h"
#include "sim/models/rtc_model.h"
#include "sim/models/sim_if_model.h"
#include "sim/models/tcu_model.h"
#include "sim/models/usb_host_model.h"
#include "sim/models/usb_monitor_bridge.h"
#include "sim/trx_link.h"
#include "sim/memory.h"
#include "sim/trx_uplink.h"
#include "user_image_loader.h"

namespace sim::runner {
namespace {
constexpr unsigned kMaxRestarts = 1000;   // a reset loop is reported, not run for ever
constexpr double kModuleBatteryMv = 3800;  // a battery well charged, until a test or a scenario says otherwise

const char* ReasonName(StopReason reason)
{
    switch (reason) {
    case StopReason::Returned:   return "returned";
    case StopReason::TimeLimit:  return "time limit";
    case StopReason::Reset:      return "reset";
    case StopReason::PowerOff:   return "power off";
    case StopReason::Deadlock:   return "asleep with nothing left to wake it";
    case StopReason::Fault:      return "fault";
    case StopReason::Breakpoint: return "breakpoint";
    }
    return "?";
}

bool ParseUnsigned(const std::string& text, unsigned long& out)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) { return false; }
    out = std::strtoul(text.c_str(), nullptr, 10);
    return true;
}

// The band of a downlink channel the test set may use; none outside GSM 850, 900 and DCS 1800.
std::optional<std::uint32_t> BandOfArfcn(unsigned long arfcn)
{
    if (arfcn <= 124 || (arfcn >= 975 && arfcn <= 1023)) { return 1; }
    if (arfcn >= 128 && arfcn <= 251) { return 0; }
    if (arfcn >= 512 && arfcn <= 885) { return 2; }
    return std::nullopt;
}

// ARFCN:TN:ERRORS, the traffic channel on timeslots 1-7 (timeslot 0 carries the BCCH).
bool ParseNstTester(const std::string& value, Options::NstTester& out)
{
    const std::size_t first = value.find(':');
    const std::size_t second = first == std::string::npos ? first : value.find(':', first + 1);
    if (second == std::string::npos) { return false; }
    unsigned long arfcn = 0, tn = 0, errors = 0;
    if (!ParseUnsigned(value.substr(0, first), arfcn) || !ParseUnsigned(value.substr(first + 1, second - first - 1), tn) ||
        !ParseUnsigned(value.substr(second + 1), errors)) {
        return false;
    }
    const std::optional<std::uint32_t> band = BandOfArfcn(arfcn);
    if (!band || tn < 1 || tn > 7 || errors > 260) { return false; }
    out = {static_cast<std::uint32_t>(arfcn), *band, static_cast<unsigned>(tn), static_cast<unsigned>(errors)};
    return true;
}

// MODULE:MAP, a trace module (0-30) and the bit map of its levels (decimal or 0x-hexadecimal).
bool ParseTraceLevel(const std::string& value, std::pair<std::uint8_t, std::uint16_t>& out)
{
    const std::size_t colon = value.find(':');
    unsigned long module = 0;
    if (colon == std::string::npos || !ParseUnsigned(value.substr(0, colon), module) || module > 30) { return false; }
    const std::string map = value.substr(colon + 1);
    char* end = nullptr;
    const unsigned long levels = std::strtoul(map.c_str(), &end, 0);
    if (map.empty() || map[0] == '-' || *end != '\0' || levels > 0xFFFF) { return false; }
    out = {static_cast<std::uint8_t>(module), static_cast<std::uint16_t>(levels)};
    return true;
}

bool ParseSeconds(const char* text, Time& out)
{
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds > 0) || seconds > 1e6) { return false; }
    out = static_cast<Time>(seconds * static_cast<double>(kUnitsPerSecond));
    return out != 0;
}
}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--flash" && hasValue) {
            options.flash = argv[++i];
        } else if (arg == "--time" && hasValue) {
            if (!ParseSeconds(argv[++i], options.duration)) {
                error = std::string("bad --time: ") + argv[i] + " (seconds, above 0)";
                return false;
            }
        } else if (arg == "--paced") {
            options.paced = true;
        } else if (arg == "--memory") {
            options.memory = true;
        } else if (arg == "--host-link" && hasValue) {
            options.hostLink = argv[++i];
        } else if (arg == "--usb-host-link" && hasValue) {
            options.usbHostLink = argv[++i];
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--trace-live") {
            options.trace = options.traceLive = true;
        } else if (arg == "--trace-level" && hasValue) {
            std::pair<std::uint8_t, std::uint16_t> level;
            if (!ParseTraceLevel(argv[++i], level)) {
                error = std::string("bad --trace-level: ") + argv[i] + " (MODULE:MAP, module 0-30, MAP 0-0xFFFF)";
                return false;
            }
            options.traceLevels.push_back(level);
        } else if ((arg == "--uart1" || arg == "--uart2") && hasValue) {
            options.uarts[arg.back() - '1'].where = argv[++i];
        } else if (arg == "--uart1-flow" || arg == "--uart2-flow") {
            options.uarts[arg[6] - '1'].rtsCts = true;
        } else if (arg == "--do" && hasValue) {
            Action action;
            if (!ParseAction(argv[++i], action, error)) { return false; }
            options.actions.push_back(std::move(action));
        } else if (arg == "--do-from-stdin") {
            options.liveActions = true;
        } else if (arg == "--scenario" && hasValue) {
            if (!LoadScenario(argv[++i], options.actions, error)) { return false; }
        } else if (arg == "--trx" && hasValue) {
            options.trx = argv[++i];
        } else if (arg == "--speaker-wav" && hasValue) {
            options.audio.speakerWav = argv[++i];
        } else if (arg == "--mic-wav" && hasValue) {
            options.audio.micWav = argv[++i];
            if (!AifModel::IsPcm16Wav(options.audio.micWav)) {
                error = "bad --mic-wav: " + options.audio.micWav + " (a 16-bit PCM WAV file)";
                return false;
            }
        } else if (arg == "--sdcard" && hasValue) {
            options.sdcard = argv[++i];
        } else if (arg == "--lcd-png" && hasValue) {
            options.lcdPng = argv[++i];
        } else if (arg == "--nst-tester" && hasValue) {
            Options::NstTester tester;
            if (!ParseNstTester(argv[++i], tester)) {
                error = std::string("bad --nst-tester: ") + argv[i] +
                        " (ARFCN:TN:ERRORS: a GSM 850, 900 or DCS 1800 channel, timeslot 1-7, 0-260 errors a frame)";
                return false;
            }
            options.nstTester = tester;
        } else if (arg == "--sim" && hasValue) {
            const std::string value = argv[++i];
            SimCardDescription card;
            if (value.size() < 3 || value[0] < '0' || value[0] > '3' || value[1] != ':') {
                error = "bad --sim: " + value + " (SLOT:FILE, slot 0-3)";
                return false;
            }
            if (!LoadSimCardDescription(value.substr(2), card, error)) { return false; }
            options.cards.emplace_back(static_cast<unsigned>(value[0] - '0'), std::move(card));
        } else {
            error = "usage: hx41-sim [--flash FILE] [--time SECONDS] [--paced] [--host-link tcp:PORT|pipe:OUT[,IN] | --trace]\n"
                    "               [--trace-live] [--trace-level MODULE:MAP]... [--usb-host-link tcp:PORT|pipe:OUT[,IN]]\n"
                    "               [--uart1|--uart2 pty|tcp:PORT|pipe:OUT[,IN]] [--uart1-flow] [--uart2-flow]\n"
                    "               [--do \"SECONDS ACTION ARGS\"]... [--do-from-stdin] [--scenario FILE] [--sim SLOT:CARD.json]...\n"
                    "               [--sdcard IMAGE] [--trx 127.X.Y.Z:PORT (with --paced)] [--speaker-wav FILE] [--mic-wav FILE]\n"
                    "               [--lcd-png FILE] [--nst-tester ARFCN:TN:ERRORS] [--memory]\n"
                    "actions: key INDEX|onoff down|up, gpio PIN high|low, adc CHANNEL MILLIVOLTS, end";
            return false;
        }
    }
    if (!options.trx.empty() && !options.paced) {
        error = "--trx needs --paced: a base station runs in real time";
        return false;
    }
    if (!options.trx.empty() && options.nstTester) {
        error = "--nst-tester and --trx: the module hears one radio world at a time";
        return false;
    }
    std::stable_sort(options.actions.begin(), options.actions.end(),
                     [](const Action& a, const Action& b) { return a.at < b.at; });
    if (options.cards.empty()) {
        SimCardDescription card;
        if (!ParseSimCardDescription(DefaultSimCardJson(), card, error)) { return false; }
        options.cards.emplace_back(0u, std::move(card));
    }
    return true;
}

// A module powers up because its user holds the power key, a charger is plugged or the clock's
// alarm calls. From a plain power-up the user holds the key as one does: until the module answers
// its keys (its key driver, opened, has taken the key's state at power-on in), noticed at the next
// glance, and a few seconds at most. The scenario's own key actions come on top.
constexpr Time kGlance = Milliseconds(100);
constexpr Time kLongestHold = Seconds(5);

class PowerKeyHand {
public:
    explicit PowerKeyHand(Chip& chip) : chip_(chip)
    {
        chip_.Model<KeypadModel>().PressOnOff(true);
        chip_.Events().After(kGlance, [this] { Glance(); });
    }
    // When the key was let go in the chip's time; 0 while held.
    Time ReleasedAt() const { return releasedAt_; }

private:
    void Glance()
    {
        KeypadModel& keypad = chip_.Model<KeypadModel>();
        if (!keypad.Listening() && chip_.Now() < kLongestHold) {
            chip_.Events().After(kGlance, [this] { Glance(); });
            return;
        }
        keypad.PressOnOff(false);
        releasedAt_ = chip_.Now();
    }

    Chip& chip_;
    Time releasedAt_ = 0;
};

Report RunModule(Board& board, Time duration, const std::vector<Action>& actions,
                 std::vector<std::pair<unsigned, SimCardDescription>>* cards, TrxLink* trx, const AudioFiles& audio,
                 const std::string& lcdPng, HostLink* usbHostLink, const OnAir& onAir, EndOfRunReader atEnd,
                 LiveActions* live)
{
    Report report;
    const Time start = board.clock;
    bool userPowersOn = board.resetCause == 0 && !board.chargerAttached;
    double batteryMv = kModuleBatteryMv;   // the module's battery outlives the chip's restarts
    // The air the module's receiver hears: the BTS's downlink of a transceiver link, a transmitter given.
    Air air;
    RxFrontEnd frontEnd(air);
    std::optional<std::size_t> cellOnAir;
    if (onAir.transmitter != nullptr) { (void)air.Add(*onAir.transmitter, onAir.link); }
    for (;;) {
        {
            // The downloader's work at each start: the application as the flash now holds it,
            // its data as loaded.
            const std::string application = LoadUserImage({Memory::Instance().FlashForModel(), kFlash.size});
            if (report.restarts == 0) { report.application = application; }
            // The world as the timed actions and those taken while the run went on make it.
            std::vector<Action> world;
            if (live != nullptr) {
                world = actions;
                world.insert(world.end(), live->Taken().begin(), live->Taken().end());
                std::stable_sort(world.begin(), world.end(), [](const Action& a, const Action& b) { return a.at < b.at; });
            }
            Chip chip(board);
            chip.Model<sim::BatteryModel>().SetBatteryMv(static_cast<std::uint32_t>(batteryMv));
            std::optional<PowerKeyHand> hand;
            std::optional<UsbMonitorBridge> usbHost;
            if (usbHostLink != nullptr) { usbHost.emplace(chip, *usbHostLink); }
            if (userPowersOn) { hand.emplace(chip); }
            ApplyActions(chip, live != nullptr ? world : actions, start);
            if (live != nullptr) { live->Watch(chip, board.clock - start); }
            if (!audio.micWav.empty() && !chip.Model<AifModel>().LoadMicrophoneWav(audio.micWav)) {
                chip.Fault("--mic-wav: not a 16-bit PCM WAV file: " + audio.micWav);
            }
            for (std::size_t i = 0; cards != nullptr && i < cards->size(); ++i) {
                chip.Model<sim::SimIfModel>().Insert((*cards)[i].first, (*cards)[i].second);
            }
            std::optional<sim::TrxUplinkSink> uplink;   // the module's bursts go up the link
            if (trx != nullptr) {
                trx->Attach(chip.Events(), board.clock);
                uplink.emplace(*trx, board.clock);
                chip.Model<sim::ModulatorModel>().SetSink(&*uplink);
                // The link's frames, in this chip's time, are the cell's at the module's antenna
                // (the epoch the next frame's start, which this chip's time reaches).
                AirLink onAir;
                onAir.fnAtEpoch = (trx->FrameNumber() + 1) % kHyperframe;
                onAir.epoch = trx->FrameStart(onAir.fnAtEpoch) - board.clock;
                if (cellOnAir) {
                    air.SetLink(*cellOnAir, onAir);
                } else {
                    cellOnAir = air.Add(*trx, onAir);
                }
                chip.Model<BcpuModel>().RfinDma().SetSampleSource(&frontEnd);
            }
            if (onAir.transmitter != nullptr) { chip.Model<BcpuModel>().RfinDma().SetSampleSource(&frontEnd); }
            if (onAir.receiver != nullptr && trx == nullptr) { chip.Model<sim::ModulatorModel>().SetSink(onAir.receiver); }
            report.last = chip.Run([] { boot_RomReset(); }, duration - report.elapsed);
            // A start stopped before its kernel was set up (a battery under the power-on level) left
            // the tables of the start before, whose stacks went with that chip: what was read when
            // it ended stands.
            if (atEnd != nullptr && chip.GetCpu().HasContexts()) { report.memory = atEnd(); }
            if (!lcdPng.empty()) {
                chip.Model<sim::GoudaModel>().SetPngPath(lcdPng);
                if (!chip.Model<sim::GoudaModel>().WritePng()) { std::fprintf(stderr, "hx41-sim: cannot write %s\n", lcdPng.c_str()); }
            }
            if (hand) {
                report.powerKeyHeld = hand->ReleasedAt() != 0 ? hand->ReleasedAt() : chip.Now();
                userPowersOn = false;
            }
            if (trx != nullptr) { trx->Detach(); }
            if (usbHost) {
                report.usbEnumerations += chip.Model<UsbHostModel>().Enumerations();
                report.usbDisconnects += chip.Model<UsbHostModel>().Disconnects();
            }
            for (std::size_t i = 0; cards != nullptr && i < cards->size(); ++i) {
                (*cards)[i].second = chip.Model<sim::SimIfModel>().Card((*cards)[i].first)->Description();
            }
            for (const DebugHostModel::Event& e : chip.Model<sim::DebugHostModel>().Events()) { report.events.push_back(e.word); }
            report.frames += chip.Model<sim::TcuModel>().Wraps();
            batteryMv = chip.Model<sim::BatteryModel>().BatteryMv();
            if (!audio.speakerWav.empty() && !chip.Model<AifModel>().WriteSpeakerWav(audio.speakerWav)) {
                report.speakerWavFailed = true;
            }
        }   // the chip goes: the board's clock takes its time
        // Switched off, the module's memories lose their power: the next power-on, by the alarm
        // or by another run in this process, finds nothing of this start in RAM.
        if (report.last.reason == StopReason::PowerOff) { Memory::Instance().ClearRam(); }
        report.elapsed = board.clock - start;
        if (report.elapsed >= duration || report.restarts == kMaxRestarts) { return report; }
        const bool alarmInTime = report.last.reason == StopReason::PowerOff &&
                                 RtcModel::AlarmDelay(board) < duration - report.elapsed;
        if (report.last.reason != StopReason::Reset && !alarmInTime) { return report; }
        if (alarmInTime) { (void)RtcModel::PowerOnByAlarm(board); }
        ++report.restarts;
    }
}

std::string Format(const Report& report)
{
    char line[160];
    // The reason whole: a fatal error's banner is longer than a line.
    std::string text = std::string("stopped: ") + ReasonName(report.last.reason) +
                       (report.last.message.empty() ? "" : ": ") + report.last.message + "\n";
    std::snprintf(line, sizeof line, "simulated time: %.6f s, restarts: %u\n",
                  static_cast<double>(report.elapsed) / static_cast<double>(kUnitsPerSecond), report.restarts);
    text += line;
    text += report.application + "\n";
    text += "host events:";
    for (std::uint32_t word : report.events) {
        std::snprintf(line, sizeof line, " %08X", static_cast<unsigned>(word));
        text += line;
    }
    text += "\n";
    if (report.frames != 0) {
        std::snprintf(line, sizeof line, "frame interrupts: %llu\n", static_cast<unsigned long long>(report.frames));
        text += line;
    }
    return text;
}

}  // namespace sim::runner
