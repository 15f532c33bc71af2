// A flash volume in host memory for the families' tests: its blocks read 0xFF once discarded, as
// the flash's do.
#pragma once

#include <cstdint>
#include <vector>

#include "block_device.h"
#include "vfs.h"

namespace sdk_test {

constexpr UINT32 kRamBlockSize = 512;

// The volume's device, 2048 blocks of kRamBlockSize; ResetRamVolume erases it whole.
block_device_t* RamVolume();
void ResetRamVolume();
// The volume's blocks, for a device table that serves the same blocks.
std::vector<UINT8>& RamBlocks();
int RamVolumeRead(block_device_t*, uint64_t block, int count, void* buffer);
int RamVolumeWrite(block_device_t*, uint64_t block, int count, const void* data);

}  // namespace sdk_test
