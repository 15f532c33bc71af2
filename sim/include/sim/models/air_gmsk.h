// GMSK with BT 0.3 (TS 45.004), the modulation of every burst the air carries.
//
// The phase is analytic: each bit adds ±π/2 through the integral of its Gaussian-filtered
// frequency pulse, so the phase at any instant is the sum of the bits fully passed plus the
// partial contributions of the five bits around it. Those contributions come from integer tables
// (2^32 per turn, 256 steps per symbol) generated once; a test checks them against a
// double-precision integration of the pulse.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/time.h"

namespace sim::air {

using Cplx = std::complex<double>;
using Phase = std::uint32_t;   // 2^32 per turn; wraps

constexpr Time kSymbol = 4 * kQuarterBit;               // one bit period, 48/13 us
constexpr unsigned kStepsPerSymbol = 256;               // resolution of the phase tables
constexpr Time kPhaseStep = kSymbol / kStepsPerSymbol;  // 96 units
static_assert(kPhaseStep * kStepsPerSymbol == kSymbol);
constexpr unsigned kPartialBits = 5;                    // bits whose pulse is under way at any instant
constexpr Phase kQuarterTurn = Phase{1} << 30;          // what one bit adds in full

// At step s (0..255) of symbol n, bit n + j - 2 (j = 0..4) has added table[j][s] of its π/2,
// in 2^30 units; bits before n - 2 have added all of it, bits after n + 2 nothing yet.
using GmskPhaseTable = std::array<std::array<std::int32_t, kStepsPerSymbol>, kPartialBits>;
const GmskPhaseTable& GmskTable();

// The fraction (0..1) of its π/2 that a bit's Gaussian pulse has added `t` symbols after the
// bit's centre: the double-precision function the tables are generated from.
double GmskPulseIntegral(double t);

// One burst on the air. Bit n occupies [n, n+1) symbols from the burst's origin (the start of
// bit 0). The bits are differentially encoded as TS 45.004 does (d(-1) = 1; a bit equal to its
// predecessor turns the phase by +π/2, the FCCH's all-zero burst is a tone at +67.7 kHz); bits
// outside the burst count as 1. The carrier stays on through half the guard period on either
// side (4.125 symbols), the last half symbol of it a raised-cosine ramp, so that the bursts of
// consecutive timeslots keep a carrier on the air as a base station's first carrier does.
class GmskBurst {
public:
    static constexpr std::int64_t kGuardHalf = static_cast<std::int64_t>(kSymbol) * 33 / 8;
    static constexpr std::int64_t kRamp = static_cast<std::int64_t>(kSymbol) / 2;

    explicit GmskBurst(std::span<const std::uint8_t> bits);

    // Phase at `at` units after the origin (rounded down to a table step).
    Phase PhaseAt(std::int64_t at) const;
    // Complex envelope, unit amplitude inside the burst and zero outside [Begin(), End()).
    Cplx At(std::int64_t at) const;
    static constexpr std::int64_t Begin() { return -kGuardHalf; }
    std::int64_t End() const { return static_cast<std::int64_t>(bits_) * static_cast<std::int64_t>(kSymbol) + kGuardHalf; }

private:
    static constexpr int kLead = 8;                  // symbols before bit 0 whose pulses matter
    std::int32_t Symbol(std::int64_t k) const;      // ±1 of bit k, +1 outside

    std::size_t bits_;
    std::vector<std::int8_t> symbols_;   // ±1 for bits -kLead .. bits_ + kLead
    std::vector<Phase> passed_;          // phase of all symbols from -kLead before index i
};

// The burst sampled at `samplesPerSymbol` (1 or 2) samples per symbol: sample k at
// `firstSymbol` + k / samplesPerSymbol symbols from the origin, plus half a symbol so that one
// sample per symbol falls on the bit centres. Unit amplitude, not derotated.
void GmskModulate(std::span<const std::uint8_t> bits, unsigned samplesPerSymbol, int firstSymbol,
                  std::span<Cplx> out);

// The unit phasor e^(j 2π phase / 2^32), from tables of the phase's three parts (11, 11 and 10
// bits) multiplied together: within a few units in the last place of cos and sin, and without
// their cost, which dominates the rendering where floating point is emulated.
Cplx Phasor(Phase phase);
// e^(j 2π turn) for any turn: the phasor of its nearest 2^-32 below, turned on by
// the small rest to first order (its square lies below double precision).
Cplx TurnPhasor(double turn);
// The receiver's derotation at absolute time t: -π/2 per symbol.
Cplx Derotation(Time t);

}  // namespace sim::air
