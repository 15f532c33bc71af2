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

}  // namespace sim
