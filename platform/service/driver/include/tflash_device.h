// The memory card as a block device of 512-byte blocks. Every card transfer is tried up to three
// times, the card closed and opened again between tries; after three failures the call returns 0.
#pragma once

#include "block_device.h"

#ifdef __cplusplus
extern "C" {
#endif

// The device unused again: the storage's start at each boot (a restart that keeps RAM keeps it).
void tflash_device_start_afresh(void);
// NULL when the card is marked absent or cannot be opened (as version 2, then version 1).
block_device_t* tflash_device_create(void* reserved);
int tflash_read(block_device_t* dev, uint64_t block, int count, void* buffer);
int tflash_write(block_device_t* dev, uint64_t block, int count, const void* data);
void tflash_destroy(block_device_t* dev);

#ifdef __cplusplus
}
#endif
