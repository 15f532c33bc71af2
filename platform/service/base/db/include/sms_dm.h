// The module's own SMS store: 100 records of 184 bytes held whole in RAM and mirrored into the
// file "sms_dm_nv.bin" on the flash file system. SIM n owns records 50 × n to 50 × n + 49. Every
// change only schedules a write-back of the whole image in "vfs_async"; the RAM image stays the
// authority while the system runs, and a burst of changes makes one write.
#pragma once

#include "cfw_types.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SMS_DM_VERSION 0x20171106u
#define SMS_DM_FILE_NAME "sms_dm_nv.bin"

enum {
    SMS_DM_RECORD_COUNT = 100,
    SMS_DM_RECORDS_PER_SIM = 50,
    SMS_DM_DATA_SIZE = 184,
};

// recStatus of a record; any other value marks a damaged record nothing touches.
#define SMS_DM_REC_FREE 0x0000u
#define SMS_DM_REC_USED 0xFFFFu

enum {
    ERR_SMS_DM_NOT_INITIALISED = 0x03300001,
    ERR_SMS_DM_INVALID_PARAMETER = 0x03300002,
    ERR_SMS_DM_SPACE_FULL = 0x03300005,
    ERR_SMS_DM_INDEX_NOT_USED = 0x03300006,
    ERR_SMS_DM_RECORD_DAMAGED = 0x33000010,
};

typedef struct {
    UINT16 recStatus;
    UINT8 data[SMS_DM_DATA_SIZE];   // byte 0: the SMS service's status bits, never 0 when added
} SMS_DM_NV_REC;

// The RAM image and the file's exact content, little-endian, no padding.
typedef struct {
    UINT32 version;
    SMS_DM_NV_REC smsRec[SMS_DM_RECORD_COUNT];
} SMS_DM_NV;

extern SMS_DM_NV g_sms_dm_nv;

// Loads the file, or starts empty (and schedules the file's creation) when it is missing, short
// or of another version; 0.
INT32 SMS_DM_Init(void);
// Copies 184 bytes into the lowest free record of the SIM's range and gives its index (0-99).
INT32 SMS_DM_Add(UINT16* pIndex, PVOID pData, CFW_SIM_ID nSimId);
INT32 SMS_DM_Read(UINT16 iIndex, PVOID pData);
INT32 SMS_DM_OverWrite(UINT16 iIndex, PVOID pData);
INT32 SMS_DM_Delete(UINT16 iIndex);
// Writes into pIndex (room for 50) the used records of the SIM whose byte 0 shares a bit with
// iStatus, in ascending order; how many. 0 for a NULL pIndex, an iStatus of 0, a SIM other
// than 0 and 1, or a store not initialised.
UINT16 SMS_DM_GetIndexByStatus(UINT16* pIndex, UINT8 iStatus, CFW_SIM_ID nSimId);
// The SIM's records: start = 50 × nSimId, end excluded; ERR_SMS_DM_INVALID_PARAMETER for a SIM
// other than 0 and 1.
INT32 SMS_DM_GetRange(CFW_SIM_ID nSimId, UINT16* nStartIndex, UINT16* nEndIndex);
// With the store's semaphore held: the lowest free record of the SIM's range.
INT32 SMS_DM_GetFreeIndexFromNv(UINT16* pIndex, CFW_SIM_ID nSimId);
// Posts the write-back to "vfs_async" (once while one is pending); 0 at once.
INT32 SMS_DM_Update(void);
void SMS_DM_Writeback(void* param);

#ifdef __cplusplus
}
#endif
