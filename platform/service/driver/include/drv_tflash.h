// The memory card in the storage device table: a wrapper of the card driver with a read window
// and a write-back window of up to 4096 bytes each, three tries of every card transfer with the
// card opened afresh between them. Handles are the one card record.
#pragma once

#include "cs_types.h"
#include "dsm.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ERR_TFLASH_FLUSH = -105,           // the write window could not be written out in 3 tries
    ERR_TFLASH_OPEN = -108,            // the card cannot be opened, or another name
    ERR_TFLASH_HANDLE = -110,
    ERR_TFLASH_BUSY = -111,            // the card times out or the DMA is busy, after the tries
    ERR_TFLASH_PAST_END = -112,
};

// The wrapper and the card driver back to power-on (no record, no lock, no card open): the
// storage's start at each boot, as a restart that keeps RAM keeps the last start's kernel ids.
void DRV_TFlashStartAfresh(void);
INT32 DRV_OpenTFlash(const char* dev_name, UINT32* pdev_handle);
INT32 DRV_CloseTFlash(UINT32 handle);
INT32 DRV_ReadTFlash(UINT32 handle, UINT32 blk_nr, UINT8* pBuffer);
INT32 DRV_WriteTFlash(UINT32 handle, UINT32 blk_nr, UINT8* pBuffer);
INT32 DRV_GetDevInfoTFlash(UINT32 handle, UINT32* pBlockNr, UINT32* pBlockSize);
INT32 DRV_SetRCacheSizeTFlash(UINT32 handle, UINT32 cache_size);
INT32 DRV_GetRCacheSizeTFlash(UINT32 handle);
INT32 DRV_SetWCacheSizeTFlash(UINT32 handle, UINT32 cache_size);
INT32 DRV_GetWCacheSizeTFlash(UINT32 handle);
INT32 DRV_ActiveTFlash(UINT32 handle);
INT32 DRV_DeactiveTFlash(UINT32 handle);
INT32 DRV_FlushTFlash(UINT32 handle);

// The operation set of a memory-card partition.
extern const DSM_DEV_OPS g_tflashDevOps;

#ifdef __cplusplus
}
#endif
