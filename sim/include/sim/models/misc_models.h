// Small blocks: the chip configuration (identity, thermal calibration) and the debug-host block
// (event words to the host and the host's command byte).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bus.h"
#include "sim/time.h"

namespace sim {

class Chip;

// The chip configuration block. Its analog audio registers: writing the power-up register (0x18)
// switches on the stages whose bits are set and reading it gives the stages on; writing the
// power-down register (0x1C) switches off the stages whose bits are set; path, microphone,
// loudspeaker, receiver and headphone registers hold what was written. Every audio register
// write is kept, with its time, in order.
class ChipCfgModel : public RegisterBlock {
public:
    struct AudioWrite { std::uint32_t offset; std::uint32_t value; Time at; };
    // Product id, metal revision and the fused thermal calibration of the simulated part.
    static constexpr std::uint32_t kChipId = (0x841u << 20) | 0x002u;
    explicit ChipCfgModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    void SetThermalCal(std::uint32_t value) { thermalCal_ = value; }
    const std::vector<AudioWrite>& AudioWrites() const { return audioWrites_; }
    std::uint32_t AudioPower() const { return words_[kAudioPower / 4]; }
    std::uint32_t AudioWord(std::uint32_t offset) const { return words_[offset / 4]; }

    static constexpr std::uint32_t kAudioPower = 0x18, kAudioPowerDown = 0x1C, kAudioPath = 0x20, kMicCfg = 0x24,
                                   kSpkCfg = 0x28, kRcvGain = 0x2C, kHeadGain = 0x30;

private:
    Chip& chip_;
    std::uint32_t words_[16] {};
    std::vector<AudioWrite> audioWrites_;
    std::uint32_t thermalCal_ = 0;    // not fused: bit 6 clear
};

class DebugHostModel : public RegisterBlock {
public:
    struct Event { Time at; std::uint32_t word; };
    explicit DebugHostModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    const std::vector<Event>& Events() const { return events_; }
    void SetHostReading(bool reading) { hostReading_ = reading; }   // false: the register stays busy
    void SendCommand(std::uint8_t cmd) { cmd_ = cmd; }
    std::uint32_t Status() const { return status_; }

private:
    Chip& chip_;
    std::vector<Event> events_;
    bool hostReading_ = true;
    std::uint32_t cmd_ = 0;
    std::uint32_t status_ = 0;
    std::uint32_t cfg_ = 0;
};

}  // namespace sim
