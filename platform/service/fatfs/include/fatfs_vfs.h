// The FAT volumes in the virtual file system: a block device (the memory card) mounted at a base
// path such as "/t". Where the FS_ API already holds a volume at that path, the virtual file
// system serves that same volume: one mount, one allocation table in memory, both APIs.
#pragma once

#include "block_device.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0, or -1 with errno: EINVAL (no device or path), EXDEV (no free device or volume), and the
// mount's own errors (a device without a FAT volume: ENODEV).
int fatfs_vfs_mount(const char* base_path, block_device_t* device);

#ifdef __cplusplus
}
#endif
