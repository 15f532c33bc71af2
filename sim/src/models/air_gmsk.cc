/*
 * Computes GMSK bursts as complex samples at arbitrary instants. The constructor turns bits into
 * symbols of +1 or -1 and keeps running phase sums; At looks up the phase for an instant, turns it
 * into a phasor and applies the power ramp. Phases are 32-bit fractions of a turn that wrap by
 * themselves, so no step needs to reduce an angle. The phasor functions serve other rotations too.
 */
#include "sim/models/air_gmsk.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "air_tables.h"

namespace sim::air {

namespace {

// Floor division for the signed offsets of instants before the origin.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The product of two unit phasors, without the checks for infinities that std::complex makes.
Cplx Turned(Cplx a, Cplx b) { return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()}; }

}  // namespace

const GmskPhaseTable& GmskTable() { return kGmskTable; }

// Differential coding: a symbol is +1 when its bit equals the one before and -1 when it differs,
// with ones assumed around the burst. Bits 1, 0, 0, 1 give +1, -1, +1, -1.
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
        // passed_[i] is the phase turned by all symbols before index i, a quarter turn each way.
        // Minus one wraps to the right phase in unsigned arithmetic.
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
    // Rounding down keeps s from going negative: an instant just before 0 is the last step of
    // symbol -1.
    const std::int64_t step = FloorDiv(at, static_cast<std::int64_t>(kPhaseStep));
    const std::int64_t n = FloorDiv(step, kStepsPerSymbol);
    const auto s = static_cast<std::size_t>(step - n * kStepsPerSymbol);
    // Symbols before n - 2 have turned the phase in full.
    const std::int64_t full = std::clamp<std::int64_t>(n - 2 + kLead, 0, static_cast<std::int64_t>(passed_.size()) - 1);
    Phase phase = passed_[static_cast<std::size_t>(full)];
    const GmskPhaseTable& table = GmskTable();
    // The symbols from n - 2 on are still turning; the table gives how far each has got at step s.
    for (unsigned j = 0; j < kPartialBits; ++j) {
        phase += static_cast<Phase>(Symbol(n + j - 2) * table[j][s]);
    }
    return phase;
}

Cplx GmskBurst::At(std::int64_t at) const
{
    if (at < Begin() || at >= End()) { return {0, 0}; }
    // The nearer end sets the ramp: 0 at the edge, 0.5 halfway, 1 from kRamp inwards.
    const std::int64_t fromEdge = std::min(at - Begin(), End() - at);
    const double envelope = fromEdge >= kRamp ? 1.0
                                              : 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(fromEdge) / static_cast<double>(kRamp));
    return envelope * Phasor(PhaseAt(at));
}

void GmskModulate(std::span<const std::uint8_t> bits, unsigned samplesPerSymbol, int firstSymbol, std::span<Cplx> out)
{
    const GmskBurst burst(bits);
    const auto perSample = static_cast<std::int64_t>(kSymbol / samplesPerSymbol);
    // Sampling starts in the middle of firstSymbol: with -1 and two samples a symbol, the instants
    // are -kSymbol/2, 0, kSymbol/2.
    const std::int64_t first = firstSymbol * static_cast<std::int64_t>(kSymbol) + static_cast<std::int64_t>(kSymbol / 2);
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k] = burst.At(first + static_cast<std::int64_t>(k) * perSample);
    }
}

// Splits the phase into three bit fields and multiplies their table phasors, which adds the angles
// without a sine or cosine call.
Cplx Phasor(Phase phase)
{
    const PhasorTables& t = kPhasorTables;
    constexpr Phase kMiddleMask = (Phase{1} << (PhasorTables::kTopShift - PhasorTables::kMiddleShift)) - 1;
    constexpr Phase kBottomMask = (Phase{1} << PhasorTables::kMiddleShift) - 1;
    return Turned(Turned(t.top[phase >> PhasorTables::kTopShift], t.middle[(phase >> PhasorTables::kMiddleShift) & kMiddleMask]),
                  t.bottom[phase & kBottomMask]);
}

Cplx TurnPhasor(double turn)
{
    // Only the fraction of the turn counts, and floor makes it positive: -0.25 becomes 0.75.
    const double steps = std::ldexp(turn - std::floor(turn), 32);
    const double whole = std::floor(steps);
    // A turn just below a whole one may round up to it: 2^32 steps are the phase 0.
    const auto phase = static_cast<Phase>(static_cast<std::uint64_t>(whole));
    // What is left is under one step of 2^-32 turn, so small that 1 + i·rest equals its phasor in
    // double precision.
    const double rest = 2 * std::numbers::pi * std::ldexp(steps - whole, -32);
    return Turned(Phasor(phase), {1.0, rest});
}

// Turns back a quarter turn per symbol, which holds a run of +1 symbols still: t = kSymbol gives a
// phase of -2^30.
Cplx Derotation(Time t)
{
    constexpr Time kTurn = 4 * kSymbol;   // four symbols of -π/2
    const Time within = t % kTurn;
    return Phasor(static_cast<Phase>(0u - static_cast<Phase>((within << 32) / kTurn)));
}

}  // namespace sim::air
