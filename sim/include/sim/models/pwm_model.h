// The PWM block (buzzer tone and the two lights, kept as written) and the general-purpose ADC
// behind its data register. The ADC measures the channel that the power-management die selects
// (its GPADC control register); each channel's input voltage is set by a test, a scenario or a
// model of what feeds it (the battery, the charger, a thermistor, the earpiece detection).
#pragma once

#include <array>
#include <cstdint>

#include "sim/bus.h"

namespace sim {

class Chip;

class GpadcModel {
public:
    static constexpr unsigned kChannels = 8;
    // The two points the chip's calibration knows: the raw readings of 1133 mV and 1400 mV.
    static constexpr std::uint32_t kLowRefMv = 1133, kHighRefMv = 1400;

    explicit GpadcModel(Chip& chip) : chip_(chip) {}
    // Millivolts at the converter's input of a channel (0-7); larger channels are ignored.
    void SetChannel(unsigned channel, std::uint32_t millivolts);
    std::uint32_t Channel(unsigned channel) const { return millivolts_.at(channel); }
    // This chip's own converter: the raw readings of the two reference voltages.
    void SetReferences(std::uint32_t lowRaw, std::uint32_t highRaw) { lowRaw_ = lowRaw; highRaw_ = highRaw; }
    std::uint32_t Convert(std::uint32_t millivolts) const;
    // The next `reads` reads of the data register find no result, as a stalled converter.
    void Stall(unsigned reads) { stalledReads_ = reads; }

    std::uint32_t ReadData();

private:
    Chip& chip_;
    std::array<std::uint32_t, kChannels> millivolts_ {};
    std::uint32_t lowRaw_ = 644, highRaw_ = 796;   // about 1.76 mV a step, 0 V reading 0
    unsigned stalledReads_ = 0;
};

class PwmModel : public RegisterBlock {
public:
    explicit PwmModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    std::uint32_t Pwt() const { return pwt_; }
    std::uint32_t Pwl(unsigned index) const { return pwl_.at(index); }

private:
    std::uint32_t pwt_ = 0;
    std::array<std::uint32_t, 2> pwl_ {};
    GpadcModel& gpadc_;
};

}  // namespace sim
