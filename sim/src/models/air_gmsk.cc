#include "sim/models/air_gmsk.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim::air {

namespace {

constexpr double kBt = 0.3;

// Floor division for the signed offsets of instants before the origin.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

double Cdf(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }
double Pdf(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2 * std::numbers::pi); }

GmskPhaseTable BuildTable()
{
    GmskPhaseTable t {};
    for (unsigned j = 0; j < kPartialBits; ++j) {
        for (unsigned s = 0; s < kStepsPerSymbol; ++s) {
            // Bit n + j - 2 has its centre at n + j - 1.5: the instant lies 1.5 - j + s/256 past it.
            const double since = 1.5 - static_cast<double>(j) + static_cast<double>(s) / kStepsPerSymbol;
            t[j][s] = static_cast<std::int32_t>(std::lround(GmskPulseIntegral(since) * static_cast<double>(kQuarterTurn)));
        }
    }
    return t;
}

}  // namespace

double GmskPulseIntegral(double t)
{
    // The rectangular bit convolved with a Gaussian of standard deviation sigma symbols; its
    // integral uses that of the normal distribution's CDF, x Cdf(x) + Pdf(x).
    const double sigma = std::sqrt(std::numbers::ln2) / (2 * std::numbers::pi * kBt);
    const auto f = [](double x) { return x * Cdf(x) + Pdf(x); };
    return sigma * (f((t + 0.5) / sigma) - f((t - 0.5) / sigma));
}

const GmskPhaseTable& GmskTable()
{
    static const GmskPhaseTable table = BuildTable();
    return table;
}

GmskBurst::GmskBurst(std::span<const std::uint8_t> bits) : bits_(bits.size())
{
    const std::size_t n = bits_ + 2 * kLead;
    symbols_.resize(n);
    passed_.resize(n + 1);
    std::uint8_t previous = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t k = static_cast<std::int64_t>(i) - kLead;
        const std::uint8_t d = (k >= 0 && k < static_cast<std::int64_t>(bits_)) ? (bits[static_cast<std::size_t>(k)] & 1u) : 1u;
        symbols_[i] = (k < 0 || d == previous) ? 1 : -1;
        previous = k < 0 ? 1 : d;
        passed_[i + 1] = passed_[i] + static_cast<Phase>(symbols_[i]) * kQuarterTurn;
    }
}

std::int32_t GmskBurst::Symbol(std::int64_t k) const
{
    const std::int64_t i = k + kLead;
    return (i < 0 || i >= static_cast<std::int64_t>(symbols_.size())) ? 1 : symbols_[static_cast<std::size_t>(i)];
}

Phase GmskBurst::PhaseAt(std::int64_t at) const
{
    const std::int64_t step = FloorDiv(at, static_cast<std::int64_t>(kPhaseStep));
    const std::int64_t n = FloorDiv(step, kStepsPerSymbol);
    const auto s = static_cast<std::size_t>(step - n * kStepsPerSymbol);
    // Symbols before n - 2 have turned the phase in full.
    const std::int64_t full = std::clamp<std::int64_t>(n - 2 + kLead, 0, static_cast<std::int64_t>(passed_.size()) - 1);
    Phase phase = passed_[static_cast<std::size_t>(full)];
    const GmskPhaseTable& table = GmskTable();
    for (unsigned j = 0; j < kPartialBits; ++j) {
        phase += static_cast<Phase>(Symbol(n + j - 2) * table[j][s]);
    }
    return phase;
}

Cplx GmskBurst::At(std::int64_t at) const
{
    if (at < Begin() || at >= End()) { return {0, 0}; }
    const std::int64_t fromEdge = std::min(at - Begin(), End() - at);
    const double envelope = fromEdge >= kRamp ? 1.0
                                              : 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(fromEdge) / static_cast<double>(kRamp));
    return envelope * Phasor(PhaseAt(at));
}

void GmskModulate(std::span<const std::uint8_t> bits, unsigned samplesPerSymbol, int firstSymbol, std::span<Cplx> out)
{
    const GmskBurst burst(bits);
    const auto perSample = static_cast<std::int64_t>(kSymbol / samplesPerSymbol);
    const std::int64_t first = firstSymbol * static_cast<std::int64_t>(kSymbol) + static_cast<std::int64_t>(kSymbol / 2);
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k] = burst.At(first + static_cast<std::int64_t>(k) * perSample);
    }
}

Cplx Phasor(Phase phase)
{
    const double angle = 2 * std::numbers::pi * static_cast<double>(phase) / 4294967296.0;
    return {std::cos(angle), std::sin(angle)};
}

Cplx Derotation(Time t)
{
    constexpr Time kTurn = 4 * kSymbol;   // four symbols of -π/2
    const Time within = t % kTurn;
    return Phasor(static_cast<Phase>(0u - static_cast<Phase>((within << 32) / kTurn)));
}

}  // namespace sim::air
