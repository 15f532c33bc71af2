// The flash block device over the system's region or a small one that collects often, with
// helpers that run one step at a time on the simulated chip.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "flash_block_device.h"
#include "flash_fixture.h"

struct FbdevGeometry {
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t ebSize;
    std::uint32_t pbSize;
};

// The system's instance: 51 erase blocks of 8 KB, 749 logical blocks of 512 bytes.
constexpr FbdevGeometry kSystemRegion {0x390000, 0x66000, 8192, 512};
// Four erase blocks: 44 logical blocks, and a collection every few writes once it is full.
constexpr FbdevGeometry kSmallRegion {0x390000, 0x8000, 8192, 512};

// A logical block's bytes, in a fixed array: a body cut short by a power cut leaves its frames
// on the simulated processor's stack unwound, so what they hold must own no heap memory.
using Block = std::array<std::uint8_t, 512>;

// The bytes of version `version` of logical block `lb`: every version differs everywhere.
Block BlockContent(std::uint32_t lb, std::uint32_t version);
// A block of `value` throughout (0xFF: what an unwritten or discarded block reads).
Block Filled(std::uint8_t value);

block_device_t* Create(const FbdevGeometry& g, bool readOnly = false);
// Creates, and when that fails formats and creates again, as the bring-up does.
block_device_t* CreateOrFormat(const FbdevGeometry& g);
Block ReadBlock(block_device_t* dev, std::uint32_t lb);
int WriteBlock(block_device_t* dev, std::uint32_t lb, std::uint32_t version);

// Erase-block markers and erase counts read from the flash.
std::uint8_t EbMarker(const FbdevGeometry& g, std::uint32_t eb);
std::uint32_t EbEraseCount(const FbdevGeometry& g, std::uint32_t eb);

// Streams of block rewrites over a region of four 4 KB erase blocks with 7 data blocks each:
// 20 logical blocks, and moves of few blocks.
constexpr FbdevGeometry kRewriteRegion {0x390000, 0x4000, 4096, 512};

class FbdevRewriteTest : public FlashTest {
protected:
    static constexpr std::uint32_t kBlocks = 20;
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;   // a block never written
    struct Rewrite { std::uint32_t lb; std::uint32_t version; };

    FbdevRewriteTest() { EraseOnHost(kRewriteRegion.offset, kRewriteRegion.size); }

    // Formats the region and writes version 0 of the blocks below `used`, then `prefill`.
    void Prepare(std::uint32_t used, const std::vector<Rewrite>& prefill);
    // Every logical block holds the version given (kNone: reads erased).
    static void ExpectBlocks(block_device_t* dev, const std::vector<std::uint32_t>& versions);

    std::vector<std::uint32_t> versions_;     // what Prepare left
};
