// The simulator as a base station's transceiver: the far end of a BTS's TRX interface (clock
// indications, control commands, burst data over UDP), run on the simulator's own event queue.
//
// The BTS sends the downlink bursts of every timeslot a few frames ahead; the link keeps them by
// frame and timeslot and offers them to the air as a transmitter. For every timeslot of every
// frame it answers with an uplink PDU: the module's burst where one was placed there, an
// indication that nothing was received otherwise. Simulated time is held back to the wall clock
// at every frame (a real BTS runs in real time), and while the BTS's clock runs the link records
// how far it lagged; before, a slow stretch moves the wall clock's tie instead.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/event_queue.h"
#include "sim/models/air_model.h"
#include "sim/models/rf_samples.h"
#include "sim/time.h"

namespace sim {

// A TDMA frame: 8 timeslots of 156.25 bits (the air's frame, timeslot and hyperframe).
constexpr Time kTdmaFrame = kFrame;

// The three UDP channels of the interface, in port order from the base port.
enum class TrxChannel : std::uint8_t { Clock, Control, Data };

// Where the link's datagrams go and come from. Receive never blocks: false when nothing waits.
class TrxSockets {
public:
    virtual ~TrxSockets() = default;
    virtual bool Receive(TrxChannel channel, std::span<std::uint8_t> buffer, std::size_t& length) = 0;
    virtual void Send(TrxChannel channel, std::span<const std::uint8_t> datagram) = 0;
};

// The sockets of a transceiver at ADDRESS:BASE (clock), BASE+1 (control), BASE+2 (data), each
// talking to the BTS at BASE+100.. on the same address. Only loopback addresses (127.0.0.0/8)
// are accepted: the link is a test peer, never reachable from outside. Null with a message when
// `where` ("ADDRESS:BASE") is malformed, outside loopback, or a port is taken.
std::unique_ptr<TrxSockets> OpenUdpTrxSockets(const std::string& where, std::string& error);

// What the host did to the simulator's thread so far: page faults taken, times the scheduler
// gave its core to another task, and the processor time the thread had (user and system). A slow
// frame's wall time beyond that processor time was the host's: a late wake-up, or the machine
// under it taking the processor away, which the guest's scheduler does not always see.
struct HostCounters {
    std::uint64_t pageFaults = 0;
    std::uint64_t preemptions = 0;
    std::uint64_t processorUs = 0;
};

// The wall clock that simulated time is held back to; tests give their own.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::int64_t NowNs() = 0;
    virtual void SleepUntilNs(std::int64_t ns) = 0;
    virtual HostCounters Counters() { return {}; }
};
WallClock& SystemWallClock();

// One burst the module sent, as the link's uplink takes it.
struct UplinkBurst {
    std::array<std::uint8_t, AirBurst::kBits> bits{};   // 0 or 1 per bit
    std::int32_t powerCentiDbm = 3300;   // emitted at the module's antenna
    // How far from the slot's nominal start (as the module's view of the downlink places it)
    // the burst was sent, in simulated time units; the link adds the round trip to the cell.
    std::int64_t timingOffset = 0;
    bool access = false;                 // an access burst (8-bit RACH) rather than a normal one
};

struct TrxLinkConfig {
    std::int32_t nominalPowerDbm = 23;   // answered to NOMTXPOWER
    std::int32_t pathLossCentiDb = 6000; // between the cell's antenna and the module's
    std::uint32_t distanceMetres = 0;    // the module's distance from the cell
    std::int16_t carrierToInterferenceCentiBel = 300;   // reported with a received burst
};

// Counters over a run, printed at its end.
struct TrxLinkStats {
    static constexpr unsigned kLagBuckets = 6;   // < 0.25, 0.5, 1, 2, 4 frames, and beyond
    std::uint64_t frames = 0;               // air frames run while the clock was on
    std::uint64_t downlinkBursts = 0;
    std::array<std::uint64_t, 8> downlinkPerTimeslot{};
    std::uint64_t lateBursts = 0;           // downlink bursts whose frame had begun on arrival
    std::uint64_t lateTs0Bursts = 0;
    std::uint64_t framesWithoutTs0 = 0;     // after the first downlink burst
    std::uint64_t incompleteFrames = 0;     // fewer than 8 downlink bursts, after the first
    std::uint64_t uplinkBursts = 0;
    std::uint64_t uplinkNope = 0;
    std::uint64_t clockIndications = 0;
    std::uint64_t commands = 0;
    std::uint64_t powerOns = 0;
    std::uint64_t badDatagrams = 0;         // malformed, ignored
    double maxLagFrames = 0;                // over the frames while the clock was on
    double maxSettledLagFrames = 0;         // the same after the clock's first 2 s
    // The most of a lag after the first 2 s that the simulator's own work made: what its frames
    // took of the processor beyond a frame each, since the link was last on time. The rest of a
    // lag is the host's (late wake-ups, the processor taken away).
    double maxSettledOwnLagFrames = 0;
    std::array<std::uint64_t, kLagBuckets> lagHistogram{};
    // The seconds of the clock (from its start) in which a frame after the first 2 s lagged 2
    // frames or more, the first few: where a run's lag came from.
    static constexpr unsigned kLaggingSecondsKept = 16;
    std::array<std::uint32_t, kLaggingSecondsKept> laggingSeconds{};
    unsigned laggingSecondsCount = 0;
    // The same for the seconds in which a TS0 burst came late: a BTS whose timer fell behind the
    // link's frames, or a link that ran ahead of it.
    std::array<std::uint32_t, kLaggingSecondsKept> lateTs0Seconds{};
    unsigned lateTs0SecondsCount = 0;
    // The same for the seconds in which a frame went without its TS0 burst, and the link's own
    // lag that could have caused it: the highest of its lag at such a frame and at the clock
    // indication the BTS's timer then rested on. A BTS sends its bursts several frames ahead of
    // that timer, so a gap at a lag well under that advance is the BTS's, not the link's.
    std::array<std::uint32_t, kLaggingSecondsKept> framesWithoutTs0Seconds{};
    unsigned framesWithoutTs0SecondsCount = 0;
    double maxLagAtFramesWithoutTs0 = 0;
    // The frames after the first 2 s that took the host longest, longest first, with what the
    // host did meanwhile: what a lag spike was made of.
    struct SlowFrame {
        std::uint32_t clockMs = 0;     // the frame's start, from the clock's start
        std::uint32_t hostUs = 0;      // host time from its due start to the next frame's
        std::uint32_t wokeLateUs = 0;  // the part of it before the host woke the simulator
        std::uint32_t processorUs = 0; // the processor time the simulator's thread had in it
        std::uint32_t pageFaults = 0;
        std::uint32_t preemptions = 0;
    };
    static constexpr unsigned kSlowFramesKept = 5;
    std::array<SlowFrame, kSlowFramesKept> slowestFrames{};
};
std::string FormatTrxLinkStats(const TrxLinkStats& stats);

class TrxLink final : public AirTransmitter {
public:
    TrxLink(std::unique_ptr<TrxSockets> sockets, const TrxLinkConfig& config, WallClock& wall = SystemWallClock());
    ~TrxLink();
    TrxLink(const TrxLink&) = delete;
    TrxLink& operator=(const TrxLink&) = delete;

    // Runs the link's frames on `events`, whose time 0 is `boardOffset` of the link's own
    // time line (a chip restarted on the same board carries on the same frames). The first
    // attach ties the link's time to the wall clock.
    void Attach(EventQueue& events, Time boardOffset = 0);
    void Detach();

    // The transceiver's frame number now, and the board time at which frame `fn` begins (taken
    // as the nearest such frame, ahead or behind).
    std::uint32_t FrameNumber() const { return fn_; }
    Time FrameStart(std::uint32_t fn) const;
    bool PoweredOn() const { return powered_; }
    std::uint32_t UplinkArfcn() const { return rxArfcn_; }
    std::uint32_t DownlinkArfcn() const { return txArfcn_; }

    // A burst the module sends in timeslot `tn` of frame `fn`; false when that frame's uplink
    // has already gone to the BTS or lies too far ahead to keep.
    [[nodiscard]] bool PlaceUplink(std::uint32_t fn, unsigned tn, const UplinkBurst& burst);

    // AirTransmitter: the BTS's burst for that frame and timeslot at the module's antenna.
    bool Burst(std::uint32_t arfcn, std::uint32_t fn, unsigned tn, AirBurst& out) override;

    void SetDistance(std::uint32_t metres) { config_.distanceMetres = metres; }
    void SetPathLoss(std::int32_t centiDb) { config_.pathLossCentiDb = centiDb; }
    const TrxLinkStats& Stats() const { return stats_; }

    // One frame's work, as the event queue runs it (public for tests that step the link).
    void RunFrame();

private:
    static constexpr unsigned kKeptFrames = 32;   // uplink kept this far ahead
    // The downlink is kept much further ahead: while the chip runs slower than the wall clock
    // (an FCCH search under emulation) the BTS's frames run ahead of the link's, and the bursts
    // it sends then are aired when simulated time reaches them (2.4 s of lag).
    static constexpr unsigned kKeptDownlinkFrames = 512;
    static_assert(kHyperframe % kKeptDownlinkFrames == 0 && kHyperframe % kKeptFrames == 0);
    static constexpr unsigned kDrainBound = 64;   // datagrams taken per channel per frame

    struct DownSlot {
        std::uint32_t fn = ~0u;
        std::uint8_t attenuation = 0;
        std::array<std::uint8_t, AirBurst::kBits> bits{};
    };
    struct UpSlot {
        std::uint32_t fn = ~0u;
        UplinkBurst burst;
    };

    void Drain();
    void PowerOff();
    void HandleControl(std::span<const std::uint8_t> datagram);
    void HandleData(std::span<const std::uint8_t> datagram);
    void Pace();
    // The frame just over took the host hostNs from its due time (or later start), the first
    // wokeLateNs of it before the host woke the simulator.
    void NoteSlowFrame(std::int64_t hostNs, std::int64_t wokeLateNs, double lag);
    // Keeps the clock's current second (from its start) in `seconds` unless it is the last kept.
    void NoteSecond(std::array<std::uint32_t, TrxLinkStats::kLaggingSecondsKept>& seconds, unsigned& count) const;
    void SendUplink(std::uint32_t fn);
    void SendClock();
    void CheckDownlink(std::uint32_t fn);
    void ScheduleNext();
    std::int32_t FramesAhead(std::uint32_t fn) const;   // fn - fn_, in (-hyperframe/2, hyperframe/2]

    std::unique_ptr<TrxSockets> sockets_;
    TrxLinkConfig config_;
    WallClock& wall_;
    EventQueue* events_ = nullptr;
    EventQueue::Handle frameEvent_ = EventQueue::kNone;
    Time boardOffset_ = 0;
    Time currentStart_ = 0;        // board time at which frame fn_ began
    bool wallTied_ = false;
    std::int64_t wallStartNs_ = 0; // wall time of board time `boardStart_`
    Time boardStart_ = 0;

    std::uint32_t fn_ = 0;         // the frame the link is in
    bool powered_ = false;
    std::uint32_t framesSinceClock_ = 0;
    std::int64_t wallNowNs_ = 0;       // the wall clock as the frame's pacing read it
    std::int64_t frameWokeLateNs_ = 0; // how much later than its due time the host woke the last frame
    HostCounters frameCounters_;       // the host's counters then
    std::int64_t ownLagNs_ = 0;        // the simulator's own part of the current lag
    std::int64_t clockSentNs_ = 0;     // the wall clock at the last clock indication
    bool onTime_ = true;               // the frame began less than a quarter frame late
    bool clockSentLate_ = false;       // the last clock indication went out while the link lagged
    double lagFrames_ = 0;             // the link's lag at the current frame
    double clockLagFrames_ = 0;        // ... and at the last clock indication
    std::uint32_t framesSincePowerOn_ = 0;
    bool downlinkSeen_ = false;
    std::uint32_t firstDownlinkFn_ = 0;
    std::uint32_t rxArfcn_ = 0, txArfcn_ = 0;
    std::int32_t attenuationDb_ = 0;   // SETPOWER / ADJPOWER
    std::uint32_t tsc_ = 0;            // the cell's training sequence, reported with normal bursts
    std::vector<std::array<DownSlot, 8>> down_;   // kKeptDownlinkFrames frames
    std::array<std::array<UpSlot, 8>, kKeptFrames> up_{};
    TrxLinkStats stats_;
};

}  // namespace sim
