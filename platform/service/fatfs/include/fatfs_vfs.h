// The FAT volumes in the virtual file system: a block device (the memory card) mounted at a base
// path such as "/t". Where the FS_ API already holds a volume at that path, the virtual file
// system serves that same volume: one mount, one allocation table in memory, both APIs.
#pragma once

#include "block_device.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0, or -1 with errno: EINVAL (no device or path), EXDEV (no free device or volume), and the
// mount's own errors (a device without a FAT volume: ENODEV).
int fatfs_vfs_mount(const char* base_path, block_device_t* device);
// Unmounts the context a mount registered: the handles open on its volume go, and a device
// mounted by fatfs_vfs_mount is let go. 0.
int fat_vfs_umount(void* ctx);

// The FAT device numbers of block devices: set_device attaches a device under a number that
// neither the storage device table nor another mount uses (0 when none is left);
// remove_device lets it go.
UINT32 fat_disk_set_device(block_device_t* device);
void fat_disk_remove_device(UINT32 drive);

#ifdef __cplusplus
}
#endif
