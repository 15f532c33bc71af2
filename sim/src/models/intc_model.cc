#include "sim/models/intc_model.h"

#include <cstddef>

#include "sim/chip.h"
#include "sys_irq.h"

namespace sim {
static_assert(IntcModel::kSectionOffset == offsetof(HWP_SYS_IRQ_T, sc) && IntcModel::kSectionEnabled == SYS_IRQ_SC_ENABLED);

namespace {
constexpr std::uint32_t kPulseLines = SYS_IRQ_PULSE_TCU0 | SYS_IRQ_PULSE_TCU1 | SYS_IRQ_PULSE_FINT;
}

IntcModel::IntcModel(Chip& chip) : RegisterBlock("interrupt controller", REG_SYS_IRQ_BASE, 0x1000), chip_(chip)
{
    // Every critical section and interrupt dispatch reads or writes these; the halt does not.
    // Every read only reports the controller's books.
    AnswerInPlace(0, offsetof(HWP_SYS_IRQ_T, cpuSleep));
    AnswerReadsInPlace(0, Size());
}

void IntcModel::SetLevel(unsigned line, bool high)
{
    const std::uint32_t bit = 1u << line;
    level_ = high ? (level_ | bit) : (level_ & ~bit);
    NoteCause();
}

void IntcModel::Pulse(unsigned line)
{
    pulses_ |= (1u << line) & kPulseLines;
    NoteCause();
}

std::uint32_t IntcModel::Read(std::uint32_t offset)
{
    if (offset == kSectionOffset) { return EnterSection(chip_.GetCpu()); }   // a guest's access; see the bus
    switch (offset) {
    case offsetof(HWP_SYS_IRQ_T, cause):       return Cause();
    case offsetof(HWP_SYS_IRQ_T, pulseStatus): return pulses_;
    case offsetof(HWP_SYS_IRQ_T, maskSet):     return mask_;
    case offsetof(HWP_SYS_IRQ_T, wakeupMask):  return wakeupMask_;
    case offsetof(HWP_SYS_IRQ_T, cpuSleep):    return 0;   // awake whenever code runs
    case offsetof(HWP_SYS_IRQ_T, pulseMaskSet): return pulseMask_;
    case offsetof(HWP_SYS_IRQ_T, pulseClear):   return 0;   // write-only; reads back 0
    default:                                    return Unmapped(offset);
    }
}

void IntcModel::Write(std::uint32_t offset, std::uint32_t value)
{
    if (offset == kSectionOffset) {
        LeaveSection(chip_.GetCpu(), value);
        return;
    }
    switch (offset) {
    case offsetof(HWP_SYS_IRQ_T, maskSet):      mask_ |= value; break;
    case offsetof(HWP_SYS_IRQ_T, maskClr):      mask_ &= ~value; break;
    case offsetof(HWP_SYS_IRQ_T, wakeupMask):   wakeupMask_ = value; break;
    case offsetof(HWP_SYS_IRQ_T, cpuSleep):
        // Halt: the processor stops until an interrupt or a line of the wake mask is pending.
        if (value & 1u) { chip_.GetCpu().WaitForInterrupt(); }
        break;
    case offsetof(HWP_SYS_IRQ_T, pulseMaskSet): pulseMask_ |= value & kPulseLines; break;
    case offsetof(HWP_SYS_IRQ_T, pulseMaskClr): pulseMask_ &= ~value; break;
    case offsetof(HWP_SYS_IRQ_T, pulseClear):   pulses_ &= ~value; break;
    default:                                     Unmapped(offset, "write"); break;
    }
    NoteCause();
}

}  // namespace sim
