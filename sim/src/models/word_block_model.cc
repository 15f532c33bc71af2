/*
 * Models register blocks as plain storage: each word starts at zero, reads back as last written
 * and triggers nothing else.
 */
#include "sim/models/word_block_model.h"

#include <cstddef>

#include "hx41_map.h"
#include "iomux.h"

namespace sim {

WordBlockModel::WordBlockModel(const char* name, std::uint32_t base, std::uint32_t size, std::uint32_t registers)
    : RegisterBlock(name, base, size), words_(registers / 4, 0)
{
}

IomuxModel::IomuxModel(Chip&) : WordBlockModel("IO-mux", REG_IOMUX_BASE, 0x1000, sizeof(HWP_IOMUX_T)) {}

SpiFlashIfModel::SpiFlashIfModel(Chip&) : WordBlockModel("SPI flash interface", REG_SPI_FLASH_IF_BASE, 0x1000, 0x20) {}

std::uint32_t WordBlockModel::Read(std::uint32_t offset)
{
    // The offset is in bytes: with 0x20 bytes stored, 0x1C is word 7 and 0x20 already goes to
    // Unmapped.
    if (offset / 4 < words_.size()) { return words_[offset / 4]; }
    return Unmapped(offset);
}

void WordBlockModel::Write(std::uint32_t offset, std::uint32_t value)
{
    if (offset / 4 < words_.size()) { words_[offset / 4] = value; return; }
    Unmapped(offset, "write");
}

}  // namespace sim
