// The single-precision Goertzel energy at one frequency and the detector's frequencies.
#pragma once

#include <array>
#include <cmath>
#include <numbers>
#include <span>

#include "cs_types.h"

namespace dtmf {

constexpr int kSampleRate = 8000;

// The recursion's coefficient 2 cos(2 pi f / fs), rounded once to single precision.
constexpr float Coefficient(double hz)
{
    return static_cast<float>(2.0 * std::cos(2.0 * std::numbers::pi * hz / kSampleRate));
}

template <size_t N>
constexpr std::array<float, N> Coefficients(const double (&hz)[N])
{
    std::array<float, N> c{};
    for (size_t i = 0; i < N; ++i) { c[i] = Coefficient(hz[i]); }
    return c;
}

// Rows 697-941 Hz, then columns 1209-1633 Hz; their second harmonics in the same order.
constexpr double kDtmfHz[8] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
constexpr double kSecondHarmonicHz[8] = {1394, 1540, 1704, 1882, 2418, 2672, 2954, 3266};
// Voiced speech whose pitch harmonics can pose as a key.
constexpr double kPitchHz[4] = {200, 250, 300, 350};
// The signalling tones 'E', 'F', 'G'; two references beside them; for each tone the frequency
// that must stay quiet under it.
constexpr double kToneHz[3] = {1400, 2300, 1900};
constexpr double kToneReferenceHz[2] = {2200, 2400};
constexpr double kToneCrossCheckHz[3] = {2800, 1150, 950};

constexpr auto dtmf_coeff = Coefficients(kDtmfHz);
constexpr auto second_harmonic_coeff = Coefficients(kSecondHarmonicHz);
constexpr auto pitch_coeff_est = Coefficients(kPitchHz);
constexpr auto tone_coeff = Coefficients(kToneHz);
constexpr auto tone_reference_coeff = Coefficients(kToneReferenceHz);
constexpr auto tone_cross_coeff = Coefficients(kToneCrossCheckHz);

// s(n) = c s(n-1) - s(n-2) + x(n) from rest over the block, then s1^2 + s2 (s2 - c s1) with s1 the
// last value and s2 the one before: the block's power at the frequency, whatever the tone's phase
// at the block's end (s1^2 + s1 (s1 - c s2) would swing with it, below zero, and lose keys). Every
// operation rounds to single precision, in this order: what the reference checks bit for bit.
float GoertzelEnergy(std::span<const INT16> x, float c);

}  // namespace dtmf
