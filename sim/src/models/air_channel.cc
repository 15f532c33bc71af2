#include "sim/models/air_channel.h"

#include <cmath>

namespace sim::air {

namespace {

// SplitMix64's finaliser: a bijection that scatters every input bit over the output.
std::uint64_t Mix(std::uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A uniform value in (0, 1] from the top 53 bits.
double Uniform(std::uint64_t bits) { return static_cast<double>((bits >> 11) + 1) * 0x1.0p-53; }

constexpr std::uint64_t kFadingSalt = 0xFADE0000FADE0000ull;

// Instants before a burst's origin stay positive once moved by whole derotation turns.
constexpr std::int64_t kRenderOrigin = 4 * static_cast<std::int64_t>(kSymbol) * 4096;

}  // namespace

Cplx ComplexGaussian(std::uint64_t seed, std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t h = Mix(Mix(Mix(seed) ^ a) ^ b);
    // Box-Muller: -ln(u) is exponential with mean 1, so the magnitude squared has mean 1.
    const double radius = std::sqrt(-std::log(Uniform(h)));
    return radius * TurnPhasor(Uniform(Mix(h)));
}

void PathGains(const ChannelProfile& profile, std::uint64_t seed, std::uint64_t burstKey, std::span<Cplx> out)
{
    for (std::size_t p = 0; p < profile.taps.size() && p < out.size(); ++p) {
        const PathTap& tap = profile.taps[p];
        const double amplitude = std::pow(10.0, tap.gainDb / 20);
        out[p] = profile.blockFading ? amplitude * ComplexGaussian(seed ^ kFadingSalt, burstKey, p)
                                     : std::polar(amplitude, tap.phaseRad);
    }
}

Cplx FrequencyRotation(double hz, std::int64_t t)
{
    // Whole seconds turn whole cycles when hz is whole; keeping only the remainder keeps the
    // product small enough for double precision over hours of simulated time.
    const std::int64_t second = static_cast<std::int64_t>(kUnitsPerSecond);
    const std::int64_t within = t % second;
    const double cycles = hz * static_cast<double>(t / second) + hz * static_cast<double>(within) / static_cast<double>(second);
    return TurnPhasor(cycles);
}

Cplx ThroughChannel(const GmskBurst& burst, const ChannelProfile& profile, std::span<const Cplx> gains,
                    double frequencyHz, std::int64_t at, Time absolute)
{
    Cplx sum {0, 0};
    for (std::size_t p = 0; p < profile.taps.size() && p < gains.size(); ++p) {
        sum += gains[p] * burst.At(at - static_cast<std::int64_t>(profile.taps[p].delay));
    }
    if (frequencyHz != 0) { sum *= FrequencyRotation(frequencyHz, static_cast<std::int64_t>(absolute)); }
    return sum;
}

void RenderBurst(std::span<const std::uint8_t> bits, const BurstChannel& channel, unsigned samplesPerSymbol,
                 int firstSymbol, std::span<Cplx> out)
{
    const GmskBurst burst(bits);
    std::vector<Cplx> gains(channel.profile.taps.size());
    PathGains(channel.profile, channel.seed, channel.burstKey, gains);
    const double noiseAmplitude = channel.snrDb ? channel.amplitude * std::pow(10.0, -*channel.snrDb / 20) : 0.0;
    const auto perSample = static_cast<std::int64_t>(kSymbol / samplesPerSymbol);
    const std::int64_t first = firstSymbol * static_cast<std::int64_t>(kSymbol) + static_cast<std::int64_t>(kSymbol / 2);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::int64_t instant = first + static_cast<std::int64_t>(k) * perSample;
        const auto absolute = static_cast<Time>(kRenderOrigin + instant);
        Cplx s = channel.amplitude * ThroughChannel(burst, channel.profile, gains, channel.frequencyHz,
                                                    instant - channel.timing, absolute);
        if (noiseAmplitude != 0) {
            s += noiseAmplitude * ComplexGaussian(channel.seed, channel.burstKey, absolute / kQuarterBit);
        }
        out[k] = s * Derotation(absolute);
    }
}

}  // namespace sim::air
