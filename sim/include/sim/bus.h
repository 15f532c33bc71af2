// The register bus: every register block of the chip sits at its own address, and a read or a
// write of one of its words reaches the block's model at once. Each access also costs the CPU a
// little simulated time and is a point where a pending interrupt is taken.
#pragma once

#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif
// Entry points of the register type: the firmware's register accesses end here.
std::uint32_t sim_BusRead32(std::uint32_t address);
void sim_BusWrite32(std::uint32_t address, std::uint32_t value);
// The few 16-bit registers (the LCD controller's command slots); the main processor only.
void sim_BusWrite16(std::uint32_t address, std::uint16_t value);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <array>
#include <memory>

namespace sim {

class RegisterBlock {
public:
    RegisterBlock(const char* name, std::uint32_t base, std::uint32_t size)
        : name_(name), base_(base), size_(size) {}
    virtual ~RegisterBlock() = default;
    const char* Name() const { return name_; }
    std::uint32_t Base() const { return base_; }
    std::uint32_t Size() const { return size_; }

    virtual std::uint32_t Read(std::uint32_t offset) = 0;
    virtual void Write(std::uint32_t offset, std::uint32_t value) = 0;
    // A 16-bit write: only blocks with 16-bit registers take one.
    virtual void Write16(std::uint32_t offset, std::uint16_t) { Unmapped(offset, "16-bit write"); }
    // For a counter register: when its value will next change, kNever when it will not change on
    // its own. A processor that reads it again and again with nothing else in between is only
    // waiting for that moment, so the simulation jumps there instead of stepping each read.
    virtual std::uint64_t NextChange(std::uint32_t offset) const { return ~std::uint64_t{0}; }

    // A fault of the part, for tests of the firmware's time-outs: the bits of `mask` in the
    // register at `offset` read as those of `value` whatever the block does (a busy flag that
    // never drops, a FIFO that never drains). One register per block; a mask of 0 mends it.
    void StickBits(std::uint32_t offset, std::uint32_t mask, std::uint32_t value)
    {
        stuckOffset_ = offset;
        stuckMask_ = mask;
        stuckValue_ = value & mask;
    }
    // Whether the processor's access at `offset` is answered on the caller's stack: registers
    // whose access is a few steps of the model's own bookkeeping (no listener called, no event
    // fired, no wait), read and written far more often than the rest. Every other access runs on
    // the models' stack (Cpu::OnModelStack), and so does the time each access costs.
    bool AnsweredInPlace(std::uint32_t offset) const { return offset - inPlaceFrom_ < inPlaceSize_; }
    // The same for a read: registers whose write does more than their read.
    bool ReadAnsweredInPlace(std::uint32_t offset) const { return offset - readInPlaceFrom_ < readInPlaceSize_; }

    // What a read of `offset` that the model answered with `value` gives on the bus.
    std::uint32_t AsRead(std::uint32_t offset, std::uint32_t value) const
    {
        if (stuckMask_ == 0 || offset != stuckOffset_) { return value; }
        return (value & ~stuckMask_) | stuckValue_;
    }

protected:
    // An access no model handles: reported as a fault of the run (never a silent zero).
    std::uint32_t Unmapped(std::uint32_t offset, const char* what = "read");
    // The registers from `from` on, `size` bytes, answered in place (see AnsweredInPlace).
    void AnswerInPlace(std::uint32_t from, std::uint32_t size)
    {
        inPlaceFrom_ = readInPlaceFrom_ = from;
        inPlaceSize_ = readInPlaceSize_ = size;
    }
    // Only the reads of the registers from `from` on, `size` bytes, answered in place.
    void AnswerReadsInPlace(std::uint32_t from, std::uint32_t size)
    {
        readInPlaceFrom_ = from;
        readInPlaceSize_ = size;
    }

private:
    const char* name_;
    std::uint32_t base_;
    std::uint32_t size_;
    std::uint32_t stuckOffset_ = 0;
    std::uint32_t stuckMask_ = 0;
    std::uint32_t stuckValue_ = 0;
    std::uint32_t inPlaceFrom_ = 0;
    std::uint32_t inPlaceSize_ = 0;
    std::uint32_t readInPlaceFrom_ = 0;
    std::uint32_t readInPlaceSize_ = 0;
};

// Blocks are found through a direct table of 4 KB pages: one table of pages for each 16 MB
// region that holds a block, so a lookup is two indexings and a bounds check.
class Bus {
public:
    void Attach(RegisterBlock* block);   // a page already taken by another block aborts
    void Detach(RegisterBlock* block);
    RegisterBlock* Find(std::uint32_t address) const
    {
        const Pages* pages = regions_[address >> kRegionShift].get();
        if (pages == nullptr) { return nullptr; }
        RegisterBlock* block = (*pages)[(address >> kPageShift) & (kPagesPerRegion - 1)];
        return block != nullptr && address - block->Base() < block->Size() ? block : nullptr;
    }

    // Tracks repeated reads of one register returning one value: the signature of a polling loop.
    bool RepeatedRead(std::uint32_t address, std::uint32_t value)
    {
        const bool repeated = address == lastReadAddress_ && value == lastReadValue_;
        lastReadAddress_ = address;
        lastReadValue_ = value;
        return repeated;
    }
    void NoteWrite() { lastReadAddress_ = 0; }

private:
    static constexpr unsigned kPageShift = 12;
    static constexpr unsigned kRegionShift = 24;
    static constexpr std::uint32_t kPagesPerRegion = 1u << (kRegionShift - kPageShift);
    using Pages = std::array<RegisterBlock*, kPagesPerRegion>;

    std::array<std::unique_ptr<Pages>, 1u << (32 - kRegionShift)> regions_;
    std::uint32_t lastReadAddress_ = 0;
    std::uint32_t lastReadValue_ = 0;
};

}  // namespace sim
#endif
