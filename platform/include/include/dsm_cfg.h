// The board's storage partitions, as the board table lists them for the storage device table
// and the VDS store.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { DSM_MEM_DEV_FLASH = 0, DSM_MEM_DEV_TFLASH = 1 } DSM_DEV_TYPE;
typedef enum { DSM_MODULE_FS_ROOT = 0, DSM_MODULE_FS = 1, DSM_MODULE_NVRAM = 2, DSM_MODULE_LTENV = 3,
               DSM_MODULE_NBPSM = 4 } DSM_MODULE_ID;
typedef enum { DSM_CHECK_LEVEL_1 = 0, DSM_CHECK_LEVEL_2 = 1, DSM_CHECK_LEVEL_3 = 2 } DSM_CHECK_LEVEL;

typedef struct {
    UINT8 szPartName[16];
    DSM_DEV_TYPE eDevType;
    DSM_CHECK_LEVEL eCheckLevel;
    UINT16 uSecCnt;
    UINT16 uRsvBlkCnt;
    DSM_MODULE_ID eModuleId;
} DSM_PARTITION_CONFIG;

enum { DSM_MAX_PARTITIONS = 4 };
typedef struct {
    UINT32 dsmPartitionNumber;
    DSM_PARTITION_CONFIG dsmPartitionInfo[DSM_MAX_PARTITIONS];
} DSM_CONFIG_T;

#ifdef __cplusplus
}
#endif
