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

// The phasors of the top, middle and bottom bits of a phase.
struct PhasorTables {
    static constexpr unsigned kMiddleShift = 10;
    static constexpr unsigned kTopShift = 21;
    std::array<Cplx, 1u << (32 - kTopShift)> top;
    std::array<Cplx, 1u << (kTopShift - kMiddleShift)> middle;
    std::array<Cplx, 1u << kMiddleShift> bottom;
};

Cplx ExactPhasor(double turns)
{
    const double angle = 2 * std::numbers::pi * turns;
    return {std::cos(angle), std::sin(angle)};
}

PhasorTables BuildPhasorTables()
{
    PhasorTables t {};
    for (std::size_t i = 0; i < t.top.size(); ++i) { t.top[i] = ExactPhasor(std::ldexp(static_cast<double>(i), -11)); }
    for (std::size_t i = 0; i < t.middle.size(); ++i) { t.middle[i] = ExactPhasor(std::ldexp(static_cast<double>(i), -22)); }
    for (std::size_t i = 0; i < t.bottom.size(); ++i) { t.bottom[i] = ExactPhasor(std::ldexp(static_cast<double>(i), -32)); }
    return t;
}

const PhasorTables& PhasorTable()
{
    static const PhasorTables tables = BuildPhasorTables();
    return tables;
}

// The product of two unit phasors, without the checks for infinities that std::complex makes.
Cplx Turned(Cplx a, Cplx b) { return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()}; }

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
    const PhasorTables& t = PhasorTable();
    constexpr Phase kMiddleMask = (Phase{1} << (PhasorTables::kTopShift - PhasorTables::kMiddleShift)) - 1;
    constexpr Phase kBottomMask = (Phase{1} << PhasorTables::kMiddleShift) - 1;
    return Turned(Turned(t.top[phase >> PhasorTables::kTopShift], t.middle[(phase >> PhasorTables::kMiddleShift) & kMiddleMask]),
                  t.bottom[phase & kBottomMask]);
}

Cplx TurnPhasor(double turn)
{
    const double steps = std::ldexp(turn - std::floor(turn), 32);
    const double whole = std::floor(steps);
    // A turn just below a whole one may round up to it: 2^32 steps are the phase 0.
    const auto phase = static_cast<Phase>(static_cast<std::uint64_t>(whole));
    const double rest = 2 * std::numbers::pi * std::ldexp(steps - whole, -32);
    return Turned(Phasor(phase), {1.0, rest});
}

void PrepareTables()
{
    GmskTable();
    PhasorTable();
}

Cplx Derotation(Time t)
{
    constexpr Time kTurn = 4 * kSymbol;   // four symbols of -π/2
    const Time within = t % kTurn;
    return Phasor(static_cast<Phase>(0u - static_cast<Phase>((within << 32) / kTurn)));
}

}  // namespace sim::air
