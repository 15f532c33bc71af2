#include "sim/bus.h"

#include <cstdio>
#include <cstdlib>

#include "sim/chip.h"
#include "sim/models/intc_model.h"
#include "sim/models/timer_model.h"
#include "hx41_map.h"

namespace sim {

void Bus::Attach(RegisterBlock* block)
{
    if (block->Size() == 0) { return; }
    const std::uint64_t last = std::uint64_t{block->Base()} + block->Size() - 1;
    for (std::uint64_t page = block->Base() >> kPageShift; page <= last >> kPageShift; ++page) {
        auto& pages = regions_[page >> (kRegionShift - kPageShift)];
        if (pages == nullptr) { pages = std::make_unique<Pages>(); }
        RegisterBlock*& slot = (*pages)[page & (kPagesPerRegion - 1)];
        if (slot != nullptr && slot != block) {
            std::fprintf(stderr, "sim: register blocks %s and %s share the page at 0x%08X\n", slot->Name(),
                         block->Name(), static_cast<unsigned>(page << kPageShift));
            std::abort();
        }
        slot = block;
    }
}

void Bus::Detach(RegisterBlock* block)
{
    if (block->Size() == 0) { return; }
    const std::uint64_t last = std::uint64_t{block->Base()} + block->Size() - 1;
    for (std::uint64_t page = block->Base() >> kPageShift; page <= last >> kPageShift; ++page) {
        const auto& pages = regions_[page >> (kRegionShift - kPageShift)];
        if (pages == nullptr) { continue; }
        RegisterBlock*& slot = (*pages)[page & (kPagesPerRegion - 1)];
        if (slot == block) { slot = nullptr; }
    }
}

std::uint32_t RegisterBlock::Unmapped(std::uint32_t offset, const char* what)
{
    char text[128];
    std::snprintf(text, sizeof text, "unmodelled register %s: %s +0x%03X (0x%08X)", what, name_,
                  static_cast<unsigned>(offset), static_cast<unsigned>(base_ + offset));
    Chip::Current().Fault(text);
    return 0;
}

}  // namespace sim

using sim::Chip;

namespace {

// Kept out of line so that the access path stays short.
[[gnu::noinline, gnu::cold]] void NoRegister(Chip& chip, std::uint32_t address, const std::uint32_t* written)
{
    char text[80];
    if (written == nullptr) {
        std::snprintf(text, sizeof text, "read of no register at 0x%08X", static_cast<unsigned>(address));
    } else {
        std::snprintf(text, sizeof text, "write of 0x%08X to no register at 0x%08X", static_cast<unsigned>(*written),
                      static_cast<unsigned>(address));
    }
    chip.Fault(text);
}

// A read of no register: the fault, and the access's time all the same.
[[gnu::noinline, gnu::cold]] std::uint32_t NoRegisterRead(Chip& chip, std::uint32_t address)
{
    NoRegister(chip, address, nullptr);
    if (sim::GuestCpu* guest = chip.Guest()) {
        guest->Access();
        return 0;
    }
    chip.AccessDone();
    return 0;
}

// Kept out of line: the closure it builds would cost every read answered in place.
[[gnu::noinline]] std::uint32_t ReadOnModelStack(Chip& chip, sim::RegisterBlock* block, std::uint32_t offset)
{
    std::uint32_t value = 0;
    auto read = [&] { value = block->AsRead(offset, block->Read(offset)); };
    chip.GetCpu().OnModelStack(read);
    return value;
}

[[gnu::noinline]] void WriteOnModelStack(Chip& chip, sim::RegisterBlock* block, std::uint32_t offset, std::uint32_t value)
{
    auto write = [&] { block->Write(offset, value); };
    chip.GetCpu().OnModelStack(write);
}

// The main processor's read answered `value`: one that repeats the last read is a poll, and time
// jumps to when the register next changes (`nextChange()`); any other costs an access's time.
template <typename NextChange>
std::uint32_t ReadDone(Chip& chip, std::uint32_t address, std::uint32_t value, NextChange&& nextChange)
{
    if (chip.GetBus().RepeatedRead(address, value)) {
        chip.GetCpu().AccessDone(nextChange());
    } else {
        chip.AccessDone();
    }
    return value;
}

// Every critical section reads and then writes the interrupt controller's section register, and
// every wait polls the up-time counter: far more often than the firmware touches any other
// register. The main processor's accesses to these two are answered before the address decode,
// as their blocks would answer them.
constexpr std::uint32_t kSectionRegister = REG_SYS_IRQ_BASE + sim::IntcModel::kSectionOffset;
constexpr std::uint32_t kUpTimeRegister = REG_TIMER_BASE + sim::TimerModel::kUpTimeOffset;

}  // namespace

extern "C" std::uint32_t sim_BusRead32(std::uint32_t address)
{
    Chip& chip = Chip::Current();
    if (address == kSectionRegister && chip.Guest() == nullptr) {
        const std::uint32_t entered = sim::IntcModel::EnterSection(chip.GetCpu());
        return ReadDone(chip, address, chip.Intc().AsRead(sim::IntcModel::kSectionOffset, entered),
                        [] { return sim::kNever; });   // the register never changes by itself
    }
    if (address == kUpTimeRegister && chip.Guest() == nullptr) {
        const sim::TimerModel& timers = chip.Timers();
        return ReadDone(chip, address, timers.AsRead(sim::TimerModel::kUpTimeOffset, timers.UpTime()),
                        [&timers] { return timers.NextUpTimeChange(); });   // a wait: on to the next tick
    }
    sim::RegisterBlock* block = chip.GetBus().Find(address);
    if (block == nullptr) { return NoRegisterRead(chip, address); }
    const std::uint32_t offset = address - block->Base();
    const std::uint32_t value = chip.Guest() == nullptr && !block->ReadAnsweredInPlace(offset)
                                    ? ReadOnModelStack(chip, block, offset)
                                    : block->AsRead(offset, block->Read(offset));
    if (sim::GuestCpu* guest = chip.Guest()) {
        guest->Access();
        return value;
    }
    return ReadDone(chip, address, value, [block, offset] { return block->NextChange(offset); });
}

extern "C" void sim_BusWrite32(std::uint32_t address, std::uint32_t value)
{
    Chip& chip = Chip::Current();
    sim::GuestCpu* guest = chip.Guest();
    if (address == kSectionRegister && guest == nullptr) {
        chip.GetBus().NoteWrite();
        sim::IntcModel::LeaveSection(chip.GetCpu(), value);
        chip.AccessDone();
        return;
    }
    if (guest == nullptr) { chip.GetBus().NoteWrite(); }
    if (sim::RegisterBlock* block = chip.GetBus().Find(address)) {
        const std::uint32_t offset = address - block->Base();
        if (guest == nullptr && !block->AnsweredInPlace(offset)) {
            WriteOnModelStack(chip, block, offset, value);
        } else {
            block->Write(offset, value);
        }
    } else {
        NoRegister(chip, address, &value);
    }
    if (guest != nullptr && chip.Guest() == guest) {
        guest->Access();
        return;
    }
    chip.AccessDone();
}

extern "C" void sim_BusWrite16(std::uint32_t address, std::uint16_t value)
{
    Chip& chip = Chip::Current();
    chip.GetBus().NoteWrite();
    if (sim::RegisterBlock* block = chip.GetBus().Find(address)) {
        auto write = [&] { block->Write16(address - block->Base(), value); };
        chip.GetCpu().OnModelStack(write);
    } else {
        const std::uint32_t written = value;
        NoRegister(chip, address, &written);
    }
    chip.AccessDone();
}
