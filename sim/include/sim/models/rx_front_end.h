// The module's receiver from the antenna to the RF-input DMA: the field the air renders, mixed
// down by the synthesiser as the transceiver was tuned for the capture (channel, crystal error,
// trim, digital AFC, frequency-offset word), amplified by the analog step and the digital gain
// behind the board's front-end loss, sampled at the end of each symbol's period (where a bit's
// GMSK pulse peaks, so that a burst on time reads on time), derotated by -π/2 per symbol of
// absolute time, with the DC the chain adds less what the transceiver's DC words take away,
// rounded and saturated to 16 bits, I and Q exchanged when the RF interface says so.
#pragma once

#include <cstdint>

#include "sim/models/air_model.h"
#include "sim/models/rf_samples.h"
#include "sim/models/xcv_model.h"

namespace sim {

class RxFrontEnd final : public RfSampleSource {
public:
    // Flaws of this module's receive chain.
    struct Flaws {
        double crystalPpm = 0;     // the reference runs fast by this much: every synthesiser tunes high
        double dcI = 0, dcQ = 0;   // DC added after derotation, in sample units, before compensation
    };

    // The level constant: a carrier of P dBm gives a mean sample power |I + jQ|^2 of
    // P + gain + kLevelConstantDb dB (in squared sample units), gain being GainDb().
    //
    // Layer 1 reads a level (positive, the negated dBm) as gain + Adc2dBmGain - power, where
    // power is the BCPU's 10 log10 of the mean sample energy and gain is what the transceiver
    // driver returned for the window: the analog step's gain plus the digital gain less the
    // board's loss, from the calibration defaults. With this front end's gain equal to that
    // sum, the level is gain + Adc2dBmGain - (P + gain + kLevelConstantDb); it equals -P when
    // the constant equals Adc2dBmGain, which the physical layer takes from the transceiver's
    // DigRF parameters: 50 dB.
    static constexpr double kLevelConstantDb = 50;

    explicit RxFrontEnd(Air& air) : air_(air) {}

    Flaws& Settings() { return flaws_; }
    void SetIqSwap(bool swap) override { swapIq_ = swap; }
    void Capture(const XcvModel::Window& tuning, Time captureStart, std::uint32_t firstSymbol,
                 unsigned samplesPerSymbol, std::span<RfSample> out) override;

    // The downlink carrier of a channel, Hz.
    static double DownlinkHz(std::uint32_t arfcn, std::uint32_t band);
    // Antenna to samples without the level constant: analog step and digital gain less the
    // board's loss.
    static double GainDb(const XcvModel::Window& tuning);
    // How far above the channel's carrier the synthesiser sits for this tuning, Hz.
    double SynthesiserErrorHz(const XcvModel::Window& tuning) const;

private:
    Air& air_;
    Flaws flaws_;
    bool swapIq_ = false;
};

}  // namespace sim
