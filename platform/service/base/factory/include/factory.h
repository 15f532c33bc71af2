// The factory data area: per-unit data written at production and service (IMEISVs, serial
// numbers, Bluetooth and WLAN identity, production test stations) in the last 8 KB of the flash,
// outside every file system. Records of 1 KB are written in turn into two halves of 4 KB, each
// one erase unit; a half is erased only once the other holds the newest record, so a power loss
// never destroys the last good record. Fields are read and written by offset in a working copy;
// writes reach the flash later, in "vfs_async".
#pragma once

#include <stddef.h>

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FACTORY_VERSION 0xFAC00200u

enum {
    FACTORY_AREA_OFFSET = 0x3FE000,   // from the flash base
    FACTORY_AREA_SIZE = 0x2000,
    FACTORY_BLOCK_SIZE = 1024,
    FACTORY_BLOCK_COUNT = 8,          // blocks 0-3 the first half, 4-7 the second
    FACTORY_CRC_LENGTH = 1016,        // bytes the CRC covers
};

enum {
    ERR_FACTORY_NOT_INIT = 1001,
    ERR_FACTORY_PARAM = 1002,         // a NULL buffer, or a field reaching beyond the record
};

typedef struct {
    UINT16 activated;
    UINT8 dev_addr[6];
    UINT8 dev_name[32];
    UINT8 pin_code[16];
} TGT_BT_INFO_T;

typedef struct {
    UINT16 activated;
    UINT8 mac_addr[6];
    UINT8 mac_ap1[6];
    UINT8 mac_ap2[6];
    UINT8 mac_ap3[6];
    UINT8 reserved[2];
} TGT_WIFI_INFO_T;

// One record, little-endian. An erased block (all 0xFF) is free.
typedef struct {
    UINT32 version;                   // FACTORY_VERSION
    UINT8 imeiSv[4][9];               // SIM slots 0-3
    UINT8 mbSn[64];                   // board serial number
    UINT8 mpSn[64];                   // product serial number
    TGT_BT_INFO_T btInfo;
    TGT_WIFI_INFO_T wifiInfo;
    UINT8 stationNames[15][12];
    UINT16 stationPerformed;          // one bit per station: test run
    UINT16 stationPassed;             // one bit per station: test passed
    UINT8 stationLastDesc[32];
    UINT8 supplementary[544];
    UINT32 sequence;                  // 0 for the first record, then + 2 per write: always even
    UINT32 crc;                       // vds_CRC32 of the first 1016 bytes
    UINT32 crcInverted;               // ~crc
} FACTORY_BLOCK_T;

// Loads the newest valid record into the working copy (all 0xFF when there is none); 0.
INT32 FACTORY_Init(void);
// Copy size bytes of the working copy at offset; 0, ERR_FACTORY_NOT_INIT before FACTORY_Init,
// ERR_FACTORY_PARAM (nothing copied) for a NULL buffer or offset + size beyond 1024.
INT32 FACTORY_ReadField(UINT32 offset, UINT32 size, UINT8* buff);
INT32 FACTORY_SyncReadField(UINT32 offset, UINT32 size, UINT8* buff);
// Changes the working copy and schedules the record's write (at once while "vfs_async" does not
// exist yet); the same results. The record is not on the flash when it returns.
INT32 FACTORY_WriteField(UINT32 offset, UINT32 size, UINT8* buff);
// The same, then waits until "vfs_async" has written the record.
INT32 FACTORY_SyncWriteField(UINT32 offset, UINT32 size, UINT8* buff);
// Writes the working copy as the next record.
void FACTORY_Writeback(void* param);
// A record a write completed: its version, an even sequence and its CRC (also for host tools).
BOOL FACTORY_RecordValid(const FACTORY_BLOCK_T* record);

#ifdef __cplusplus
}
#endif
