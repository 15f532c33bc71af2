// Rewrites one small file many times as a safe file through the virtual file system, on the
// flash block device and file system brought up as at start, and reports how the erases spread
// over the region's erase blocks and how many bytes were erased per byte written.
//
//   flash_wear_bench [rewrites] [file size]     (defaults: 500 rewrites of 2460 bytes)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cos_flash_cache.h"
#include "flash_block_device.h"
#include "memd_m.h"
#include "os_doubles.h"
#include "sffs.h"
#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/spi_flash_model.h"
#include "vfs.h"

namespace {

// The region begins on an erase-block boundary and holds a whole number of blocks: 0x66000 / 8192
// = 51, so each one gets its own counter in main.
constexpr std::uint32_t kOffset = 0x390000;
constexpr std::uint32_t kSize = 0x66000;
constexpr std::uint32_t kEraseBlock = 8192;
constexpr std::uint32_t kEraseBlocks = kSize / kEraseBlock;

// Each layer is tried as it stands first and formatted only if that fails. On erased flash no
// device is found, so the region is formatted and the device created again; a mount that fails
// leads to a new file system and a second mount. Null comes back only when no device could be
// made.
block_device_t* BringUp()
{
    block_device_t* dev = flashBlockDeviceCreate(kOffset, kSize, kEraseBlock, 512, false);
    if (dev == nullptr && flashBlockDeviceFormat(kOffset, kSize, kEraseBlock, 512) == 1) {
        dev = flashBlockDeviceCreate(kOffset, kSize, kEraseBlock, 512, false);
    }
    if (dev != nullptr && sffsVfsMount("/", dev, 4, false) != 0 && sffsVfsMkfs(dev) == 0) {
        (void)sffsVfsMount("/", dev, 4, false);
    }
    return dev;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rewrites = argc > 1 ? std::atoi(argv[1]) : 500;
    const std::size_t size = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 2460;
    // 0xFF is the erased state of NOR flash, so the run starts from a blank region.
    std::memset(sim::Memory::Instance().FlashForModel() + kOffset, 0xFF, kSize);
    os_doubles::Reset();
    sim::Board board;
    sim::Chip chip(board);
    chip.Model<sim::SpiFlashModel>().LogCommands(false);
    int failures = 0;
    std::size_t erasesBefore = 0;
    const sim::RunResult r = chip.Run([&] {
        static const MEMD_FLASH_CONFIG_T kBoardConfig {{0x100A2206, 0x00010011}};
        memd_FlashOpen(&kBoardConfig);
        COS_RegisterFlashCache();
        memd_Init();
        if (BringUp() == nullptr) {
            ++failures;
            return;
        }
        // Operations logged up to here belong to formatting and mounting; the tally starts at this
        // index so that only the rewrites count.
        erasesBefore = chip.Model<sim::SpiFlashModel>().Operations().size();
        std::vector<std::uint8_t> data(size);
        for (int i = 0; i < rewrites; ++i) {
            // The fill byte is i modulo 256, so successive rewrites always differ in content.
            std::fill(data.begin(), data.end(), static_cast<std::uint8_t>(i));
            // A short or failed write adds one and the loop carries on; the total is judged after
            // the run.
            failures += vfs_sfile_write("/bench.bin", data.data(), size) != static_cast<ssize_t>(size);
        }
    }, sim::kNever);
    if (r.reason != sim::StopReason::Returned || failures != 0) {
        std::fprintf(stderr, "run ended badly: %d failed writes, %s\n", failures, r.message.c_str());
        return 1;
    }

    std::vector<std::uint32_t> erases(kEraseBlocks, 0);
    std::uint64_t bytesErased = 0;
    const auto& ops = chip.Model<sim::SpiFlashModel>().Operations();
    for (std::size_t i = erasesBefore; i < ops.size(); ++i) {
        const sim::SpiFlashModel::Operation& op = ops[i];
        if (op.kind != sim::SpiFlashModel::OpKind::Erase || op.address < kOffset || op.address >= kOffset + kSize) { continue; }
        bytesErased += op.size;
        // Only an erase starting on a block boundary counts as a block erase, while every erase in
        // the region adds its bytes. A block erased as two 4096-byte halves thus adds 8192 bytes
        // but one erase.
        if ((op.address - kOffset) % kEraseBlock == 0) { ++erases[(op.address - kOffset) / kEraseBlock]; }
    }
    // Blocks never erased keep their zero and so pull the minimum down.
    const auto [lo, hi] = std::minmax_element(erases.begin(), erases.end());
    std::uint64_t total = 0;
    for (std::uint32_t e : erases) { total += e; }
    const double written = static_cast<double>(rewrites) * static_cast<double>(size);
    std::printf("rewrites of %zu bytes: %d (%.0f bytes written)\n", size, rewrites, written);
    std::printf("erase blocks: %u, erases per erase block: min %u, max %u, mean %.2f, spread %u\n", kEraseBlocks, *lo, *hi,
                static_cast<double>(total) / kEraseBlocks, *hi - *lo);
    // Only file contents count as written: one 8192-byte erase per 2460-byte rewrite would give
    // 3.33.
    std::printf("bytes erased per byte written: %.2f\n", static_cast<double>(bytesErased) / written);
    std::printf("erases per erase block:");
    for (std::uint32_t e : erases) { std::printf(" %u", e); }
    std::printf("\n");
    return 0;
}
