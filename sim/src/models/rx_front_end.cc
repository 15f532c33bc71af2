#include "sim/models/rx_front_end.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

// The transceiver's analog gain per step, dB: GSM 850 and 900 share one set, DCS and PCS another.
constexpr double kAnalogLowDb[8] = {15, 24, 32, 44, 58, 68, 77, 88};
constexpr double kAnalogHighDb[8] = {15, 26, 35, 46, 60, 68, 77, 89};
// The board's front-end loss by band (850, 900, 1800, 1900), dB: what the calibration's default
// insertion losses say of every channel.
constexpr double kBoardLossDb[4] = {3, 3, 4, 5};

constexpr std::uint32_t kAfcCentre = 7168;
constexpr double kAfcHzPerStep[4] = {5.5, 6.0, 12.0, 13.0};       // per unit of the digital AFC
constexpr std::uint32_t kTrimCentre = 32;
constexpr double kTrimHzPerStep[4] = {1200, 1200, 2400, 2400};   // per step of the crystal trim
constexpr std::uint32_t kSdmMode = 0x14000;                      // the synthesiser's fine mode

// A bit's GMSK pulse (the main one of Laurent's decomposition) peaks at the end of the bit's
// period, where the BCPU's timing reference expects it: the converter samples each symbol at the
// end of its period, a symbol after its instant, so that a burst on time reads on time.
constexpr Time kSamplingLag = air::kSymbol;

std::int32_t SignExtend(std::uint32_t value, unsigned bits)
{
    const std::uint32_t sign = 1u << (bits - 1);
    return static_cast<std::int32_t>((value & ((sign << 1) - 1)) ^ sign) - static_cast<std::int32_t>(sign);
}

std::int16_t Saturate(double v)
{
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

}  // namespace

double RxFrontEnd::DownlinkHz(std::uint32_t arfcn, std::uint32_t band)
{
    const double n = arfcn;
    switch (band & 3u) {
    case 0: return 869.2e6 + 0.2e6 * (n - 128);
    case 2: return 1805.2e6 + 0.2e6 * (n - 512);
    case 3: return 1930.2e6 + 0.2e6 * (n - 512);
    default: return arfcn >= 955 ? 935e6 + 0.2e6 * (n - 1024) : 935e6 + 0.2e6 * n;
    }
}

double RxFrontEnd::GainDb(const XcvModel::Window& tuning)
{
    const std::uint32_t band = tuning.band & 3u;
    const double analog = (band >= 2 ? kAnalogHighDb : kAnalogLowDb)[tuning.analogStep & 7u];
    return analog + tuning.digitalDb - kBoardLossDb[band];
}

double RxFrontEnd::SynthesiserErrorHz(const XcvModel::Window& tuning) const
{
    const std::uint32_t band = tuning.band & 3u;
    // The frequency-offset word moves the synthesiser by F Hz as m x F x 1000 / K (m 2 on the
    // high bands, K 387 in the fine mode and 339 otherwise).
    const double m = band >= 2 ? 2 : 1;
    const double k = tuning.synthMode == kSdmMode ? 387 : 339;
    const double fof = SignExtend(tuning.fofWord, 16) * k / (1000 * m);
    const double afc = (static_cast<double>(tuning.afc) - kAfcCentre) * kAfcHzPerStep[band];
    const double trim = (static_cast<double>(tuning.cdac) - kTrimCentre) * kTrimHzPerStep[band];
    return flaws_.crystalPpm * 1e-6 * DownlinkHz(tuning.arfcn, band) + afc + trim + fof;
}

void RxFrontEnd::Capture(const XcvModel::Window& tuning, Time captureStart, std::uint32_t firstSymbol,
                         unsigned samplesPerSymbol, std::span<RfSample> out)
{
    const double scale = std::pow(10.0, (GainDb(tuning) + kLevelConstantDb) / 20);
    const double mixHz = -SynthesiserErrorHz(tuning);
    // The DC words hold 10-bit signed values, one sample unit each.
    const double dcI = flaws_.dcI - SignExtend(tuning.dcI, 10);
    const double dcQ = flaws_.dcQ - SignExtend(tuning.dcQ, 10);
    const unsigned sps = std::max(samplesPerSymbol, 1u);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const Time t = captureStart + kSamplingLag + (firstSymbol + k / sps) * air::kSymbol + (k % sps) * (air::kSymbol / sps);
        air::Cplx s = air_.At(tuning.arfcn, t) * scale * air::Derotation(t);
        if (mixHz != 0) { s *= air::FrequencyRotation(mixHz, static_cast<std::int64_t>(t)); }
        const std::int16_t i = Saturate(s.real() + dcI);
        const std::int16_t q = Saturate(s.imag() + dcQ);
        out[k] = swapIq_ ? PackSample(q, i) : PackSample(i, q);
    }
}

}  // namespace sim
