// The two serial links to the chip's companions: the internal SPI to the power-management die
// (and the other analog dies), and the RF SPI to the transceiver. Each companion is a register
// file that the frames read and write; every write is logged for the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "sim/bus.h"
#include "sim/time.h"

namespace sim {

class Chip;
class IfcModel;

class IspiModel : public RegisterBlock {
public:
    struct Access { std::uint32_t cs; std::uint32_t reg; std::uint32_t data; Time at; };
    explicit IspiModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // Chip select 0 is the power-management die (PmuModel), 1 the analog baseband, 2 the FM block.
    // The analog baseband reads back registers 0-31 while bit 0 of its register 31 is clear and
    // 0x100-0x1FF while it is set (register 31 itself always): a read without the right page
    // returns another register's value.
    void SetRegister(std::uint32_t cs, std::uint32_t reg, std::uint16_t value);
    std::uint16_t Register(std::uint32_t cs, std::uint32_t reg) const;
    const std::vector<Access>& Writes() const { return writes_; }
    std::uint32_t Cfg() const { return cfg_; }

private:
    void Frame(std::uint32_t frame);

    Chip& chip_;
    std::array<std::array<std::uint16_t, 512>, 3> regs_ {};   // chip selects 1 and 2
    std::deque<std::uint32_t> rx_;
    std::vector<Access> writes_;
    std::uint32_t ctrl_ = 0;
    std::uint32_t cfg_ = 0;
};

// Immediate transfers go to a transceiver register file. Queued commands leave one at a time on
// the TCU's send-SPI-command event. A transfer's bytes come from the data FIFO, written directly
// or filled from the IFC's circular RF SPI channel; a recorder keeps each queued command with
// the frame and quarter-bit count it left at.
class RfSpiModel : public RegisterBlock {
public:
    struct Access { std::uint32_t addr; std::uint32_t data; };
    struct Sent { std::uint64_t frame; std::uint32_t count; bool maskable; std::vector<std::uint8_t> bytes; };
    // One register write the transceiver takes: an immediate transfer, or one 4-byte word of a
    // queued command when its TCU event fires (`queued`, with that event's frame and count).
    struct XcvWrite { bool queued; std::uint64_t frame; std::uint32_t count; std::uint32_t addr; std::uint32_t data; };
    using WriteListener = std::function<void(const XcvWrite&)>;
    // The queued commands kept: the newest of them, once the module has run for minutes.
    static constexpr std::size_t kRecordLimit = 1u << 14;
    explicit RfSpiModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // The transceiver's 9-bit register space of 18-bit values.
    void SetRegister(std::uint32_t addr, std::uint32_t value) { xcv_.at(addr & 0x1FFu) = value & 0x3FFFFu; }
    const std::vector<Access>& Writes() const { return writes_; }   // the immediate ones
    std::uint32_t Cfg() const { return cfg_; }
    std::uint32_t ClkDivider() const { return clkDivider_; }
    const std::vector<Sent>& Recorded() const { return sent_; }
    // The transceiver model decodes what the register file takes.
    void AddWriteListener(WriteListener l) { writeListeners_.push_back(std::move(l)); }

private:
    static constexpr std::size_t kDataFifoDepth = 16;
    void Feed();
    std::size_t TakeDataBytes(std::span<std::uint8_t> out);
    void Send();
    void SendQueued(std::uint64_t frame, std::uint32_t count);
    void TakeWrite(const XcvWrite& w);

    Chip& chip_;
    IfcModel& ifc_;   // the circular channel that streams the data FIFO's bytes
    std::vector<Sent> sent_;
    std::array<std::uint32_t, 512> xcv_ {};
    std::deque<std::uint8_t> data_;
    std::deque<std::uint32_t> cmd_;
    std::deque<std::uint8_t> rx_;
    std::vector<Access> writes_;
    std::vector<WriteListener> writeListeners_;
    std::uint32_t cfg_ = 0;
    std::uint32_t clkDivider_ = 0;
    std::uint32_t irqCause_ = 0;
};

}  // namespace sim
