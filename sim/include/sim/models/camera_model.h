// The camera sensor interface, without frames: its registers keep what is written, and its own
// reset and power-down lines (for a sensor whose board gives it no pin) follow the set and clear
// registers, at the levels the control's active-low bits give. Causes raise line 29.
#pragma once

#include <array>
#include <cstdint>

#include "sim/bus.h"

namespace sim {

class Chip;

class CameraModel : public RegisterBlock {
public:
    explicit CameraModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    std::uint32_t Word(std::uint32_t offset) const { return regs_.at(offset / 4); }
    // The controller's lines as driven: asserted (reset held, powered down) and electrical level.
    bool ResetAsserted() const { return rstAsserted_; }
    bool PowerDownAsserted() const { return pdnAsserted_; }
    bool ResetLevelHigh() const;
    bool PowerDownLevelHigh() const;
    // A sensor event: the cause bits (0 overflow, 1 frame start, 2 frame end, 3 transfer).
    void Raise(std::uint32_t causes);

private:
    void UpdateLine();

    Chip& chip_;
    std::array<std::uint32_t, 0x48 / 4> regs_ {};
    std::uint32_t cause_ = 0;
    bool rstAsserted_ = false;
    bool pdnAsserted_ = false;
};

}  // namespace sim
