// Short messages and SMS parameters on the SIM: requests that read, write, erase, list and count
// the records of EF SMS and read and write EF SMSP, two record patches, and the image of every
// message record's status byte that listing and counting use instead of reading each record.
// Every request returns 0 when its procedure runs in the SIM service; its one result event
// carries the requester's UTI (failure: nType 0xF0, the error code in nParam1).
#pragma once

#include "cfw_types.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SMS_SIM_LOCATION        2u            // nLocation of a message on the SIM
#define SMS_SIM_RECORD_SIZE     176u
#define SMS_SIM_MAX_RECORDS     255u          // the card interface names a record in one octet
#define SMS_SIM_ERR_ARGUMENT    4u            // a request's arguments out of range
#define SMS_SIM_ERR_FULL        0x10080015u   // no free record for a write
#define SMS_SIM_ERR_TOO_MANY    0x10000001u   // more parameter sets than EF SMSP records
#define SMS_SIM_ERR_BAD_SMSP    0x10080064u   // EF SMSP records too short for a parameter set
#define SMS_SIM_LIST_END        0x10000u      // nParam2 of the list's end marker
#define SMS_SIM_INIT_UTI        0x87FFu       // + SIM index: the SMS start's count

// One SMS parameter set as exchanged with the card. nFlag selects on writing which fields
// replace the card's: bit 0 the service-centre address, 1 TP-PID, 2 TP-DCS, 3 TP-VP.
typedef struct {
    UINT8 nSMSCInfo[12];   // length octet, TON/NPI, BCD digits
    UINT8 nPID;
    UINT8 nDCS;
    UINT8 nVP;
    UINT8 nFlag;
} CFW_SIM_SMS_PARAMETERS;

// The SMS start's counts of EF SMS (EV_CFW_SIM_INIT_SMS_RSP).
typedef struct {
    UINT16 usedSlot;
    UINT16 totalSlot;
    UINT16 readRecords;
    UINT16 unReadRecords;
    UINT16 sentRecords;
    UINT16 unsentRecords;
    UINT16 unknownRecords;
    UINT16 storageId;
    UINT16 nLongStruCount;
    UINT16 nCurrentIndex;
    PVOID pLongInfo;
} SIM_SMS_INIT_INFO;

// The status byte of every EF SMS record of one SIM and the counts by status.
typedef struct {
    UINT16 nTotal;
    UINT16 nRead;
    UINT16 nUnRead;
    UINT16 nSent;
    UINT16 nUnSent;
    UINT16 nIndex;         // position of the current walk
    UINT8 nSeekStatus;     // status searched: an image value, 0xF5 any sent, 0xFF any used
    UINT8 nImage[SMS_SIM_MAX_RECORDS];
} SimSMSRecordsInfo;

extern SimSMSRecordsInfo gSimSMSRecordsImage[CFW_SIM_COUNT];

BOOL cfw_initSimSMSRecordsImage(UINT32 TotalNum, CFW_SIM_ID nSimID);
BOOL cfw_setSimSMSImage(UINT32 nRecordID, UINT8 nStatus, CFW_SIM_ID nSimID);
BOOL cfw_initSimSMSSeek(UINT8 nStatus, CFW_SIM_ID nSimID);
UINT16 cfw_seekSimSMSNextRecord(CFW_SIM_ID nSimID);
void cfw_printSimSMSImage(CFW_SIM_ID nSimID);

// EV_CFW_SIM_READ_MESSAGE_RSP: a copy of the 176-octet record (the caller frees it).
UINT32 CFW_SimReadMessage(UINT16 nLocation, UINT32 nIndex, UINT16 nUTI, CFW_SIM_ID nSimID);
// Converts pData[0] in place from the framework status to the record's status byte. nIndex 0
// writes the first free record. EV_CFW_SIM_WRITE_MESSAGE_RSP {record, 1 when the SIM is now full}.
UINT32 CFW_SimWriteMessage(UINT16 nLocation, UINT32 nIndex, UINT8* pData, UINT8 nDataSize, UINT16 nUTI,
                           CFW_SIM_ID nSimID);
// nIndex 0 erases every record whose status shares a bit with nStatus (bit 7: every record).
// EV_CFW_SIM_DELETE_MESSAGE_RSP {0, 0} by index, {records erased, 1} by status.
UINT32 CFW_SimDeleteMessage(UINT16 nLocation, UINT16 nIndex, UINT8 nStatus, UINT16 nUTI, CFW_SIM_ID nSimID);
// One EV_CFW_SIM_LIST_MESSAGE_RSP {copy, record} per record of the status from nStartIndex on
// (at most nCount; 0 one), then {0, SMS_SIM_LIST_END}.
UINT32 CFW_SimListMessage(UINT16 nLocation, UINT8 nStatus, UINT16 nCount, UINT16 nStartIndex, UINT16 nUTI,
                          CFW_SIM_ID nSimID);
// The SMS start's count (UTI SMS_SIM_INIT_UTI + SIM): EV_CFW_SIM_INIT_SMS_RSP.
UINT32 CFW_SimSmsInit(CFW_SIM_ID nSimID);
// EV_CFW_SIM_GET_SMS_TOTAL_NUM_RSP {records of EF SMS, 0}.
UINT32 CFW_SimGetSmsTotalNum(UINT16 nUTI, CFW_SIM_ID nSimID);
// nIndex 1-254 one set {set, 1}, 0 every set {array, count}, 255 the record count {0, count}.
UINT32 CFW_SimGetSmsParameters(UINT8 nIndex, UINT16 nUTI, CFW_SIM_ID nSimID);
// nIndex != 0 writes pSmsParamArray[0] into that record; 0 writes nArrayCount sets into records
// 1 to nArrayCount.
UINT32 CFW_SimSetSmsParameters(CFW_SIM_SMS_PARAMETERS* pSmsParamArray, UINT8 nArrayCount, UINT8 nIndex, UINT16 nUTI,
                               CFW_SIM_ID nSimID);
// Rewrites EF SMS record 1 with its own content (EV_CFW_SIM_PATCH_RSP).
UINT32 CFW_SimPatch(UINT16 nUTI, CFW_SIM_ID nSimID);
// Clears the location file nFileID: TMSI and location area erased, status "not updated"
// (EV_CFW_SIM_PATCHEX_RSP).
UINT32 CFW_SimPatchEX(UINT16 nFileID, UINT16 nUTI, CFW_SIM_ID nSimID);

#ifdef __cplusplus
}
#endif
