// The VDS flash store: partitions of 512-byte virtual blocks in the flash's user-data area,
// rewritten in place by writing each new copy to the next free physical block with a higher
// version; a collector turns full sectors back into space through one spare sector.
#pragma once

#include "cs_types.h"
#include "dsm.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VDS_MAGIC = 0xBABEFACE,
    VDS_MAGIC_ERASING = 0xB0B0F0C0,
    VDS_LAYOUT_VERSION = 0x20171107,
    VDS_SECT_FREE = 0xCAFEBEEF,
    VDS_SECT_REMAIN = 0xCAFEBEE0,
    VDS_SECT_TEMP = 0xCAFEBE00,
    VDS_SECT_CURRENT = 0xCAFEB000,
    VDS_SECT_DIRTY = 0xCAFE0000,
    VDS_SECT_GCING = 0xCA000000,
};

enum {
    ERR_VDS_PARAM = -2001,
    ERR_VDS_NOT_INIT = -2002,
    ERR_VDS_FLASH_INFO = -2003,
    ERR_VDS_NO_PARTITION = -2004,
    ERR_VDS_READ_PBD = -2008,
    ERR_VDS_WRITE = -2009,
    ERR_VDS_NO_SPACE = -2011,
    ERR_VDS_HEADER_CRC = -2015,
    ERR_VDS_BAD_BLOCK = -2016,          // a block whose status or data check fails: that block only
    ERR_VDS_REGION = -102,
    ERR_VDS_GC_NO_SPACE = -108,         // no sector to write: a collection was started
    ERR_VDS_REGION_INFO = -103,
    ERR_VDS_NO_REMAIN = -104,
    ERR_VDS_NOTHING_TO_COLLECT = -105,
    ERR_VDS_NO_SECTOR = -106,
    ERR_VDS_STATUS = -111,
    ERR_VDS_HEADER_READ = -112,
    ERR_VDS_HEADER_WRITE = -113,
    ERR_VDS_SCAN_MISMATCH = -114,
    ERR_VDS_GC_FAILED = -115,
    ERR_VDS_TARGET_POS = -117,
    ERR_VDS_SCAN = -116,
    ERR_VDS_FORMAT = -118,
};

enum { VDS_BLOCK_SIZE = 512, VDS_MAX_PARTITIONS = 2, VDS_MAX_SECTORS = 8, VDS_MAX_BLOCKS = 32 };

// The reflected CRC-32 of polynomial 0xEDB88320, from 0 and without a final inversion; the
// update form continues one over data that comes in pieces.
UINT32 vds_CRC32(const void* data, UINT32 length);
UINT32 vds_CRC32Update(UINT32 crc, const void* data, UINT32 length);

// Scans the area for the flash partitions of the board list; a scan that fails keeps every
// readable block: they are read out, the area erased, the store set up afresh and the blocks
// written back.
INT32 VDS_InitWith(const DSM_CONFIG_T* cfg);
// The same over the board's partition list.
INT32 VDS_Init(void);
// The storage device table over the board's list, flash partitions served by VDS.
INT32 DSM_DevInit(void);
INT32 VDS_Open(const char* name, UINT32* handle);
INT32 VDS_Close(UINT32 handle);

// The flash area the store lives in, as the flash driver maps it.
typedef struct {
    BOOL bHasInit;
    UINT32 iFlashStartAddr;   // flash offset of the area
    UINT32 iFlashSectorSize;  // octets
    UINT32 iNrSector;
} VDS_FLASH_INFO;
// 0, or ERR_VDS_FLASH_INFO (info untouched) when the driver maps no area or sectors of size 0.
INT32 VDS_GetFlashInfo(VDS_FLASH_INFO* info);

// The store keeps no state of these: power states and cache sizes belong to the block cache,
// and its semaphore serialises the store's users. They answer 0 or do nothing.
INT32 VDS_Active(void);
void VDS_Deactive(void);
INT32 VDS_Flush(void);
UINT32 VDS_GetRCacheSize(void);
UINT32 VDS_GetWCacheSize(void);
void VDS_SetRCacheSize(UINT32 size);
void VDS_SetWCacheSize(UINT32 size);
void VDS_ModuleSemInit(void);
void VDS_WaitForSemaphore(void);
void VDS_ReleaseSemaphore(void);
UINT32 VDS_GetPartitionCount(void);
INT32 VDS_GetPartitionInfo(UINT32 index, UINT32* blocks, UINT32* blockSize);
INT32 VDS_ReadBlock(UINT32 part, UINT32 block, UINT8* buffer);
INT32 VDS_WriteBlock(UINT32 part, UINT32 block, const UINT8* data);
// One complete collection of the partition's emptiest full sector.
INT32 vds_Gc(UINT32 part);

// The collection the flush task runs, step by step.
typedef enum {
    VDS_GC_IDLE = 0,
    VDS_GC_INIT = 1,
    VDS_GC_GET_REMAIN = 2,
    VDS_GC_COPY = 3,
    VDS_GC_SETMT = 4,
    VDS_GC_ERASE_BEGIN = 5,
    VDS_GC_ERASE_SUSPEND = 6,
    VDS_GC_ERASE_BUSY = 7,
    VDS_GC_ERASE_FINISH = 8,
    VDS_GC_FINISH = 9,
} VDS_GC_STATUS;

// Results of its steps; a failed step ends it with ERR_VDS_GC_FAILED.
enum {
    VDS_GC_RESULT_INIT = -200,
    VDS_GC_RESULT_COPYING = -202,
    VDS_GC_RESULT_COPIED = -203,
    VDS_GC_RESULT_MAPPED = -204,
    VDS_GC_RESULT_ERASED = -205,
    VDS_GC_RESULT_SUSPENDED = -206,
    VDS_GC_RESULT_FINISHED = -208,
    VDS_GC_RESULT_BUSY = -211,
};

// Starts a collection of the partition for the flush task, unless one is under way.
void vds_GcActive(UINT32 part);
// Forgets the collection (finished or failed).
void vds_GcDeactive(void);
BOOL vds_GcIsActive(void);
VDS_GC_STATUS vds_GcStatus(void);
// Erase suspensions of the collection under way.
UINT32 vds_GcSuspendCount(void);
// Runs the collection's steps until it ends; the last step's result: VDS_GC_RESULT_FINISHED, or
// ERR_VDS_GC_FAILED. With suspend allowed the erase is left to the flash driver (queued in its
// write cache, or suspended and resumed); otherwise it is done at once.
INT32 vds_GcExt(BOOL suspendAllowed);

// Flash bytes erased since start (a wear figure for benchmarks).
UINT64 vds_ErasedBytes(void);

#ifdef __cplusplus
}
#endif
