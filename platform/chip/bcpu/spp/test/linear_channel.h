// Received samples made by hand for the equaliser's tests: burst symbols (bit 0 -> +1,
// 1 -> -1, as after the receiver's derotation) through a 5-tap channel whose tap 2 is the main
// one, with a timing offset, a frequency offset, DC and Gaussian noise. The linear model the
// equaliser assumes, without the modulator's own pulse.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "spal_xcor.h"

namespace spp_test {

using Taps = std::array<std::complex<double>, 5>;

struct ChannelCase {
    Taps taps{0.0, 0.0, 1.0, 0.0, 0.0};
    double amplitude = 1000;
    double sigma = 0;           // noise per component, in sample units
    int delaySymbols = 0;       // the burst this many symbols late
    double fofHz = 0;
    std::complex<double> dc{0, 0};
};

// `capture` samples of which sample k holds tap t of burst symbol k - lead - delay + 2 - t
// (lead: symbols the capture opens before the burst); symbols outside the burst are random.
std::vector<SPP_COMPLEX_T> Receive(const std::vector<uint8_t>& burstBits, unsigned capture, unsigned lead,
                                   const ChannelCase& c, std::mt19937& rng);

// SNR per sample in dB of a case.
double SnrDb(const ChannelCase& c);

// A normal burst: random data (114 bits), the stealing flags and training sequence tsc.
struct NBurst {
    std::vector<uint8_t> bits;   // 148
    std::vector<uint8_t> data;   // 114
    uint8_t hl = 0, hu = 0;
};
NBurst RandomNBurst(unsigned tsc, std::mt19937& rng);

}  // namespace spp_test
