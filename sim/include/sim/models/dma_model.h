// The general DMA engine: copies and pattern fills that move a word per 104 MHz cycle and raise
// the DMA interrupt line when done, and the two link-layer passes over a buffer: the 24-bit LLC
// frame check sequence and the GEA key stream XORed into a copy.
#pragma once

#include <cstdint>

#include "sim/bus.h"
#include "sim/event_queue.h"
#include "sim/time.h"

namespace sim {

class Chip;

class DmaModel : public RegisterBlock {
public:
    static constexpr unsigned kLine = 6;
    static constexpr Time kCycle = kUnitsPerSecond / 104'000'000;

    explicit DmaModel(Chip& chip);
    ~DmaModel() override;
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    Time NextChange(std::uint32_t offset) const override;

    // The LLC frame check sequence of `size` bytes: CRC-24 as the frame carries it, first
    // octet in bits 0-7.
    static std::uint32_t Fcs(const std::uint8_t* data, std::uint32_t size);
    bool Running() const { return running_; }
    unsigned Transfers() const { return transfers_; }   // started since power-up

private:
    void Start(std::uint32_t control);
    void CatchUp();                      // moves the bytes due by now
    void Move(std::uint32_t bytes);      // moves the next `bytes` of a copy or fill
    void Finish();
    void RunPass();                      // FCS or GEA over the whole buffer
    void UpdateLine();

    Chip& chip_;
    std::uint32_t control_ = 0;
    std::uint32_t src_ = 0, dst_ = 0, altDst_ = 0, size_ = 0, pattern_ = 0;
    std::uint32_t kcLow_ = 0, kcHigh_ = 0, messKey_ = 0, fcs_ = 0;
    std::uint32_t moved_ = 0;            // bytes of the running copy already moved
    bool running_ = false;
    bool done_ = false;
    Time startedAt_ = 0;
    Time endsAt_ = kNever;
    EventQueue::Handle end_ = 0;
    unsigned transfers_ = 0;
};

}  // namespace sim
