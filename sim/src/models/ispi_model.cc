/*
 * Simulates the internal SPI block, through which the guest reaches the registers of several
 * chips. A word written to the FIFO is one frame, carried out at once by Frame: a read queues its
 * answer in rx_ for a later FIFO read, and a write stores the value and is logged with its time.
 * Chip select 0 is passed on to the PMU model, while the others live in regs_.
 */
#include <cstddef>

#include "ispi.h"
#include "sim/chip.h"
#include "sim/models/pmu_model.h"
#include "sim/models/serial_models.h"
#include "sim/models/sim_if_model.h"

namespace sim {

namespace {
constexpr std::uint32_t kAbb = 1;
constexpr std::uint32_t kAbbSimShifters = 1;
constexpr std::uint16_t kShiftersOn = 0x0249;
constexpr std::uint32_t kAbbReadPage = 31;

// The analog baseband's SIM level shifters: enabled, they connect the slot of bits 14-15.
std::uint32_t SimSlotsOfShifters(std::uint16_t value)
{
    // All the bits of kShiftersOn must be set, or no slot is connected. For example 0x8249 has
    // them, and its top two bits are 2, so the result is 1 << 2 = 4.
    if ((value & kShiftersOn) != kShiftersOn) { return 0; }
    return 1u << (value >> 14);
}
}  // namespace

IspiModel::IspiModel(Chip& chip) : RegisterBlock("internal SPI", REG_ISPI_BASE, 0x1000), chip_(chip) {}

void IspiModel::SetRegister(std::uint32_t cs, std::uint32_t reg, std::uint16_t value)
{
    // Sets the value without a frame: nothing is added to writes_, and the SIM slots are not
    // switched. An index out of range throws through at().
    if (cs == 0) { chip_.Model<sim::PmuModel>().SetRegister(reg, value); } else { regs_.at(cs).at(reg) = value; }
}

std::uint16_t IspiModel::Register(std::uint32_t cs, std::uint32_t reg) const
{
    return cs == 0 ? chip_.Model<sim::PmuModel>().Register(reg) : regs_.at(cs).at(reg);
}

std::uint32_t IspiModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_ISPI_T, ctrl):
        return ctrl_;
    case offsetof(HWP_ISPI_T, status):
        // Shortcut: a frame completes as it is pushed, so the block is never busy and the TX
        // FIFO always has room.
        return (ISPI_FIFO_DEPTH << ISPI_TX_ROOM_SHIFT) |
               (static_cast<std::uint32_t>(rx_.size() & ISPI_LEVEL_MASK) << ISPI_RX_LEVEL_SHIFT);
    case offsetof(HWP_ISPI_T, fifo): {
        if (rx_.empty()) { return Unmapped(offset, "read of an empty RX FIFO"); }
        const std::uint32_t word = rx_.front();
        rx_.pop_front();
        return word;
    }
    case offsetof(HWP_ISPI_T, cfg):
        return cfg_;
    default:
        return Unmapped(offset);
    }
}

void IspiModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_ISPI_T, ctrl): ctrl_ = value; break;
    case offsetof(HWP_ISPI_T, fifo): Frame(value); break;
    case offsetof(HWP_ISPI_T, cfg):  cfg_ = value; break;
    default:                         Unmapped(offset, "write"); break;
    }
}

void IspiModel::Frame(std::uint32_t frame)
{
    const std::uint32_t cs = (frame >> ISPI_CS_SHIFT) & 3u;
    const std::uint32_t reg = (frame >> ISPI_REG_SHIFT) & ISPI_REG_MASK;
    // The field is two bits wide, so it can name a chip select that has no entry in regs_.
    if (cs >= regs_.size()) {
        Unmapped(offsetof(HWP_ISPI_T, fifo), "frame to chip select 3");
        return;
    }
    if (frame & ISPI_FRAME_READ) {
        std::uint32_t readReg = reg;
        if (cs == kAbb && reg != kAbbReadPage) {
            // Bit 0 of the page register picks the bank to read. With it set, register 5 is read
            // from 0x105; with it clear, 0x25 is cut to 0x05. The page register itself is exempt,
            // so it can be read back whichever bank is chosen.
            readReg = (regs_[kAbb][kAbbReadPage] & 1u) != 0 ? ((reg & 0xFFu) | 0x100u) : (reg & 0x1Fu);
        }
        rx_.push_back(cs == 0 ? chip_.Model<sim::PmuModel>().Read(reg) : regs_[cs][readReg]);
        return;
    }
    if (cs == 0) { chip_.Model<sim::PmuModel>().Write(reg, static_cast<std::uint16_t>(frame)); } else { regs_[cs][reg] = static_cast<std::uint16_t>(frame); }
    if (cs == kAbb && reg == kAbbSimShifters) { chip_.Model<sim::SimIfModel>().SelectSlots(SimSlotsOfShifters(static_cast<std::uint16_t>(frame))); }
    writes_.push_back({cs, reg, frame & 0xFFFFu, chip_.Now()});
}

}  // namespace sim
