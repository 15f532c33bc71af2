/*
 * Simulates a DMA engine that copies or fills memory, computes a checksum or deciphers a buffer,
 * spread over simulated time. A control write with the enable bit calls Start, which fixes the end
 * time and books Finish as an event. Plain transfers move lazily: register reads and writes first
 * call CatchUp, which moves the bytes due by now, and Finish completes the rest. Checksum and
 * cipher passes are computed whole at the start, so CatchUp leaves them alone.
 */
#include "sim/models/dma_model.h"

#include <cstddef>
#include <vector>

#include "a5_keystream.h"
#include "dma.h"
#include "sim/chip.h"
#include "sim/models/intc_model.h"

namespace sim {
namespace {
// A simulated address is used as the host address of the same number, so the memory must be mapped
// there before a transfer touches it.
std::uint8_t* At(std::uint32_t address) { return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address)); }

// CRC-24 of the LLC layer: polynomial 0xBBA1B5 taken least significant bit first, register
// preset to ones, sent complemented.
constexpr std::uint32_t kFcsPolyReflected = 0xAD85DDu;
}  // namespace

DmaModel::DmaModel(Chip& chip) : RegisterBlock("DMA engine", REG_DMA_BASE, 0x1000), chip_(chip) {}

// The booked event captures this, so it must not outlive the model.
DmaModel::~DmaModel() { chip_.Events().Cancel(end_); }

std::uint32_t DmaModel::Fcs(const std::uint8_t* data, std::uint32_t size)
{
    std::uint32_t crc = 0xFFFFFFu;
    for (std::uint32_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The low bit leaves first, which is why the polynomial is held in reflected form.
        for (unsigned b = 0; b < 8; ++b) { crc = (crc & 1u) ? (crc >> 1) ^ kFcsPolyReflected : crc >> 1; }
    }
    // The complement also sets the bits above the 24-bit register, hence the mask.
    return ~crc & DMA_FCS_MASK;
}

std::uint32_t DmaModel::Read(std::uint32_t offset)
{
    CatchUp();
    switch (offset) {
    case offsetof(HWP_DMA_T, getChannel):   return running_ ? 0 : DMA_CHANNEL_FREE;
    case offsetof(HWP_DMA_T, status):       return (running_ ? DMA_STATUS_RUNNING : 0) | (done_ ? DMA_STATUS_DONE : 0);
    case offsetof(HWP_DMA_T, control):      return control_;
    case offsetof(HWP_DMA_T, srcAddr):      return src_;
    case offsetof(HWP_DMA_T, dstAddr):      return dst_;
    case offsetof(HWP_DMA_T, alterDstAddr): return altDst_;
    case offsetof(HWP_DMA_T, xferSize):     return size_;
    case offsetof(HWP_DMA_T, pattern):      return pattern_;
    case offsetof(HWP_DMA_T, kcLow):        return kcLow_;
    case offsetof(HWP_DMA_T, kcHigh):       return kcHigh_;
    case offsetof(HWP_DMA_T, messKey):      return messKey_;
    case offsetof(HWP_DMA_T, fcs):          return fcs_;
    default:                                return Unmapped(offset);
    }
}

void DmaModel::Write(std::uint32_t offset, std::uint32_t value)
{
    CatchUp();
    // The address and size registers are the transfer's own running counters, so they are locked
    // until it ends; control stays open for stopping it and for the interrupt bits.
    if (running_ && offset != offsetof(HWP_DMA_T, control)) {
        Unmapped(offset, "write while the engine runs");
        return;
    }
    switch (offset) {
    case offsetof(HWP_DMA_T, srcAddr):      src_ = value; break;
    case offsetof(HWP_DMA_T, dstAddr):      dst_ = value; break;
    case offsetof(HWP_DMA_T, alterDstAddr): altDst_ = value; break;
    case offsetof(HWP_DMA_T, xferSize):     size_ = value & DMA_SIZE_MASK; break;
    case offsetof(HWP_DMA_T, pattern):      pattern_ = value; break;
    case offsetof(HWP_DMA_T, kcLow):        kcLow_ = value; break;
    case offsetof(HWP_DMA_T, kcHigh):       kcHigh_ = value; break;
    case offsetof(HWP_DMA_T, messKey):      messKey_ = value; break;
    case offsetof(HWP_DMA_T, control):
        // Handled before the branches, so one write can clear the old done flag and start the next
        // transfer.
        if (value & DMA_CTRL_INT_CLEAR) { done_ = false; }
        if (running_) {
            if (value & DMA_CTRL_STOP) {
                // The bytes moved so far stay moved; the registers show where it stopped.
                running_ = false;
                chip_.Events().Cancel(end_);
                endsAt_ = kNever;
            }
            // Just the interrupt mask may change here: CatchUp and Move still read the mode and
            // pattern bits for the rest of this transfer.
            control_ = (control_ & ~DMA_CTRL_INT_MASK) | (value & DMA_CTRL_INT_MASK);
        } else {
            // Clear and stop act once and are not stored. control_ must be set before Start,
            // because RunPass picks its work from it.
            control_ = value & ~(DMA_CTRL_INT_CLEAR | DMA_CTRL_STOP);
            if (value & DMA_CTRL_ENABLE) { Start(value); }
        }
        UpdateLine();
        break;
    default:
        Unmapped(offset, "write");
        break;
    }
}

Time DmaModel::NextChange(std::uint32_t offset) const
{
    // control_ changes through writes alone, so it has no coming change to report; for the others
    // the end of the transfer is given.
    return running_ && offset != offsetof(HWP_DMA_T, control) ? endsAt_ : kNever;
}

void DmaModel::Start(std::uint32_t control)
{
    ++transfers_;
    running_ = true;
    done_ = false;
    moved_ = 0;
    startedAt_ = chip_.Now();
    // Rounds up to whole cycles and adds one: at 4 bytes a cycle, 10 bytes take 3 + 1 cycles. A
    // size of 0 still takes one cycle, so its end also arrives through the event.
    const std::uint32_t words = (size_ + DMA_BYTES_PER_CYCLE - 1) / DMA_BYTES_PER_CYCLE;
    endsAt_ = startedAt_ + (words + 1) * kCycle;
    if (control & (DMA_CTRL_FCS | DMA_CTRL_GEA)) {
        RunPass();   // the result shows when the engine reports done
    }
    end_ = chip_.Events().At(endsAt_, [this] { end_ = 0; Finish(); });
}

void DmaModel::CatchUp()
{
    if (!running_ || (control_ & (DMA_CTRL_FCS | DMA_CTRL_GEA))) { return; }
    const std::uint64_t cycles = (chip_.Now() - startedAt_) / kCycle;
    const std::uint64_t due = cycles * DMA_BYTES_PER_CYCLE;
    // Move raises moved_ and lowers size_ together, so their sum stays the size first asked for.
    // With 16 bytes moved, 24 left and 32 due, the total is 40 and 16 more are moved.
    const std::uint32_t total = moved_ + size_;
    // Compared in 64 bits before narrowing, so a long wait cannot wrap to a small count.
    const std::uint32_t target = due < total ? static_cast<std::uint32_t>(due) : total;
    if (target > moved_) { Move(target - moved_); }
}

void DmaModel::Move(std::uint32_t bytes)
{
    const std::uint32_t mode = (control_ & DMA_CTRL_MODE_MASK) >> DMA_CTRL_MODE_SHIFT;
    const bool fill = (control_ & DMA_CTRL_PATTERN) != 0;
    for (std::uint32_t i = 0; i < bytes; ++i, ++moved_, --size_) {
        // Taken from moved_ and not from i, so a transfer continued by a later call keeps its
        // place in the word and in the pattern.
        const std::uint32_t lane = moved_ % DMA_BYTES_PER_CYCLE;
        const std::uint8_t byte = fill ? static_cast<std::uint8_t>(pattern_ >> (8 * lane)) : *At(src_);
        if (!fill) { ++src_; }
        switch (mode) {
        case DMA_MODE_CONST_ADDR:
            *At(dst_ + lane) = byte;      // a FIFO's word register: every word to the same place
            break;
        case DMA_MODE_ALTERN_ADDR:
            // Words go to the destination and the alternate destination by turns.
            if ((moved_ / DMA_BYTES_PER_CYCLE) % 2 == 0) { *At(dst_++) = byte; } else { *At(altDst_++) = byte; }
            break;
        default:
            *At(dst_++) = byte;
            break;
        }
    }
}

void DmaModel::RunPass()
{
    std::uint8_t* src = At(src_);
    if (control_ & DMA_CTRL_FCS) {
        fcs_ = Fcs(src, size_);
    } else {
        // The key goes in with its most significant byte first: kcHigh 0x11223344 and kcLow
        // 0x55667788 give 11 22 33 44 55 66 77 88.
        const std::uint8_t kc[8] = {static_cast<std::uint8_t>(kcHigh_ >> 24), static_cast<std::uint8_t>(kcHigh_ >> 16),
                                    static_cast<std::uint8_t>(kcHigh_ >> 8),  static_cast<std::uint8_t>(kcHigh_),
                                    static_cast<std::uint8_t>(kcLow_ >> 24),  static_cast<std::uint8_t>(kcLow_ >> 16),
                                    static_cast<std::uint8_t>(kcLow_ >> 8),   static_cast<std::uint8_t>(kcLow_)};
        const bool gea3 = (control_ & DMA_CTRL_GEA_ALGO) && (control_ & DMA_CTRL_GEA3);
        if (!gea3) {
            Unmapped(offsetof(HWP_DMA_T, control), "GEA pass of an algorithm the model does not compute (GEA/1, GEA/2)");
            return;
        }
        std::vector<std::uint8_t> stream(size_);
        const unsigned direction = (control_ & DMA_CTRL_GEA_DIRECTION) ? 1u : 0u;
        a5::Gea3(kc, messKey_, direction, stream.data(), size_);
        std::uint8_t* dst = At(dst_);
        // A byte is read before its own place is written, so source and destination may be the
        // same buffer.
        for (std::uint32_t i = 0; i < size_; ++i) { dst[i] = static_cast<std::uint8_t>(src[i] ^ stream[i]); }
    }
}

void DmaModel::Finish()
{
    // Must come before running_ falls, since CatchUp does nothing for a stopped engine.
    CatchUp();
    if (!(control_ & (DMA_CTRL_FCS | DMA_CTRL_GEA)) && size_ != 0) { Move(size_); }
    size_ = 0;
    running_ = false;
    done_ = true;
    endsAt_ = kNever;
    UpdateLine();
}

void DmaModel::UpdateLine()
{
    // The line is a level made from the done flag and the interrupt mask, so code that changes
    // either has to call this afterwards.
    chip_.Model<sim::IntcModel>().SetLevel(kLine, done_ && (control_ & DMA_CTRL_INT_MASK) != 0);
}

}  // namespace sim
