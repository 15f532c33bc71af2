/*
 * Serves a block device out of one byte vector: the read, write and erase entries of the device
 * table check their range against the vector's size, then copy or fill at block times 512. The
 * vector is empty until ResetRamVolume gives it 2048 blocks of 0xFF, so a transfer of one block or
 * more before that call gets -VFS_EINVAL.
 */
#include "sdk_ram_volume.h"

#include <cstring>

namespace sdk_test {
namespace {

std::vector<UINT8> g_blocks;

// The end may touch the volume's end: block 2047 with count 1 passes, with count 2 it is refused.
// A count of 0 inside the volume passes and moves nothing.
bool InVolume(uint64_t block, int count) { return count >= 0 && (block + UINT32(count)) * kRamBlockSize <= g_blocks.size(); }

int Erase(block_device_t*, uint64_t block, int count)
{
    if (!InVolume(block, count)) { return -VFS_EINVAL; }
    std::memset(g_blocks.data() + block * kRamBlockSize, 0xFF, size_t(count) * kRamBlockSize);
    return count;
}

block_device_t g_volume {{RamVolumeRead, RamVolumeWrite, Erase, nullptr}, int(kRamBlockSize), 2048, nullptr};

}  // namespace

int RamVolumeRead(block_device_t*, uint64_t block, int count, void* buffer)
{
    if (!InVolume(block, count)) { return -VFS_EINVAL; }
    std::memcpy(buffer, g_blocks.data() + block * kRamBlockSize, size_t(count) * kRamBlockSize);
    return count;
}

int RamVolumeWrite(block_device_t*, uint64_t block, int count, const void* data)
{
    if (!InVolume(block, count)) { return -VFS_EINVAL; }
    // Replaces the old bytes outright, whether or not the blocks were erased first.
    std::memcpy(g_blocks.data() + block * kRamBlockSize, data, size_t(count) * kRamBlockSize);
    return count;
}

block_device_t* RamVolume() { return &g_volume; }
void ResetRamVolume() { g_blocks.assign(size_t(g_volume.block_count) * kRamBlockSize, 0xFF); }
std::vector<UINT8>& RamBlocks() { return g_blocks; }

}  // namespace sdk_test
