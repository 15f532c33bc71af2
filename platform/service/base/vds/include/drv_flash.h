// The user-data area of the flash, sector by sector, for the VDS store: reads and programs
// checked against the area's limits, direct or through the flash driver's write cache when
// suspend is allowed. Errors of the flash are returned; only an access outside the area, a
// caller's fault, stops the system.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    UINT32 block_size;
    UINT32 sector_size;
    UINT32 total_size;
    UINT32 pBaseAddr;          // flash offset of the area
} DRV_FLASH_DEV_INFO;

enum { ERR_DRV_FLASH_READ = -119, ERR_DRV_FLASH_WRITE = -120, ERR_DRV_FLASH_ERASE = -121 };
// Results of a suspendable erase besides 0 (done).
enum { DRV_ERASE_SUSPENDED = -101, DRV_ERASE_BUSY = -102 };

BOOL DRV_FlashInit(void);
INT32 DRV_FlashPowerUp(void);
INT32 DRV_FlashRegionMap(DRV_FLASH_DEV_INFO* info);
INT32 DRV_ReadFlash(UINT32 offset, UINT8* buffer, UINT32 size, UINT32* pRead);
INT32 DRV_WriteFlash(UINT32 offset, const UINT8* data, UINT32 size, UINT32* pWritten);
INT32 DRV_EraseFlashSector(UINT32 offset);
// Begins the erase of the sector so that interrupts are served meanwhile: with suspend allowed
// it is queued in the flash driver's write cache for later flush steps (0); otherwise it runs
// now: 0 done, DRV_ERASE_BUSY when the driver suspended it, ERR_DRV_FLASH_ERASE when it failed.
INT32 DRV_EraseFlashSectorFirst(UINT32 offset, UINT32 suspendTime);
// Continues a suspended erase: the driver finishes a suspended erase itself, so 0.
INT32 DRV_EraseFlashSectorResume(UINT32 offset, UINT32 suspendTime);
// Erases every sector of the area; the first failure is the result (the rest are still tried).
INT32 DRV_EraseAllUserDataSector(void);
void DRV_SuspendEnable(void);
void DRV_SuspendDisable(void);
BOOL DRV_SuspendIsEnable(void);
UINT32 DRV_CacheGetNodeCount(void);
void DRV_CacheFlush(void);

#ifdef __cplusplus
}
#endif
