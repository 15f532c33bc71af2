// The board's storage partitions, which the storage device table reads at start: each names a
// device, its kind (a flash partition of the VDS store or the memory card), how carefully the
// store checks it, its size in sectors and spare blocks, and the module that owns it.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { DSM_MEM_DEV_FLASH = 0, DSM_MEM_DEV_TFLASH = 1 } DSM_DEV_TYPE;
typedef enum { DSM_CHECK_LEVEL_1 = 0, DSM_CHECK_LEVEL_2 = 1, DSM_CHECK_LEVEL_3 = 2 } DSM_CHECK_LEVEL;
typedef enum {
    DSM_MODULE_FS_ROOT = 0,
    DSM_MODULE_FS = 1,
    DSM_MODULE_NVRAM = 2,
    DSM_MODULE_LTENV = 3,
    DSM_MODULE_NBPSM = 4,
} DSM_MODULE_ID;

#define DSM_PART_NAME_SIZE 16

typedef struct {
    UINT8 szPartName[DSM_PART_NAME_SIZE];   // NUL-terminated
    DSM_DEV_TYPE eDevType;
    DSM_CHECK_LEVEL eCheckLevel;
    UINT16 uSecCnt;                         // flash sectors of the partition
    UINT16 uRsvBlkCnt;                      // blocks kept spare
    DSM_MODULE_ID eModuleId;
} DSM_PARTITION_CONFIG;

#define TGT_DSM_PART_QTY 2

typedef struct {
    UINT32 dsmPartitionNumber;
    DSM_PARTITION_CONFIG dsmPartitionInfo[TGT_DSM_PART_QTY];
} DSM_CONFIG_T;

const DSM_CONFIG_T* tgt_GetDsmCfg(void);

#ifdef __cplusplus
}
static_assert(sizeof(DSM_PARTITION_CONFIG) == 32, "the storage layer's partition record");
#endif
