// What happens to a burst between a transmitter and the module's antenna: paths of a multipath
// profile (static, or drawn anew for every burst), a carrier frequency offset, and additive
// noise. Random values come from counter-based generators keyed by what they belong to, so any
// instant renders the same whatever was rendered before it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/models/air_gmsk.h"
#include "sim/time.h"

namespace sim::air {

// Complex Gaussian of unit mean power (E|z|^2 = 1), the same for the same three keys.
Cplx ComplexGaussian(std::uint64_t seed, std::uint64_t a, std::uint64_t b);

// The noise on `arfcn` in absolute quarter bit `quarterBit`: every sample taken within one
// quarter bit sees the same value.
inline Cplx NoiseSample(std::uint64_t seed, std::uint32_t arfcn, std::uint64_t quarterBit)
{
    return ComplexGaussian(seed, arfcn, quarterBit);
}

struct PathTap {
    Time delay = 0;        // after the first path's arrival
    double gainDb = 0;     // mean power relative to the burst's level
    double phaseRad = 0;   // static profiles: the path's phase
};

struct ChannelProfile {
    std::vector<PathTap> taps {PathTap {}};   // one direct path unless told otherwise
    bool blockFading = false;                 // a Rayleigh draw per burst around each tap's power
};

// The complex gain of each path for one burst (out.size() == taps.size()): the fixed gains of a
// static profile, or with block fading a draw keyed by (seed, burstKey, path).
void PathGains(const ChannelProfile& profile, std::uint64_t seed, std::uint64_t burstKey, std::span<Cplx> out);

// e^(j 2π hz t), t in simulated time units.
Cplx FrequencyRotation(double hz, std::int64_t t);

// The signal of one burst through a channel, as a receiver sees it: the sum of its paths, each
// `gains[p]` times the burst delayed by taps[p].delay, turned by the frequency offset. `at` is
// measured from the burst's origin (the start of bit 0 as the first path delivers it);
// `absolute` is the instant's simulated time, which the frequency offset turns with.
Cplx ThroughChannel(const GmskBurst& burst, const ChannelProfile& profile, std::span<const Cplx> gains,
                    double frequencyHz, std::int64_t at, Time absolute);

// A burst rendered alone, for the signal-processing tests: derotated samples as the receiver
// delivers them, without quantisation. Sample k lies at firstSymbol + k / samplesPerSymbol
// symbols after the burst's origin, plus half a symbol, so that at `timing` 0 one sample per
// symbol falls on each bit's centre; a positive `timing` makes the burst arrive later.
struct BurstChannel {
    double amplitude = 1000;            // of a unit-gain path, in sample units
    std::int64_t timing = 0;            // simulated time units
    double frequencyHz = 0;
    ChannelProfile profile;
    std::optional<double> snrDb;        // per-sample signal (unit-gain path) to noise; none: no noise
    std::uint64_t seed = 1;
    std::uint64_t burstKey = 0;         // keys the fading draw and, with the seed, the noise
};
void RenderBurst(std::span<const std::uint8_t> bits, const BurstChannel& channel, unsigned samplesPerSymbol,
                 int firstSymbol, std::span<Cplx> out);

}  // namespace sim::air
