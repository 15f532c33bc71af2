// The VDS write cache: block writes are kept in RAM and written to flash one block per flush
// step, later, by the flush task ("VDS Flush Task"); unchanged blocks are dropped after a
// read-compare. Before the cache is initialised every call goes straight to the store.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VDS_CACHE_NODE_LIMIT = 400,        // the uplink is held back from this many cached blocks on
    ERR_VDS_CACHE_MEMORY = -2017,      // no memory for one more cached block: nothing was taken
};

// The flush task's handle, kept by the platform's start that creates it; 0 until then.
extern HANDLE g_htstVdsTask;

INT32 VDS_CacheInit(void);
// The data of the block is cached (a block already cached takes the new data).
INT32 VDS_CacheWriteBlock(UINT32 part, UINT32 block, const UINT8* data);
// The cached data of the block, else the store's.
INT32 VDS_CacheReadBlock(UINT32 part, UINT32 block, UINT8* buffer);
INT32 VDS_CacheRevertBlock(UINT32 part, UINT32 block);
BOOL VDS_CacheNodeIsLess(void);
UINT32 VDS_CacheGetBlkCnt(void);
// Blocks dropped because the flash already held the same data.
UINT32 VDS_CacheSkippedCount(void);
void VDS_CacheFlushAllowed(void);
// One flush step: one queued program of the calibration area, else of the user-data area, else
// the collection a write has started (all its steps; the flash work they queue is carried out
// by the steps after), else the oldest cached block. 0, or an error: ERR_VDS_WRITE for a failed
// program of the calibration area, ERR_VDS_GC_FAILED for a failed collection, the store's error
// for a block, which stays at the head for the next step (ERR_VDS_NO_SPACE: a collection was
// started).
INT32 VDS_CacheFlush(void);
// Wakes the flush task (at most 4 wake-ups pending); nothing while the task does not exist.
void VDS_CacheSendFlushEvent(void);
// The body of "VDS Flush Task": one flush step per wake-up while the flash is idle and flushing
// is allowed, 16 ticks apart, until nothing is cached.
void VDS_CacheTaskEntry(void* pData);
// Power-down: every cached block written; 0 (at once when nothing is cached). Once the flash
// driver's queue is empty and no flush step of the task is under way, it keeps interrupts
// masked up to the restart or switch-off that follows, masks the frame interrupt and the BCPU's
// requests, stops the watchdog and programs the flash directly. A step that fails is tried
// again; after 80 s the system stops with "time out!!!".
INT32 VDS_CacheFlushAll(void);

#ifdef __cplusplus
}
#endif
