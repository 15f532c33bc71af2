// The block-device interface that the file systems are written against: fixed-size blocks
// numbered from 0, read, written and discarded `count` at a time.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct block_device block_device_t;

// Each returns `count` on success and a negative errno value on failure; the buffer holds
// count × block_size bytes.
typedef struct {
    int (*read)(block_device_t* dev, uint64_t block, int count, void* buffer);
    int (*write)(block_device_t* dev, uint64_t block, int count, const void* data);
    int (*erase)(block_device_t* dev, uint64_t block, int count);     // discard: reads 0xFF after
    void (*destroy)(block_device_t* dev);
} block_device_ops_t;

struct block_device {
    block_device_ops_t ops;
    int block_size;           // bytes per block
    uint64_t block_count;
    void* priv;               // the device's own state
};

// The operation's result, or -88 (ENOSYS) when the device leaves that slot empty.
int bdev_read(block_device_t* dev, uint64_t block, int count, void* buffer);
int bdev_write(block_device_t* dev, uint64_t block, int count, const void* data);
int bdev_erase(block_device_t* dev, uint64_t block, int count);

#ifdef __cplusplus
}
#endif
