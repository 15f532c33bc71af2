// The air around the module: every transmitter's carriers at absolute simulated time, each through
// its own link (frame timing, propagation delay, carrier offset, multipath), plus the noise on
// each channel. What it renders is the field at the antenna, in square-root milliwatts: |s|^2 is
// the power in mW, so a burst sent at -60 dBm has |s| = 10^(-60/20) on a unit-gain path.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "sim/models/air_channel.h"
#include "sim/models/rf_samples.h"
#include "sim/time.h"

namespace sim {

constexpr std::uint32_t kHyperframe = 2715648;   // frame numbers run modulo 26 x 51 x 2048
constexpr Time kTimeslot = QuarterBits(625);
constexpr Time kFrame = QuarterBits(5000);

// How one transmitter reaches the module.
struct AirLink {
    Time epoch = 0;                    // when the transmitter starts frame fnAtEpoch, as it sends
    std::uint32_t fnAtEpoch = 0;
    Time propagationDelay = 0;         // from the transmitter to the antenna
    double frequencyOffsetHz = 0;      // the transmitter's carrier error
    air::ChannelProfile profile;
};

// Where a transmitter's frame `fn` starts at the antenna (the occurrence nearest `near`), and
// which of its frames is in progress there at `t`.
Time FrameStartAtAntenna(const AirLink& link, std::uint32_t fn, Time near);
std::uint32_t FrameNumberAt(const AirLink& link, Time t);

class Air {
public:
    // The modulation's tables are compiled in (air_tables.h): the first burst costs a paced run
    // no time building them.
    explicit Air(std::uint64_t seed = 1) : seed_(seed) {}
    Air(const Air&) = delete;   // its recent bursts point into its own cache
    Air& operator=(const Air&) = delete;

    // Puts a transmitter on the air; it must outlive the air. Returns its index for SetLink().
    std::size_t Add(AirTransmitter& transmitter, const AirLink& link);
    // Changes a transmitter's link: every instant rendered from now on sees the new one.
    void SetLink(std::size_t index, const AirLink& link);
    const AirLink& Link(std::size_t index) const { return transmitters_.at(index).link; }
    // The noise power at the antenna within one channel, on every channel; none by default.
    void SetNoiseDbm(std::optional<double> dBm) { noiseDbm_ = dBm; }
    std::uint64_t Seed() const { return seed_; }

    // The field on `arfcn` at the absolute instant `t`.
    air::Cplx At(std::uint32_t arfcn, Time t);

private:
    struct Sent {
        bool present = false;
        double amplitude = 0;                // sqrt(mW) of the burst's level
        std::optional<air::GmskBurst> burst;
        std::vector<air::Cplx> gains;        // one per path
    };
    struct Transmitter {
        AirTransmitter* source;
        AirLink link;
        std::int64_t maxDelay;               // latest path after the first, units
    };
    const Sent& Burst(std::size_t index, std::uint32_t arfcn, std::int64_t slot);

    std::uint64_t seed_;
    std::optional<double> noiseDbm_;
    std::vector<Transmitter> transmitters_;
    // Bursts rendered lately, by (transmitter, channel, slot since the epoch); the oldest go first.
    using Key = std::tuple<std::size_t, std::uint32_t, std::int64_t>;
    std::map<Key, Sent> cache_;
    // The last two bursts asked for, by the slot's parity: every sample asks for the one or two
    // bursts under way, which the map would otherwise look up again each time. Cleared whenever
    // an entry leaves the map.
    struct Recent {
        Key key;
        const Sent* sent = nullptr;
    };
    std::array<Recent, 2> recent_ {};
};

}  // namespace sim
