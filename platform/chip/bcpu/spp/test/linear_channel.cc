/*
 * Builds test bursts and passes them through a linear channel given by a ChannelCase. RandomNBurst
 * lays out the bits, Receive turns them into 16-bit samples, and SnrDb gives the ratio that the
 * case's taps, amplitude and noise imply. Randomness comes from the caller's generator, so the
 * seed and the order of calls decide the result.
 */
#include "linear_channel.h"

#include <algorithm>
#include <cmath>

#include "spp_burst.h"

namespace spp_test {

std::vector<SPP_COMPLEX_T> Receive(const std::vector<uint8_t>& burstBits, unsigned capture, unsigned lead,
                                   const ChannelCase& c, std::mt19937& rng)
{
    std::normal_distribution<double> noise(0.0, c.sigma > 0 ? c.sigma : 1.0);
    const int n = static_cast<int>(burstBits.size());
    // Drawn once per capture, so the taps that reach the same outside symbol see one value.
    std::vector<double> outside(capture + 16);
    for (double& s : outside) { s = (rng() & 1u) ? -1.0 : 1.0; }
    auto symbol = [&](int k) {
        if (k >= 0 && k < n) { return burstBits[k] ? -1.0 : 1.0; }
        return outside[(k + static_cast<int>(capture) + 8) % outside.size()];
    };
    std::vector<SPP_COMPLEX_T> out(capture);
    for (unsigned k = 0; k < capture; ++k) {
        std::complex<double> v = 0;
        for (int t = 0; t < 5; ++t) {
            // With lead 4 and no delay, sample 10 takes symbol 6 through tap 2, symbol 8 through
            // tap 0 and symbol 4 through tap 4.
            v += c.taps[t] * symbol(static_cast<int>(k) - static_cast<int>(lead) - c.delaySymbols + 2 - t);
        }
        v *= c.amplitude * std::polar(1.0, 2 * M_PI * c.fofHz * k / 270833.33);
        v += c.dc;
        if (c.sigma > 0) { v += std::complex<double>(noise(rng), noise(rng)); }
        out[k].i = static_cast<INT16>(std::lround(std::clamp(v.real(), -32768.0, 32767.0)));
        out[k].q = static_cast<INT16>(std::lround(std::clamp(v.imag(), -32768.0, 32767.0)));
    }
    return out;
}

double SnrDb(const ChannelCase& c)
{
    double e = 0;
    for (const auto& t : c.taps) { e += std::norm(t); }
    // Sigma is per component, so the noise power is twice its square: amplitude 1000, one unit tap
    // and sigma 100 give 50, or 17 dB.
    return 10 * std::log10(c.amplitude * c.amplitude * e / (2 * c.sigma * c.sigma));
}

NBurst RandomNBurst(unsigned tsc, std::mt19937& rng)
{
    NBurst b;
    b.data.resize(114);
    for (auto& d : b.data) { d = rng() & 1u; }
    b.hl = rng() & 1u;
    b.hu = rng() & 1u;
    b.bits.assign(148, 0);
    for (unsigned i = 0; i < 57; ++i) {
        b.bits[3 + i] = b.data[i];
        b.bits[88 + i] = b.data[57 + i];
    }
    b.bits[60] = b.hl;
    b.bits[87] = b.hu;
    for (unsigned i = 0; i < 26; ++i) { b.bits[61 + i] = (g_sppGsmTscNburst[tsc] >> i) & 1u; }
    return b;
}

}  // namespace spp_test
