#include "sim/models/keypad_model.h"

#include <cstddef>

#include "keypad.h"

namespace sim {

KeypadModel::KeypadModel(Chip&) : RegisterBlock("keypad", REG_KEYPAD_BASE, 0x1000) {}

void KeypadModel::Press(unsigned index, bool down)
{
    const std::uint64_t bit = std::uint64_t{1} << (index % KEYPAD_INDEX_QTY);
    pressed_ = down ? (pressed_ | bit) : (pressed_ & ~bit);
}

std::uint32_t KeypadModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_KEYPAD_T, data[0]):  ++reads_; return static_cast<std::uint32_t>(pressed_);
    case offsetof(HWP_KEYPAD_T, data[1]):  ++reads_; return static_cast<std::uint32_t>(pressed_ >> 32);
    case offsetof(HWP_KEYPAD_T, status):   ++reads_; return onOff_ ? KEYPAD_STATUS_ON_OFF : 0u;
    case offsetof(HWP_KEYPAD_T, ctrl):     return ctrl_;
    case offsetof(HWP_KEYPAD_T, irqMask):  return irqMask_;
    case offsetof(HWP_KEYPAD_T, irqStatus): return irqStatus_;
    default:                               return Unmapped(offset);
    }
}

void KeypadModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_KEYPAD_T, ctrl):    ctrl_ = value; break;
    case offsetof(HWP_KEYPAD_T, irqMask): irqMask_ = value; break;
    case offsetof(HWP_KEYPAD_T, irqClr):  irqStatus_ &= ~value; break;   // write 1 to clear
    default:                              Unmapped(offset, "write"); break;
    }
}

}  // namespace sim
