/*
 * Simulates two banks of GPIO pins with edge and level interrupts and optional debouncing.
 * Register writes and SetInput change a bank's fields and then call PinsChanged, which compares
 * the pins with seen, the levels the interrupt side has accepted so far. Differences go to Take at
 * once or after the debounce time. Take latches the enabled edges and calls UpdateLine, which
 * merges the causes of both banks into one interrupt line.
 */
#include "sim/models/gpio_model.h"

#include <cstddef>

#include "gpio.h"
#include "sim/chip.h"
#include "sim/models/intc_model.h"

namespace sim {
namespace {
constexpr unsigned kGpioLine = 7;

// Each register of a bank: what a write does to which field.
enum class Op { SetOut, SetIn, Val, Set, Clr, RiseSet, RiseClr, FallSet, FallClr, DbnSet, DbnClr, LevelSet, LevelClr,
                Status, IntClr };
struct RegDef { std::uint32_t offset; unsigned bank; Op op; };
// Read and Write both go through this table, so a register left out of it is reported as unmapped,
// apart from the two sleepSave words handled before the lookup.
constexpr RegDef kRegs[] = {
    {offsetof(HWP_GPIO_T, oenSetOut), 0, Op::SetOut},  {offsetof(HWP_GPIO_T, oenSetOutH), 1, Op::SetOut},
    {offsetof(HWP_GPIO_T, oenSetIn), 0, Op::SetIn},    {offsetof(HWP_GPIO_T, oenSetInH), 1, Op::SetIn},
    {offsetof(HWP_GPIO_T, gpioVal), 0, Op::Val},       {offsetof(HWP_GPIO_T, gpioValH), 1, Op::Val},
    {offsetof(HWP_GPIO_T, gpioSet), 0, Op::Set},       {offsetof(HWP_GPIO_T, gpioSetH), 1, Op::Set},
    {offsetof(HWP_GPIO_T, gpioClr), 0, Op::Clr},       {offsetof(HWP_GPIO_T, gpioClrH), 1, Op::Clr},
    {offsetof(HWP_GPIO_T, riseSet), 0, Op::RiseSet},   {offsetof(HWP_GPIO_T, riseSetH), 1, Op::RiseSet},
    {offsetof(HWP_GPIO_T, riseClr), 0, Op::RiseClr},   {offsetof(HWP_GPIO_T, riseClrH), 1, Op::RiseClr},
    {offsetof(HWP_GPIO_T, fallSet), 0, Op::FallSet},   {offsetof(HWP_GPIO_T, fallSetH), 1, Op::FallSet},
    {offsetof(HWP_GPIO_T, fallClr), 0, Op::FallClr},   {offsetof(HWP_GPIO_T, fallClrH), 1, Op::FallClr},
    {offsetof(HWP_GPIO_T, dbnSet), 0, Op::DbnSet},     {offsetof(HWP_GPIO_T, dbnSetH), 1, Op::DbnSet},
    {offsetof(HWP_GPIO_T, dbnClr), 0, Op::DbnClr},     {offsetof(HWP_GPIO_T, dbnClrH), 1, Op::DbnClr},
    {offsetof(HWP_GPIO_T, levelSet), 0, Op::LevelSet}, {offsetof(HWP_GPIO_T, levelSetH), 1, Op::LevelSet},
    {offsetof(HWP_GPIO_T, levelClr), 0, Op::LevelClr}, {offsetof(HWP_GPIO_T, levelClrH), 1, Op::LevelClr},
    {offsetof(HWP_GPIO_T, intStatus), 0, Op::Status},  {offsetof(HWP_GPIO_T, intStatusH), 1, Op::Status},
    {offsetof(HWP_GPIO_T, intClr), 0, Op::IntClr},     {offsetof(HWP_GPIO_T, intClrH), 1, Op::IntClr},
};

const RegDef* Find(std::uint32_t offset)
{
    for (const RegDef& r : kRegs) {
        if (r.offset == offset) { return &r; }
    }
    return nullptr;
}

// The high bank's interrupt logic has 5 pins; the bits of the others are not there.
constexpr std::uint32_t IrqBits(unsigned bank) { return bank == 0 ? 0xFFFFFFFFu : GPIO_HIGH_IRQ_MASK; }
}  // namespace

GpioModel::GpioModel(Chip& chip) : RegisterBlock("GPIO", REG_GPIO_BASE, 0x1000), chip_(chip) {}

std::uint32_t GpioModel::Read(std::uint32_t offset)
{
    if (offset == offsetof(HWP_GPIO_T, sleepSave[0]) || offset == offsetof(HWP_GPIO_T, sleepSave[1])) {
        // These words are plain storage with no effect on the pins; the offset difference gives
        // index 0 or 1.
        return sleepSave_[(offset - offsetof(HWP_GPIO_T, sleepSave[0])) / 4];
    }
    const RegDef* r = Find(offset);
    if (r == nullptr) { return Unmapped(offset); }
    const Bank& b = banks_[r->bank];
    // The set register of a pair reads back the field itself, while its clear twin counts as
    // write-only.
    switch (r->op) {
    case Op::SetOut:   return b.oe;
    case Op::Val:      return b.Pins();
    case Op::RiseSet:  return b.rise;
    case Op::FallSet:  return b.fall;
    case Op::DbnSet:   return b.dbn;
    case Op::LevelSet: return b.level;
    case Op::Status:   return Cause(b, r->bank);
    default:           return Unmapped(offset, "read of a write-only register");
    }
}

void GpioModel::Write(std::uint32_t offset, std::uint32_t value)
{
    if (offset == offsetof(HWP_GPIO_T, sleepSave[0]) || offset == offsetof(HWP_GPIO_T, sleepSave[1])) {
        sleepSave_[(offset - offsetof(HWP_GPIO_T, sleepSave[0])) / 4] = value;
        return;
    }
    const RegDef* r = Find(offset);
    if (r == nullptr) { Unmapped(offset, "write"); return; }
    Bank& b = banks_[r->bank];
    // Interrupt and debounce fields take the masked value, so pins without interrupt logic cannot
    // be enabled; direction and output take the whole word.
    const std::uint32_t irq = value & IrqBits(r->bank);
    switch (r->op) {
    case Op::SetOut:   b.oe |= value; break;
    case Op::SetIn:    b.oe &= ~value; break;
    case Op::Set:      b.out |= value; break;
    case Op::Clr:      b.out &= ~value; break;
    case Op::RiseSet:  b.rise |= irq; break;
    case Op::RiseClr:  b.rise &= ~irq; break;
    case Op::FallSet:  b.fall |= irq; break;
    case Op::FallClr:  b.fall &= ~irq; break;
    case Op::DbnSet:   b.dbn |= irq; break;
    case Op::DbnClr:   b.dbn &= ~irq; break;
    case Op::LevelSet: b.level |= irq; break;
    case Op::LevelClr: b.level &= ~irq; break;
    case Op::IntClr:   b.cause &= ~value; break;   // write 1 to clear; a level cause stays while it holds
    default:           Unmapped(offset, "write of a read-only register"); return;
    }
    // Needed after any accepted write: direction and output can move the pins, and the other
    // fields can change what is pending. The call ends in UpdateLine even when no pin differs.
    PinsChanged(r->bank);
}

void GpioModel::SetInput(unsigned pin, bool high)
{
    Bank& b = banks_.at(pin / GPIO_BANK_PINS);
    // With 32 pins a bank, pin 35 is bit 3 of bank 1.
    const std::uint32_t bit = 1u << (pin % GPIO_BANK_PINS);
    // The outside level has its own field, apart from the output latch that registers set.
    b.world = high ? (b.world | bit) : (b.world & ~bit);
    PinsChanged(pin / GPIO_BANK_PINS);
}

bool GpioModel::Level(unsigned pin) const
{
    // Uses the pins as they are now and not seen, so a bounce is visible here before the interrupt
    // side accepts it.
    return (banks_.at(pin / GPIO_BANK_PINS).Pins() >> (pin % GPIO_BANK_PINS)) & 1u;
}

bool GpioModel::IsOutput(unsigned pin) const
{
    return (banks_.at(pin / GPIO_BANK_PINS).oe >> (pin % GPIO_BANK_PINS)) & 1u;
}

// A pin whose level differs from what the edge detector holds is taken at once, or, when its
// input is debounced, once it has held the new level for the debounce time (a glitch is lost).
void GpioModel::PinsChanged(unsigned bank)
{
    Bank& b = banks_[bank];
    const std::uint32_t differ = b.Pins() ^ b.seen;
    std::uint32_t now = 0;
    for (unsigned i = 0; i < GPIO_BANK_PINS; ++i) {
        const std::uint32_t bit = 1u << i;
        if ((differ & bit) == 0) {
            chip_.Events().Cancel(b.settle[i]);     // back to the held level: the bounce is over
            continue;
        }
        if ((b.dbn & bit) == 0) { now |= bit; continue; }
        // A running timer is left alone, so the debounce time counts from the first difference and
        // not from the latest call.
        if (b.settle[i] != EventQueue::kNone) { continue; }
        b.settle[i] = chip_.Events().After(Time{GPIO_DEBOUNCE_US} * kMicrosecond, [this, bank, i] {
            // The timer is marked free before Take, so that a later change of this pin can start a
            // new one.
            banks_[bank].settle[i] = EventQueue::kNone;
            Take(bank, 1u << i);
        });
    }
    // Called with no bits as well, because the interrupt line must follow changes to the enables
    // and clears.
    Take(bank, now);
}

void GpioModel::Take(unsigned bank, std::uint32_t bits)
{
    Bank& b = banks_[bank];
    const std::uint32_t pins = b.Pins();
    // Both edges are found against the old seen, so they must be worked out before it is updated.
    const std::uint32_t rose = bits & pins & ~b.seen;
    const std::uint32_t fell = bits & ~pins & b.seen;
    // Pins outside bits keep their old accepted level, as they may still be settling. With seen
    // 0100, pins 0011 and bits 0001, bit 0 rises and seen becomes 0101.
    b.seen = (b.seen & ~bits) | (pins & bits);
    // An edge is latched only if it is enabled as it is taken, so enabling it later does not bring
    // back a past one. Level pins are left out because Cause derives theirs.
    b.cause |= (rose & b.rise & ~b.level) | (fell & b.fall & ~b.level);
    UpdateLine();
}

// Edge causes are latched until cleared; a level cause is the level itself, pending while the
// pin holds it, whatever the clears.
std::uint32_t GpioModel::Cause(const Bank& b, unsigned bank)
{
    // For a level pin, rise enables the high level and fall the low one. Using seen means that
    // debouncing holds for levels too.
    const std::uint32_t level = (b.seen & b.rise & b.level) | (~b.seen & b.fall & b.level);
    return (b.cause | level) & IrqBits(bank);
}

void GpioModel::UpdateLine()
{
    // The line falls only when neither bank has a cause left, so clearing one bank may leave it
    // high.
    chip_.Model<IntcModel>().SetLevel(kGpioLine, (Cause(banks_[0], 0) | Cause(banks_[1], 1)) != 0);
}

}  // namespace sim
