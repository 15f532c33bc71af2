// The transmit modulator behind the RF interface. The BCPU loads its FIFO with a descriptor word
// per burst (bits 0-15 the length in bits less one, bit 16 8-PSK, bit 24 the last burst) and the
// burst's bits, 30 to a word. At the TCU's modulator start (event 13) the modulator sends what
// the FIFO holds: after its preamble, one burst per slot of the window, each at the power the
// PA gives for the slot's ramp value the transceiver was loaded with, and hands them to the
// burst sink. Sent words leave the FIFO.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/models/rf_samples.h"
#include "sim/models/tcu_model.h"

namespace sim {

class Chip;

class ModulatorModel {
public:
    explicit ModulatorModel(Chip& chip);

    // Where sent bursts go; nullptr: they are only logged.
    void SetSink(BurstSink* sink) { sink_ = sink; }
    const std::vector<ModulatedBurst>& Sent() const { return sent_; }
    void ClearSent() { sent_.clear(); }
    // Starts whose FIFO content the modulator could not send (8-PSK, a cut burst, no tuning).
    const std::vector<std::string>& Faults() const { return faults_; }

    // Symbols the modulator sends before the first burst of a window (the transceiver's preamble).
    static constexpr unsigned kPreambleSymbols = 4;
    // The PA's output for a ramp DAC value (10 bits) in a band (0-3), 0.01 dBm units.
    static std::int32_t PaOutputCentiDbm(std::uint32_t band, std::uint32_t dac);

private:
    void OnStart(const TcuModel::Fired& fired);

    Chip& chip_;
    BurstSink* sink_ = nullptr;
    std::vector<ModulatedBurst> sent_;
    std::vector<std::string> faults_;
};

}  // namespace sim
