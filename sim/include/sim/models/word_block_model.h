// A block whose registers keep what is written and read it back: pad and pin configuration that
// nothing in the simulated world reacts to. An offset outside the block's registers is a fault.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bus.h"

namespace sim {

class WordBlockModel : public RegisterBlock {
public:
    // `registers` bytes of registers at the start of a block of `size` bytes.
    WordBlockModel(const char* name, std::uint32_t base, std::uint32_t size, std::uint32_t registers);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    std::uint32_t Word(std::uint32_t offset) const { return words_.at(offset / 4); }

private:
    std::vector<std::uint32_t> words_;
};

class Chip;

// The IO-mux's pad configuration.
class IomuxModel : public WordBlockModel {
public:
    explicit IomuxModel(Chip& chip);
};

// The SPI flash interface's configuration registers.
class SpiFlashIfModel : public WordBlockModel {
public:
    explicit SpiFlashIfModel(Chip& chip);
};

// The LCD controller, as far as it is modelled: the bus timing of its memory interface, which
// keeps what is written. Its other registers are faults until the controller itself is modelled.
class GoudaModel : public RegisterBlock {
public:
    explicit GoudaModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    std::uint32_t Timing() const { return timing_; }
    // Every value the timing register was given, in order.
    const std::vector<std::uint32_t>& TimingWrites() const { return timingWrites_; }

private:
    std::uint32_t timing_ = 0;
    std::vector<std::uint32_t> timingWrites_;
};

}  // namespace sim
