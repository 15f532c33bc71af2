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
    ERR_VDS_REGION_INFO = -103,
    ERR_VDS_NO_REMAIN = -104,
    ERR_VDS_NOTHING_TO_COLLECT = -105,
    ERR_VDS_NO_SECTOR = -106,
    ERR_VDS_STATUS = -111,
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
UINT32 VDS_GetPartitionCount(void);
INT32 VDS_GetPartitionInfo(UINT32 index, UINT32* blocks, UINT32* blockSize);
INT32 VDS_ReadBlock(UINT32 part, UINT32 block, UINT8* buffer);
INT32 VDS_WriteBlock(UINT32 part, UINT32 block, const UINT8* data);
// One complete collection of the partition's emptiest full sector.
INT32 vds_Gc(UINT32 part);

// Flash bytes erased since start (a wear figure for benchmarks).
UINT64 vds_ErasedBytes(void);

#ifdef __cplusplus
}
#endif
