#include "sim/bus.h"

#include <algorithm>
#include <cstdio>

#include "sim/chip.h"

namespace sim {

void Bus::Attach(RegisterBlock* block)
{
    auto at = std::lower_bound(blocks_.begin(), blocks_.end(), block,
                               [](RegisterBlock* a, RegisterBlock* b) { return a->Base() < b->Base(); });
    blocks_.insert(at, block);
}

void Bus::Detach(RegisterBlock* block)
{
    blocks_.erase(std::remove(blocks_.begin(), blocks_.end(), block), blocks_.end());
}

RegisterBlock* Bus::Find(std::uint32_t address) const
{
    auto after = std::upper_bound(blocks_.begin(), blocks_.end(), address,
                                  [](std::uint32_t a, RegisterBlock* b) { return a < b->Base(); });
    if (after == blocks_.begin()) { return nullptr; }
    RegisterBlock* block = *(after - 1);
    return address - block->Base() < block->Size() ? block : nullptr;
}

bool Bus::RepeatedRead(std::uint32_t address, std::uint32_t value)
{
    const bool repeated = address == lastReadAddress_ && value == lastReadValue_;
    lastReadAddress_ = address;
    lastReadValue_ = value;
    return repeated;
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

extern "C" std::uint32_t sim_BusRead32(std::uint32_t address)
{
    Chip& chip = Chip::Current();
    std::uint32_t value = 0;
    sim::Time pollUntil = sim::kNever;
    if (sim::RegisterBlock* block = chip.GetBus().Find(address)) {
        value = block->Read(address - block->Base());
        if (chip.GetBus().RepeatedRead(address, value)) { pollUntil = block->NextChange(address - block->Base()); }
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "read of no register at 0x%08X", static_cast<unsigned>(address));
        chip.Fault(text);
    }
    chip.GetCpu().AccessDone(pollUntil);
    return value;
}

extern "C" void sim_BusWrite32(std::uint32_t address, std::uint32_t value)
{
    Chip& chip = Chip::Current();
    chip.GetBus().NoteWrite();
    if (sim::RegisterBlock* block = chip.GetBus().Find(address)) {
        block->Write(address - block->Base(), value);
    } else {
        char text[80];
        std::snprintf(text, sizeof text, "write of 0x%08X to no register at 0x%08X",
                      static_cast<unsigned>(value), static_cast<unsigned>(address));
        chip.Fault(text);
    }
    chip.GetCpu().AccessDone();
}
