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

BOOL DRV_FlashInit(void);
INT32 DRV_FlashPowerUp(void);
INT32 DRV_FlashRegionMap(DRV_FLASH_DEV_INFO* info);
INT32 DRV_ReadFlash(UINT32 offset, UINT8* buffer, UINT32 size, UINT32* pRead);
INT32 DRV_WriteFlash(UINT32 offset, const UINT8* data, UINT32 size, UINT32* pWritten);
INT32 DRV_EraseFlashSector(UINT32 offset);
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
