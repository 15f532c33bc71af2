// The SMS service's layer over the module's own SMS store: 1-based message numbers across the
// store (SIM 0 owns 1-50, SIM 1 owns 51-100), the status codings, counts, read, write, delete and
// list. Results come back at once in the caller's CFW_EV.
#pragma once

#include "cfw_types.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SMS_ME_RECORD_SIZE      184u
#define SMS_ME_PER_SIM          50u
#define SMS_ERR_INVALID_INDEX   0x10080016u
#define SMS_ERR_STORE           2007u
#define SMS_ERR_STORE_FULL      2008u
#define SMS_ERR_LIST_COUNT      0x10100203u
#define SMS_LIST_END            0x10000u

// The module-store record (184 octets).
typedef struct {
    UINT8 nStatus;         // framework coding
    UINT8 nDate[175];      // octets 1-175 of the stored-message record
    UINT32 nTime;          // seconds since 2000 when written, 0 when not given
    UINT32 nAppInt32;
} CFW_ME_SMS_PARAM;

UINT8 SMS_SFUser2SimEX(UINT8 nStatus);   // 255 outside the table
UINT8 SMS_SFSim2UserEX(UINT8 nStatus);   // 255 outside the table
UINT32 SMS_GetStorageInfoEX(UINT16* pUsedSlot, UINT16* pMaxSlot, CFW_SIM_ID nSimId, UINT8 nStatus);
INT32 SMS_HaveFreeSlotEX(CFW_SIM_ID nSimId);

UINT32 CFW_MeGetStorageInfo(CFW_SIM_ID nSimId, UINT8 nStatus, CFW_EV* pEvent);
UINT32 CFW_MeReadMessage(UINT16 nLocation, UINT16 nIndex, CFW_EV* pEvent);
// nIndex 0 appends. A number outside the SIM's own range is refused (SMS_ERR_INVALID_INDEX).
UINT32 CFW_MeWriteMessage(CFW_SIM_ID nSimId, UINT16 nIndex, UINT8* pData, UINT8 nDataSize, UINT32 nTime,
                          UINT32 nAppInt32, CFW_EV* pEvent);
// nIndex 0 deletes every message whose status shares a bit with nStatus.
UINT32 CFW_MeDeleteMessage(CFW_SIM_ID nSimId, UINT16 nIndex, UINT8 nStatus, CFW_EV* pEvent);
// Copies up to nCount matching records (184 octets each, SIM status coding) into the buffer at
// nParam1, walking from nIndex (or the SIM's first number when below it) to the range's end.
UINT32 CFW_MeListMessage(CFW_SIM_ID nSimId, UINT8 nStatus, UINT16 nCount, UINT16 nIndex, CFW_EV* pEvent);

#ifdef __cplusplus
}
static_assert(sizeof(CFW_ME_SMS_PARAM) == SMS_ME_RECORD_SIZE);
#endif
