// FS_ file throughput and VDS wear on the simulated flash, brought up as at start.
//
// 1. A 64 KB file written and read back through the FS_ API, in blocks of `chunk` bytes, on a
//    FAT volume over the flash block device of the main file system's region (the VDS
//    partition holds only 10 KB); reported in simulated time.
// 2. A hot file: one small file of the FS_ root volume on the VDS partition "VDS0" rewritten
//    `rewrites` times; reported as flash bytes erased per byte written.
//
//   storage_bench [chunk] [rewrites] [hot file size]     (defaults: 4096, 200, 512)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cos_flash_cache.h"
#include "dsm.h"
#include "flash_block_device.h"
#include "fs_api.h"
#include "memd_m.h"
#include "os_doubles.h"
#include "sim/chip.h"
#include "sim/memory.h"
#include "sim/models/spi_flash_model.h"
#include "vds.h"

namespace {

constexpr std::uint32_t kMainOffset = 0x390000, kMainSize = 0x66000;
block_device_t* g_dev = nullptr;

INT32 Open(const char*, UINT32* h) { *h = 0; return 0; }
INT32 Nothing(UINT32) { return 0; }
INT32 NothingSized(UINT32, UINT32) { return 0; }
INT32 Read(UINT32, UINT32 b, UINT8* buf) { return bdev_read(g_dev, b, 1, buf) == 1 ? 0 : -1; }
INT32 Write(UINT32, UINT32 b, UINT8* buf) { return bdev_write(g_dev, b, 1, buf) == 1 ? 0 : -1; }
INT32 Info(UINT32, UINT32* blocks, UINT32* size) { *blocks = UINT32(g_dev->block_count); *size = 512; return 0; }
const DSM_DEV_OPS kMainOps {Open, Nothing, Read, Write, nullptr, Info, NothingSized, Nothing, NothingSized, Nothing, Nothing, Nothing, Nothing};

std::u16string U(const char* s)
{
    std::u16string out;
    for (; *s != 0; ++s) { out.push_back(char16_t(*s)); }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const UINT32 chunk = argc > 1 ? UINT32(std::atoi(argv[1])) : 4096;
    const int rewrites = argc > 2 ? std::atoi(argv[2]) : 200;
    const UINT32 hot = argc > 3 ? UINT32(std::atoi(argv[3])) : 512;
    std::memset(sim::Memory::Instance().FlashForModel() + kMainOffset, 0xFF, kMainSize);
    std::memset(sim::Memory::Instance().FlashForModel() + 0x3F6000, 0xFF, 0x4000);
    os_doubles::Reset();
    sim::Board board;
    sim::Chip chip(board);
    chip.Model<sim::SpiFlashModel>().LogCommands(false);
    int failures = 0;
    sim::Time writeTime = 0, readTime = 0;
    UINT64 erasedBefore = 0, erasedAfter = 0;
    const sim::RunResult r = chip.Run([&] {
        static const MEMD_FLASH_CONFIG_T kBoardConfig {{0x100A2206, 0x00010011}};
        memd_FlashOpen(&kBoardConfig);
        COS_RegisterFlashCache();
        memd_Init();
        if (flashBlockDeviceFormat(kMainOffset, kMainSize, 8192, 512) != 1) { ++failures; return; }
        g_dev = flashBlockDeviceCreate(kMainOffset, kMainSize, 8192, 512, false);
        if (g_dev == nullptr) { ++failures; return; }

        // 1. Throughput on the main region.
        DSM_CONFIG_T cfg {};
        cfg.dsmPartitionNumber = 1;
        cfg.dsmPartitionInfo[0] = {"MAIN", DSM_MEM_DEV_FLASH, DSM_CHECK_LEVEL_1, 0, 0, DSM_MODULE_FS_ROOT};
        if (DSM_DevInitWith(&cfg, &kMainOps, nullptr) != 0 || FS_PowerOn() != 0 || FS_Format("MAIN", 1, 0) != 0 ||
            FS_MountRoot(nullptr) != 0) {
            ++failures;
            return;
        }
        std::vector<UINT8> data(64 * 1024);
        for (size_t i = 0; i < data.size(); ++i) { data[i] = UINT8(i * 13); }
        const std::u16string name = U("/throughput.bin");
        sim::Time t0 = chip.Now();
        INT32 fd = FS_Create(reinterpret_cast<const UINT16*>(name.c_str()), 0);
        for (UINT32 off = 0; off < data.size(); off += chunk) {
            failures += FS_Write(fd, data.data() + off, std::min<UINT32>(chunk, UINT32(data.size()) - off)) < 0;
        }
        failures += FS_Close(fd) != 0;
        writeTime = chip.Now() - t0;
        std::vector<UINT8> back(data.size());
        t0 = chip.Now();
        fd = FS_Open(reinterpret_cast<const UINT16*>(name.c_str()), FS_O_RDONLY, 0);
        for (UINT32 off = 0; off < back.size(); off += chunk) {
            failures += FS_Read(fd, back.data() + off, std::min<UINT32>(chunk, UINT32(back.size()) - off)) < 0;
        }
        failures += FS_Close(fd) != 0;
        readTime = chip.Now() - t0;
        failures += back != data;

        // 2. A hot file on the VDS partition.
        if (VDS_Init() != 0 || DSM_DevInit() != 0 || FS_PowerOn() != 0 || FS_Format("VDS0", 1, 0) != 0 ||
            FS_MountRoot(nullptr) != 0) {
            ++failures;
            return;
        }
        std::vector<UINT8> settings(hot);
        const std::u16string hotName = U("/settings.bin");
        erasedBefore = vds_ErasedBytes();
        for (int i = 0; i < rewrites; ++i) {
            std::fill(settings.begin(), settings.end(), UINT8(i));
            fd = FS_Create(reinterpret_cast<const UINT16*>(hotName.c_str()), 0);
            failures += FS_Write(fd, settings.data(), hot) != INT32(hot);
            failures += FS_Close(fd) != 0;
        }
        erasedAfter = vds_ErasedBytes();
    }, sim::kNever);
    if (r.reason != sim::StopReason::Returned || failures != 0) {
        std::fprintf(stderr, "run ended badly: %d failures, %s\n", failures, r.message.c_str());
        return 1;
    }
    const double kb = 64.0;
    std::printf("FS_ 64 KB file in %u-byte calls: write %.3f ms simulated (%.1f KB/s)\n", unsigned(chunk),
                double(writeTime) / double(sim::kMillisecond), kb * double(sim::kUnitsPerSecond) / double(writeTime));
    // Reads go through the flash's memory-mapped window, which the model does not time.
    if (readTime == 0) { std::printf("FS_ 64 KB file read: no simulated time (memory-mapped flash reads)\n"); }
    else {
        std::printf("FS_ 64 KB file read: %.3f ms simulated (%.1f KB/s)\n", double(readTime) / double(sim::kMillisecond),
                    kb * double(sim::kUnitsPerSecond) / double(readTime));
    }
    const double written = double(rewrites) * double(hot);
    if (written == 0) { return 0; }
    std::printf("VDS hot file: %d rewrites of %u bytes, %.0f bytes erased, %.2f bytes erased per byte written\n", rewrites,
                unsigned(hot), double(erasedAfter - erasedBefore), double(erasedAfter - erasedBefore) / written);
    return 0;
}
