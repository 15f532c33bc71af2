// Interrupt controller of the main processor. Level lines are driven by the block models; lines
// 0-2 are pulses, latched until the firmware clears them. The critical-section register is the
// processor's interrupt enable.
#pragma once

#include <cstdint>

#include "sim/bus.h"
#include "sim/cpu.h"

namespace sim {

class Chip;

class IntcModel : public RegisterBlock {
public:
    explicit IntcModel(Chip& chip);

    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // The critical-section register (sc), which every critical section reads and writes once:
    // reading enters the section (the previous state comes back, interrupts go off), writing
    // puts the state it is given back. The bus answers it before its address decode.
    static constexpr std::uint32_t kSectionOffset = 0x14;
    static constexpr std::uint32_t kSectionEnabled = 1;
    static std::uint32_t EnterSection(Cpu& cpu)
    {
        const std::uint32_t previous = cpu.InterruptsEnabled() ? kSectionEnabled : 0;
        cpu.SetInterruptsEnabled(false);
        return previous;
    }
    static void LeaveSection(Cpu& cpu, std::uint32_t value) { cpu.SetInterruptsEnabled((value & kSectionEnabled) != 0); }

    void SetLevel(unsigned line, bool high);   // a block's interrupt output
    void Pulse(unsigned line);                 // lines 0-2: latch a pulse

    std::uint32_t Cause() const { return (level_ | (pulses_ & pulseMask_)) & mask_; }
    // Asked after every register access: kept up to date by each change of a line or a mask.
    bool CpuIrq() const { return cpuIrq_; }
    // A halt ends on an interrupt and on a line of the wake mask, even a masked one.
    bool EndsHalt() const { return CpuIrq() || (level_ & wakeupMask_) != 0; }
    std::uint32_t Mask() const { return mask_; }

private:
    void NoteCause() { cpuIrq_ = Cause() != 0; }

    Chip& chip_;
    std::uint32_t level_ = 0;
    std::uint32_t pulses_ = 0;
    std::uint32_t mask_ = 0;
    std::uint32_t pulseMask_ = 0;
    std::uint32_t wakeupMask_ = 0;
    bool cpuIrq_ = false;
};

}  // namespace sim
