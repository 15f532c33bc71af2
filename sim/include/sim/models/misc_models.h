// Small blocks: the chip configuration (identity, thermal calibration) and the debug-host block
// (event words to the host and the host's command byte).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bus.h"
#include "sim/time.h"

namespace sim {

class Chip;

class ChipCfgModel : public RegisterBlock {
public:
    // Product id, metal revision and the fused thermal calibration of the simulated part.
    static constexpr std::uint32_t kChipId = (0x841u << 20) | 0x002u;
    explicit ChipCfgModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    void SetThermalCal(std::uint32_t value) { thermalCal_ = value; }

private:
    std::uint32_t words_[16] {};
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
