// The simulator's main job: a module booted from its flash file, from reset, for a simulated
// duration, in a world that may act on it at set times. A reset restarts the chip, as on a
// module, and so does the clock's alarm after a switch-off, until the time is used up or the
// chip stops otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scenario.h"
#include "sim/chip.h"
#include "sim/models/air_model.h"
#include "sim/models/sim_card.h"
#include "sim/trx_link.h"

namespace sim::runner {

struct AudioFiles {
    std::string speakerWav;
    std::string micWav;
};

struct Options {
    std::string flash = "flash.bin";
    Time duration = Seconds(1);
    bool paced = false;
    std::string hostLink;    // the debug-host UART's far end: tcp:PORT or pipe:OUT[,IN]; none when empty
    bool trace = false;      // act as the trace reader in-process and print the target's records
    // --trace-live (implies --trace): each record printed as it comes, line-buffered, instead of
    // all at the end. Its reader must keep reading: a full pipe holds the paced chip.
    bool traceLive = false;
    // With --trace, the levels the reader turns on at the start (--trace-level MODULE:MAP, MAP a
    // bit map of levels 0-15), as the PC tool's level settings do.
    std::vector<std::pair<std::uint8_t, std::uint16_t>> traceLevels;
    // A PC tool on the USB host monitor (--usb-host-link tcp:PORT or pipe:OUT[,IN]): a PC is
    // plugged into the USB port and its monitor's bulk pair bridged to the peer; none when empty.
    std::string usbHostLink;
    // The general UARTs' far ends (--uart1, --uart2): pty, tcp:PORT or pipe:OUT[,IN]; none when
    // empty. With --uartN-flow the peer sends only while the module's RTS is up.
    struct Uart {
        std::string where;
        bool rtsCts = false;
    } uarts[2];
    std::vector<Action> actions;   // --do and --scenario: the world's timed actions
    // --do-from-stdin: actions also come on standard input while the run goes on, one
    // "ACTION ARGS" a line, each taken when it is read (LiveActions).
    bool liveActions = false;
    // The cards in the SIM slots (--sim SLOT:FILE): the default test card in slot 0 unless given.
    std::vector<std::pair<unsigned, SimCardDescription>> cards;
    // The memory card's image (--sdcard FILE): SDHC above 2 GB, an SD card of version 2 below;
    // the slot is empty when none is given.
    std::string sdcard;
    // The transceiver end of a BTS's TRX link (--trx ADDRESS:PORT, loopback only; needs --paced):
    // the module's radio talks to a base station in software over UDP.
    std::string trx;
    // The audio interface's far ends (--speaker-wav, --mic-wav): the WAV file the speaker's
    // samples are written to at the end, and the one the microphone plays (silence by default).
    AudioFiles audio;
    // Where the LCD panel's frame is written as PNG at the end of the run (--lcd-png FILE).
    std::string lcdPng;
    // A radio test set for the calibration tool's non-signalling test (--nst-tester
    // ARFCN:TN:ERRORS): its BCCH carrier on ARFCN (GSM 850, 900 or DCS 1800) and a TCH/FS on
    // timeslot TN (1-7) whose frames carry PRBS15 with ERRORS bits (0-260) inverted in each; it
    // hears the module's uplink. Not with --trx: the module has one radio world.
    struct NstTester {
        std::uint32_t arfcn = 0;
        std::uint32_t band = 1;   // 0 GSM 850, 1 GSM 900, 2 DCS 1800
        unsigned tn = 0;
        unsigned errors = 0;
    };
    std::optional<NstTester> nstTester;
    // --memory: the firmware's heap, pool and stack figures, read from its kernel's records when
    // the run ends, are printed after the report.
    bool memory = false;
};

// A transmitter on the air around each chip the board powers (a test set, a scripted cell), its
// link's epoch in each chip's own time.
struct OnAir {
    AirTransmitter* transmitter = nullptr;
    AirLink link;
    BurstSink* receiver = nullptr;   // hears the module's bursts, unless a transceiver link takes them
};

// False with a message on a bad command line.
[[nodiscard]] bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

struct Report {
    RunResult last;                       // why the last run stopped
    Time elapsed = 0;                     // simulated time over all runs
    unsigned restarts = 0;
    std::vector<std::uint32_t> events;    // host event words, in order, over all runs
    std::uint64_t frames = 0;             // frame interrupts (TCU wraps)
    std::string application;              // what the loader did with the flash's user area
    Time powerKeyHeld = 0;                // how long the user held the power key at power-up
    bool speakerWavFailed = false;        // the speaker's file could not be written
    std::string memory;                   // what the end-of-run reader made of the last chip's memory
    // With a PC on the USB port: its enumerations of the module and the times it saw the module
    // leave, over all runs.
    unsigned usbEnumerations = 0;
    unsigned usbDisconnects = 0;
};

// Read from the chip's memory when its run ends, while the chip still exists and nothing of the
// firmware runs (the simulator's reader of the kernel's records).
using EndOfRunReader = std::string (*)();

// Loads the user application the flash holds, as the downloader would, then runs the module on
// `board` from the boot ROM's reset entry; the flash is the memory's. A reset restarts it;
// switched off, it stays off unless its clock's alarm switches it on again.
// The cards keep their state (PIN counters, sequence number, files) across the module's restarts;
// a transceiver link runs its frames on every chip the board powers, one time line for all.
// The microphone file plays from its start on every chip; the speaker file holds what the last
// chip played. With `lcdPng`, the LCD panel's frame is written there as PNG when each chip's run
// ends. With `usbHostLink` a PC is plugged into each chip's USB port from power-up, its host
// monitor's bulk pair bridged to that link (hx41-trace --usb at its far end). With `onAir` its
// transmitter is on the air the module's receiver hears, and its receiver hears the module's.
// With `atEnd`, the report's memory holds what it read when the last chip whose kernel ran ended.
// With `live`, its actions are taken on every chip while it runs, and a chip powered later finds
// the world as they left it.
Report RunModule(Board& board, Time duration, const std::vector<Action>& actions = {},
                 std::vector<std::pair<unsigned, SimCardDescription>>* cards = nullptr, TrxLink* trx = nullptr,
                 const AudioFiles& audio = {}, const std::string& lcdPng = {}, HostLink* usbHostLink = nullptr,
                 const OnAir& onAir = {}, EndOfRunReader atEnd = nullptr, LiveActions* live = nullptr);
std::string Format(const Report& report);

}  // namespace sim::runner
