// The flash driver: the sector map of the 4 MB SPI NOR flash, byte-addressed reads through the
// memory-mapped window, sector erase and unaligned program by flash offset (0 to 0x3FFFFF), the
// user-data area, and a write cache that queues writes and 4 KB erases to the user-data and
// calibration regions and carries them out later, one per flush call, verified by read-back.
#pragma once

#include "cs_types.h"
#include "hal_ebc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    MEMD_ERR_NO = 0,
    MEMD_ERR_SPI_BUSY = -5,
    MEMD_ERR_BUSY = -6,
    MEMD_ERR_PROTECT = -7,
    MEMD_ERR_ALIGN = -8,
    MEMD_ERR_WRITE = -9,
    MEMD_ERR_ERASE = -10,
    MEMD_ERR_CACHE_NO_MEMORY = -108,   // the write cache could not store the request
    MEMD_ERR_CACHE_RETRY = -109,       // a flushed operation read back wrong: flush again
} MEMD_ERR_T;

typedef struct {
    UINT32 bankStartAddr;
    UINT32 sectorLayoutTable[3][2];    // {number of sectors, sector size}, ended by {0, 0}
} MEMD_BANK_LAYOUT_T;

typedef struct {
    UINT8 numberOfBank;
    const MEMD_BANK_LAYOUT_T* bankLayout;
    UINT32 fullSize;
    UINT32 userDataBase;
    UINT32 userDataSize;
    UINT32 userDataSectorLogicalBlockSize;
} MEMD_FLASH_LAYOUT_T;

typedef struct {
    HAL_EBC_CS_CFG_T csConfig;
} MEMD_FLASH_CONFIG_T;

typedef struct {
    UINT8 manufacturerID;
    UINT8 device_memory_type_ID;
    UINT8 device_capacity_type_ID;
} MEMD_SPIFLSH_RDID_T;

typedef struct {
    UINT32 ramPhySize;
    UINT32 calibBase;
    UINT32 calibSize;
    UINT32 calibRfBase;
    UINT32 factBase;
    UINT32 factSize;
    const MEMD_FLASH_LAYOUT_T* flashLayout;
    UINT32 flashSize;
    UINT32 userBase;
    UINT32 userSize;
} MEMD_MAP_ACCESS_T;

// The write cache's two regions.
typedef enum {
    FLASH_REGION_USER_DATA = 0,    // 0x3F6000 to 0x3F9FFF
    FLASH_REGION_CALIB = 1,        // 0x3FA000 to 0x3FDFFF
    FLASH_REGION_UNDEFINE = 2,     // any other offset
} FLASH_REGION;

extern const MEMD_FLASH_LAYOUT_T g_memdFlashLayout;
extern MEMD_SPIFLSH_RDID_T g_spiflash_ID;
extern UINT8* g_memdFlashBaseAddress;
extern UINT8 g_spiflash_enble_suspend;

// Direct flash. Offsets above 0x3FFFFF are fatal.
const MEMD_FLASH_LAYOUT_T* memd_FlashOpen(const MEMD_FLASH_CONFIG_T* cfg);
MEMD_ERR_T memd_FlashRead(UINT32 flashAddress, UINT32 byteSize, UINT32* pReadByteSize, UINT8* buffer);
MEMD_ERR_T memd_FlashWrite(UINT32 flashAddress, UINT32 byteSize, UINT32* pWrittenByteSize, const UINT8* buffer);
MEMD_ERR_T memd_FlashWrite_Respond_Irq(UINT32 flashAddress, UINT32 byteSize, UINT32* pWrittenByteSize, const UINT8* buffer);
// Erases the sectors from start up to end (exclusive); end 0: the end of start's sector. Both
// must be sector boundaries of that walk (a misaligned range is fatal).
MEMD_ERR_T memd_FlashErase(UINT32 startFlashAddress, UINT32 endFlashAddress);
MEMD_ERR_T memd_FlashErase_Respond_Irq(UINT32 startFlashAddress, UINT32 endFlashAddress, UINT32 time);
UINT32 memd_FlashGetSectorLimits(UINT32 sectorId, UINT32* start, UINT32* end);
void memd_FlashGetUserFieldInfo(UINT32* userFieldBase, UINT32* userFieldSize, UINT32* sectorSize, UINT32* blockSize);
UINT8* memd_FlashGetGlobalAddress(UINT32 flashAddress);
void memd_FlashSleep(void);
void memd_FlashWakeup(void);
void memd_FlashRst(void);
void memd_SuspendEnable(void);
void memd_SuspendDisable(void);
BOOL memd_SuspendIsEnable(void);
UINT32 memd_FlashErase2SuspendTime(void);
BOOL memd_SysIsIdle(void);
void memd_SetFramsIrqIgnore(BOOL flag);
void memd_RegisterYourself(void);

// Write cache.
// The lock around flash operations and the heap of the cache's nodes and data copies: the
// framework's, which sits above the driver, handed down by its start before memd_Init.
typedef struct {
    void* lock;                          // handed to the three below
    void (*lockInit)(void* lock);        // afresh, free, at each memd_Init
    void (*lockTake)(void* lock);
    void (*lockRelease)(void* lock);
    PVOID (*alloc)(UINT32 size);         // nullptr when the heap cannot hold it
    BOOL (*free)(PVOID block);
} MEMD_CACHE_SERVICES_T;
void memd_RegisterCacheServices(const MEMD_CACHE_SERVICES_T* services);
void memd_Init(void);
FLASH_REGION memd_GetRegionId(UINT32 flashAddress);
// Queues a write of at most 8192 bytes (more is fatal); MEMD_ERR_CACHE_NO_MEMORY, nothing queued,
// when its copy cannot be stored.
MEMD_ERR_T memd_CacheWrite(UINT32 flashAddress, UINT32 byteSize, UINT32* pWrittenByteSize, const UINT8* buffer);
// Queues the erase of one 4 KB sector (another size is fatal).
MEMD_ERR_T memd_CacheErase(UINT32 startFlashAddress, UINT32 endFlashAddress, UINT32 time);
// Reads the flash with the queued writes and erases applied, oldest first.
MEMD_ERR_T memd_CacheRead(UINT32 flashAddress, UINT32 byteSize, UINT32* pReadByteSize, UINT8* buffer);
// Carries out one queued operation of the region (the one under work first).
MEMD_ERR_T memd_CacheFlush(FLASH_REGION region);
UINT32 memd_CacheGetNodeCount(FLASH_REGION region);

#ifdef __cplusplus
}
#endif
