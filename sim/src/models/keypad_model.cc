/*
 * Simulates the keypad scanner. Press and PressOnOff change held_, the keys as physically held;
 * once these rest for a debounce period, Settle copies the ones the scanner can see to scanned_,
 * which is what the guest reads. Settle and Repeat raise bits in irqStatus_, and UpdateLine drives
 * the interrupt line from those bits and the mask, so it must follow a change to either.
 */
#include "sim/models/keypad_model.h"

#include <bit>
#include <cstddef>

#include "keypad.h"
#include "sim/chip.h"
#include "sim/models/intc_model.h"

namespace sim {
namespace {
constexpr unsigned kKeypadLine = 8;

std::uint32_t Field(std::uint32_t word, std::uint32_t shift, std::uint32_t bits)
{
    return (word >> shift) & ((1u << bits) - 1u);
}
}  // namespace

KeypadModel::KeypadModel(Chip& chip) : RegisterBlock("keypad", REG_KEYPAD_BASE, 0x1000), chip_(chip) {}

Time KeypadModel::DebouncePeriod() const
{
    // One pass costs a fixed time per enabled output line, and no lines count as one so that the
    // period is never zero. With three lines and a debounce field of 4, a key must rest for 5
    // passes of 3 lines, or 15 line times.
    const unsigned lines = std::popcount(Field(ctrl_, KEYPAD_CTRL_OUT_SHIFT, 8));
    const Time scan = Ticks(KEYPAD_SCAN_TICKS_PER_LINE * (lines == 0 ? 1 : lines));
    return (Field(ctrl_, KEYPAD_CTRL_DEBOUNCE_SHIFT, 8) + 1) * scan;
}

Time KeypadModel::RepeatPeriod() const
{
    return (Field(ctrl_, KEYPAD_CTRL_REPEAT_SHIFT, 6) + 1) * DebouncePeriod();
}

KeypadModel::Keys KeypadModel::Visible(const Keys& k) const
{
    const std::uint32_t in = Field(ctrl_, KEYPAD_CTRL_IN_SHIFT, 8);
    const std::uint32_t out = Field(ctrl_, KEYPAD_CTRL_OUT_SHIFT, 8);
    std::uint64_t lines = 0;
    for (unsigned i = 0; i < KEYPAD_INDEX_QTY; ++i) {
        // An index is output line times 8 plus input line, so key 19 is seen only if input 3 and
        // output 2 are both enabled.
        if (((in >> (i % 8)) & 1u) && ((out >> (i / 8)) & 1u)) { lines |= std::uint64_t{1} << i; }
    }
    return Keys{k.matrix & lines, k.onOff};
}

void KeypadModel::Press(unsigned index, bool down)
{
    const std::uint64_t bit = std::uint64_t{1} << (index % KEYPAD_INDEX_QTY);
    held_.matrix = down ? (held_.matrix | bit) : (held_.matrix & ~bit);
    RawChanged();
}

void KeypadModel::PressOnOff(bool down)
{
    held_.onOff = down;
    RawChanged();
}

// A change restarts the debounce: the scanner takes the keys once they held still for a whole
// debounce period, so a bounce shorter than that is never reported.
void KeypadModel::RawChanged()
{
    // Keys held at time zero count as already scanned, so they raise no interrupt.
    if (chip_.Now() == 0) {
        scanned_ = held_;
        return;
    }
    // Cancelled before the enable check, so switching the scanner off also drops a debounce under
    // way.
    chip_.Events().Cancel(debounce_);
    if ((ctrl_ & KEYPAD_CTRL_ENABLE) == 0) { return; }
    debounce_ = chip_.Events().After(DebouncePeriod(), [this] { Settle(); });
}

void KeypadModel::Settle()
{
    debounce_ = EventQueue::kNone;
    const Keys now = Visible(held_);
    // Both sides are filtered by the present line set-up, so a change on a line that is not
    // scanned, or a key back in its old state, raises nothing.
    if (now == Visible(scanned_)) { return; }
    scanned_ = now;
    irqStatus_ |= KEYPAD_IRQ_KEY_CHANGE;
    if (!now.AnyDown()) { irqStatus_ |= KEYPAD_IRQ_ALL_UP; }
    // Each accepted change starts the repeat time afresh, and with all keys up it stays stopped.
    chip_.Events().Cancel(repeat_);
    if (now.AnyDown()) { repeat_ = chip_.Events().After(RepeatPeriod(), [this] { Repeat(); }); }
    UpdateLine();
}

void KeypadModel::Repeat()
{
    irqStatus_ |= KEYPAD_IRQ_REPEAT;
    repeat_ = chip_.Events().After(RepeatPeriod(), [this] { Repeat(); });
    UpdateLine();
}

void KeypadModel::UpdateLine()
{
    chip_.Model<IntcModel>().SetLevel(kKeypadLine, (irqStatus_ & irqMask_) != 0);
}

std::uint32_t KeypadModel::Read(std::uint32_t offset)
{
    // Filtered again at the read, since ctrl may have changed since the keys were scanned.
    const Keys seen = Visible(scanned_);
    switch (offset) {
    case offsetof(HWP_KEYPAD_T, data[0]):   ++reads_; return static_cast<std::uint32_t>(seen.matrix);
    case offsetof(HWP_KEYPAD_T, data[1]):   ++reads_; return static_cast<std::uint32_t>(seen.matrix >> 32);
    case offsetof(HWP_KEYPAD_T, status):    ++reads_; return seen.onOff ? KEYPAD_STATUS_ON_OFF : 0u;
    case offsetof(HWP_KEYPAD_T, ctrl):      return ctrl_;
    case offsetof(HWP_KEYPAD_T, irqMask):   return irqMask_;
    case offsetof(HWP_KEYPAD_T, irqStatus): return irqStatus_;
    default:                                return Unmapped(offset);
    }
}

void KeypadModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_KEYPAD_T, ctrl):
        ctrl_ = value;
        chip_.Events().Cancel(repeat_);   // a new set-up restarts the scan
        RawChanged();
        break;
    case offsetof(HWP_KEYPAD_T, irqMask): irqMask_ = value; break;
    case offsetof(HWP_KEYPAD_T, irqClr):  irqStatus_ &= ~value; break;   // write 1 to clear
    default:                              Unmapped(offset, "write"); return;
    }
    UpdateLine();
}

}  // namespace sim
