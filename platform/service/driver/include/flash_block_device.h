// A region of the NOR flash as a block device of rewritable logical blocks, with wear levelling
// and recovery from a power loss at any moment. The region holds erase blocks of E bytes, each
// split into program blocks of P bytes; the first program block of each erase block is its
// header. One erase block is kept erased as the spare, so the device offers
// (E/P − 1) × (S/E − 1) − 1 logical blocks of P bytes.
#pragma once

#include <stdint.h>

#include "block_device.h"

#ifdef __cplusplus
extern "C" {
#endif

// Scans and repairs the region and returns the device, or NULL for a bad geometry, no memory,
// or a region that does not hold this geometry (format it, then create again).
block_device_t* flashBlockDeviceCreate(uint32_t offset, uint32_t size, uint32_t eraseBlockSize,
                                       uint32_t programBlockSize, bool readOnly);
// Marks every erase block obsolete (nothing is erased), so that the next creation comes up with
// an empty device; 0 for a bad geometry or a header the flash does not take, else 1.
int flashBlockDeviceFormat(uint32_t offset, uint32_t size, uint32_t eraseBlockSize, uint32_t programBlockSize);

#ifdef __cplusplus
}
#endif
