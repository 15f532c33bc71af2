// The flash block device over its flash region and the flash file system at "/". Without them
// nothing the system keeps survives, so failing to bring them up stops the system.
#include "bal_internal.h"
#include "flash_block_device.h"
#include "sffs.h"

namespace {

constexpr uint32_t kRegionOffset = 0x390000;
constexpr uint32_t kRegionSize = 0x66000;
constexpr uint32_t kEraseBlock = 8192;
constexpr uint32_t kProgramBlock = 512;
constexpr int kCacheBlocks = 4;

block_device_t* CreateBlockDevice()
{
    block_device_t* dev = flashBlockDeviceCreate(kRegionOffset, kRegionSize, kEraseBlock, kProgramBlock, false);
    if (dev != nullptr) { return dev; }
    sxs_fprintf(bal::kErrorTrace, "BAL: flash block device not found, formatting the region");
    COS_Assert(flashBlockDeviceFormat(kRegionOffset, kRegionSize, kEraseBlock, kProgramBlock) != 0,
               "Failed to format flash block device");
    dev = flashBlockDeviceCreate(kRegionOffset, kRegionSize, kEraseBlock, kProgramBlock, false);
    COS_Assert(dev != nullptr, "Failed to mount flash block device");
    return dev;
}

}  // namespace

void bal::MountFlashFileSystem()
{
    block_device_t* dev = CreateBlockDevice();
    if (sffsVfsMount("/", dev, kCacheBlocks, false) == 0) { return; }
    sxs_fprintf(kErrorTrace, "BAL: no file system on the flash block device, making one");
    COS_Assert(sffsVfsMkfs(dev) == 0, "Failed to make file system");
    COS_Assert(sffsVfsMount("/", dev, kCacheBlocks, false) == 0, "Failed to mount file system");
}
