#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "rf_spi.h"
#include "sim/bounded_record.h"
#include "sim/chip.h"
#include "sim/models/memory_bus_models.h"
#include "sim/models/serial_models.h"
#include "sim/models/tcu_model.h"

namespace sim {

namespace {
constexpr std::uint32_t kSendSpiCmdEvent = 24;
constexpr std::uint32_t kCmdMaskable = 1u << 31;
}  // namespace

RfSpiModel::RfSpiModel(Chip& chip) : RegisterBlock("RF SPI", REG_RF_SPI_BASE, 0x1000), chip_(chip), ifc_(chip.Model<IfcModel>())
{
    // A read only looks at the FIFOs' books (the levels polled before each queued command, the
    // bytes received): answered in place. A write may send or flush, and stays on the models'.
    AnswerReadsInPlace(0, Size());
    chip.Model<TcuModel>().AddListener(TcuModel::EventSet(kSendSpiCmdEvent), [this](const TcuModel::Fired& f) {
        if (f.id == kSendSpiCmdEvent) { SendQueued(f.frame, f.count); }
    });
    ifc_.ConnectRfSpi([this] { Feed(); });
}

// The circular channel keeps the data FIFO filled while it has a count.
void RfSpiModel::Feed()
{
    std::array<std::uint8_t, kDataFifoDepth> bytes {};
    const std::size_t room = data_.size() < kDataFifoDepth ? kDataFifoDepth - data_.size() : 0;
    const std::size_t got = ifc_.TakeRfSpiBytes(std::span {bytes}.first(room));
    data_.insert(data_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
}

// The bytes a transfer sends: the FIFO's oldest, then what the channel streams behind them; how
// many there were. The FIFO is refilled once the transfer has taken its bytes (Feed), which
// leaves it as a refill after every byte would.
std::size_t RfSpiModel::TakeDataBytes(std::span<std::uint8_t> out)
{
    const std::size_t fromFifo = std::min(out.size(), data_.size());
    std::copy_n(data_.begin(), fromFifo, out.begin());
    data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(fromFifo));
    return fromFifo + ifc_.TakeRfSpiBytes(out.subspan(fromFifo));
}

// The oldest command of the FIFO with its bytes; an empty FIFO sends nothing.
void RfSpiModel::SendQueued(std::uint64_t frame, std::uint32_t count)
{
    if (cmd_.empty()) { return; }
    const std::uint32_t word = cmd_.front();
    cmd_.pop_front();
    // The bytes go on this stack in a plain buffer, and the record is made once they are sent: a
    // fault (here or in a listener) stops the run on this stack without unwinding it.
    std::array<std::uint8_t, 0xFF> bytes;
    const std::size_t length = word & 0xFFu;
    const std::size_t taken = TakeDataBytes(std::span {bytes}.first(length));
    if (taken < length) {
        Unmapped(offsetof(HWP_RF_SPI_T, cmdFifo), "command with fewer bytes than its count in the circular buffer");
    }
    // A queued command is a run of 4-byte write words, most significant byte first.
    for (std::size_t i = 0; i + 4 <= taken; i += 4) {
        const std::uint8_t* b = &bytes[i];
        if (b[0] & RF_SPI_XCV_READ) { continue; }
        TakeWrite({true, frame, count, (std::uint32_t{b[0]} << 2) | (b[1] >> 6),
                   ((b[1] & 0x3Fu) << 12) | (std::uint32_t{b[2]} << 4) | (b[3] >> 4)});
    }
    const bool maskable = (word & kCmdMaskable) != 0;
    AppendBounded(sent_, Sent {frame, count, maskable, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken)}}, kRecordLimit);
    Feed();
}

void RfSpiModel::TakeWrite(const XcvWrite& w)
{
    xcv_[w.addr] = w.data;
    if (!w.queued) { writes_.push_back({w.addr, w.data}); }
    for (const WriteListener& l : writeListeners_) { l(w); }
}

std::uint32_t RfSpiModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_RF_SPI_T, cfg):
        return cfg_;
    case offsetof(HWP_RF_SPI_T, status):
        // Shortcut: a transfer completes when it is started, so the block is never active.
        return (static_cast<std::uint32_t>(cmd_.size() & RF_SPI_LEVEL_MASK) << RF_SPI_CMD_LEVEL_SHIFT) |
               (static_cast<std::uint32_t>(data_.size() & RF_SPI_LEVEL_MASK) << RF_SPI_DATA_LEVEL_SHIFT) |
               (static_cast<std::uint32_t>(rx_.size() & RF_SPI_RX_LEVEL_MASK) << RF_SPI_RX_LEVEL_SHIFT);
    case offsetof(HWP_RF_SPI_T, rxData): {
        if (rx_.empty()) { return Unmapped(offset, "read of an empty RX FIFO"); }
        const std::uint8_t byte = rx_.front();
        rx_.pop_front();
        return byte;
    }
    case offsetof(HWP_RF_SPI_T, irqCause):   return irqCause_;
    case offsetof(HWP_RF_SPI_T, clkDivider): return clkDivider_;
    default:                                 return Unmapped(offset);
    }
}

void RfSpiModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_RF_SPI_T, cfg):        cfg_ = value; break;
    case offsetof(HWP_RF_SPI_T, status):     break;   // clears error bits; the model raises none
    case offsetof(HWP_RF_SPI_T, cmdFifo):    cmd_.push_back(value & (0xFFu | kCmdMaskable)); break;
    case offsetof(HWP_RF_SPI_T, dataFifo):   data_.push_back(static_cast<std::uint8_t>(value)); break;
    case offsetof(HWP_RF_SPI_T, irqCause):   irqCause_ &= ~value; break;
    case offsetof(HWP_RF_SPI_T, clkDivider): clkDivider_ = value; break;
    case offsetof(HWP_RF_SPI_T, ctrl):
        if (value & (RF_SPI_CTRL_FLUSH_IMM | RF_SPI_CTRL_FLUSH)) {
            data_.clear();
            cmd_.clear();
            rx_.clear();
        }
        if (value & RF_SPI_CTRL_SEND) { Send(); }
        break;
    default:
        Unmapped(offset, "write");
        break;
    }
}

// One transfer of the command FIFO's byte count, its bytes from the data FIFO (which the
// circular channel refills): a 2-byte read (bit 7 of the first byte) of a 9-bit address answers
// three bytes when input is enabled; each 4-byte word writes 18 bits.
void RfSpiModel::Send()
{
    if (cmd_.empty()) { return; }
    const std::uint32_t count = cmd_.front() & 0xFFu;
    cmd_.pop_front();
    std::array<std::uint8_t, 0xFF> b;   // a plain buffer, as in SendQueued
    if (TakeDataBytes(std::span {b}.first(count)) < count) {
        Unmapped(offsetof(HWP_RF_SPI_T, ctrl), "send of more bytes than the data FIFO holds");
        return;
    }
    Feed();
    if (count == 2 && (b[0] & RF_SPI_XCV_READ)) {
        if ((cfg_ & RF_SPI_CFG_INPUT_EN) == 0) { return; }   // nothing is sampled without input
        const std::uint32_t v = xcv_[((b[0] & 0x7Fu) << 2) | (b[1] >> 6)];
        rx_.push_back(static_cast<std::uint8_t>(v >> 10));
        rx_.push_back(static_cast<std::uint8_t>(v >> 2));
        rx_.push_back(static_cast<std::uint8_t>(v & 3u));
    } else if (count != 0 && count % 4 == 0) {
        for (std::uint32_t i = 0; i < count; i += 4) {
            TakeWrite({false, 0, 0, ((b[i] & 0x7Fu) << 2) | (b[i + 1] >> 6),
                       ((b[i + 1] & 0x3Fu) << 12) | (std::uint32_t{b[i + 2]} << 4) | (b[i + 3] >> 4)});
        }
    } else {
        Unmapped(offsetof(HWP_RF_SPI_T, ctrl), "transfer the transceiver does not understand");
    }
}

}  // namespace sim
