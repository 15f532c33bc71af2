// The SMS service's requests and the calls the power-on shell and the framework start make.
// Results reach the application as EV_CFW_SMS_ and EV_CFW_NEW_SMS_IND events.
#pragma once

#include "cfw_cfg.h"
#include "cfw_sms_pdu.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SMS_ERR_NO_MEMORY   0x10100143u   // no memory, or a PDU send without data
#define SMS_ERR_SEND_RETRY  0x10100030u   // refused twice for now by the network

// Sends a text (text format: pNumber's BCD digits and the characters, one per octet) or the
// caller's whole PDU (PDU format). 0 when the send procedure is registered; one
// EV_CFW_SMS_SEND_MESSAGE_RSP per part follows.
UINT32 CFW_SmsSendMessage(CFW_DIALNUMBER* pNumber, UINT8* pData, UINT16 nDataSize, UINT16 nUTI, CFW_SIM_ID nSimId);

// Plans the caller's PDU of the send procedure's context and hands its first (or only) body to
// the stack. Called by the send procedure only: pSmsMOInfo is the head of its context.
UINT32 sms_mo_ComposeLongPDU(CFW_SMS_MO_INFO* pSmsMOInfo, CFW_SIM_ID nSimId);

// The SMS bearer mode (1, circuit-switched).
UINT8 CFW_GprsGetSmsSeviceMode(void);

// A new message's content as EV_CFW_NEW_SMS_IND carries it: a node with its record behind it.
typedef struct {
    PVOID pNode;
    UINT16 nStorage;
    UINT16 nConcatPrevIndex;
    UINT16 nConcatCurrentIndex;
    UINT8 nType;      // 0x20 PDU, 0x21 text with header fields, 0x22 text, 0x40/0x41 status report
} CFW_NEW_SMS_NODE;

typedef struct {
    UINT8 oa[21];
    UINT8 oa_size;
    UINT8 sca[21];
    UINT8 sca_size;
    TM_SMS_TIME_STAMP scts;
    UINT8 tosca;
    UINT8 tooa;
    UINT8 fo;         // the TPDU's first octet; TP-UDHI clear once the parts were joined
    UINT8 pid;
    UINT8 dcs;
    UINT8 nClass;     // the message class 0-3, 4 none
    UINT16 nStorageId;
    UINT16 nIndex;
    UINT16 nDataLen;
    UINT8 pData[1];
} CFW_SMS_TXT_HRD_V1_IND;

typedef struct {
    UINT8 oa[21];
    UINT8 oa_size;
    UINT8 tooa;
    UINT8 dcs;
    UINT8 nClass;     // the message class 0-3, 4 none
    TM_SMS_TIME_STAMP scts;
    UINT16 nStorageId;
    UINT16 nIndex;
    UINT16 nDataLen;
    UINT8 pData[1];
} CFW_SMS_TXT_NO_HRD_IND;

typedef struct {
    UINT8 ra[21];
    UINT8 ra_size;
    UINT8 tora;
    UINT8 fo;
    UINT8 mr;
    UINT8 st;
    UINT16 nStorageId;
    UINT16 nIndex;
    TM_SMS_TIME_STAMP scts;
    TM_SMS_TIME_STAMP dt;
} CFW_SMS_TXT_STATUS_IND;

// The concatenation of a new message (nParam2 of EV_CFW_NEW_SMS_IND): 0 for a message that is
// no part, and for the parts the service joined into one.
typedef struct {
    UINT8 count;
    UINT8 current;
    UINT16 reference;
} CFW_SMS_NEW_MULTIPART;

// Starts the service for the SIM: the module store's counts (the first time after power-on) and
// the card's, kept as storages 1 and 2. EV_CFW_SRV_STATUS_IND {0, 0} with nType 16 when
// started, {0, 1} with nType 17 when the card could not be counted. 0, or SMS_ERR_NO_MEMORY.
UINT32 CFW_SmsMoInit(UINT16 nUti, CFW_SIM_ID nSimID);

// Keeps parameter set pInfo->nIndex (0-4) in the NV record (and makes it the default with
// bDefault). With nSaveToSimFlag (the fields to copy, as CFW_SIM_SMS_PARAMETERS' nFlag) the set
// also goes into the card's EF SMSP and EV_CFW_SMS_SET_PARAM_RSP follows; a set the card refuses
// stays in the NV record, and the event carries the card's error with type 0xF0.
UINT32 CFW_CfgSetSmsParam(CFW_SMS_PARAMETER* pInfo, UINT16 nUTI, CFW_SIM_ID nSimID);

// The receive side: registers the creator of receive procedures (framework start).
UINT32 CFW_SmsMtInit(void);
// The service of the SIM is ready for new messages; a message refused before owes the network
// one memory-available report, sent now.
UINT32 CFW_SmsInitComplete(UINT16 nUTI, CFW_SIM_ID nSimID);
BOOL CFW_CfgGetClass0SMSSetting(CFW_SIM_ID nSimID);

// A list request: nCount entries wanted (0: the number only), from message number nStartIndex
// (1 on), nStorage 0 the SIM's preferred storage, 1 module store, 2 SIM; nType must be 1;
// nStatus a mask of framework statuses (0xFF is taken as unread, 0x80 as every status); nOption
// bit 0 must be set.
typedef struct {
    UINT16 nCount;
    UINT16 nStartIndex;
    UINT8 nStorage;
    UINT8 nType;
    UINT8 nStatus;
    UINT8 nOption;
} CFW_SMS_LIST;

// EV_CFW_SMS_LIST_MESSAGE_RSP {result, n << 16 | last number}: entry 0 of the UINT32 array is n,
// entries 1..n message blocks (CFW_SMS_NODE with the raw record behind it); the application
// frees what it does not hand to CFW_SmsGetMessageNode, and the array. A count request answers
// {0, number of matching messages}; an empty list {0x1010012F, 0} with nType 0xF0.
UINT32 CFW_SmsListMessages(CFW_SMS_LIST* pListInfo, UINT16 nUTI, CFW_SIM_ID nSimId);
// By number, or (nIndex 0) every message whose status shares a bit with nStatus.
// EV_CFW_SMS_DELETE_MESSAGE_RSP {number, storage}.
UINT32 CFW_SmsDeleteMessage(UINT16 nIndex, UINT8 nStatus, UINT8 nStorage, UINT8 nType, UINT16 nUTI, CFW_SIM_ID nSimId);
// EV_CFW_SMS_SET_UNREAD2READ_RSP {storage << 16 | number, 0}; 0x1010012F when not unread.
UINT32 CFW_SmsSetUnRead2Read(UINT8 nStorage, UINT8 nType, UINT16 nIndex, UINT16 nUTI, CFW_SIM_ID nSimId);
// Decodes list entry nIndex (from 0) of a list result in the SIM's SMS format into a new block
// (*pNode, the caller frees it) and frees the entry, whose slot becomes 0. 0,
// ERR_CFW_INVALID_PARAMETER, or 16 without memory.
UINT32 CFW_SmsGetMessageNode(PVOID pListResult, UINT16 nIndex, CFW_SMS_NODE** pNode, CFW_SIM_ID nSimId);

// Reports to the network: RP-ACK, RP-ERROR with a cause (211 goes out as 22), memory available.
UINT32 sms_mt_SmsPPAckReq(CFW_SIM_ID nSimID);
UINT32 sms_mt_SmsPPErrorReq(UINT8 nCause, CFW_SIM_ID nSimID);
// RP-ACK of a data download whose SMS-DELIVER-REPORT carries the card's response data.
UINT32 sms_mt_SmsPPAckDataReq(UINT8 nDcs, const UINT8* pData, UINT8 nDataLen, CFW_SIM_ID nSimID);
UINT32 sms_mo_SmsPPSendMMAReq(CFW_SIM_ID nSimID);

// RP causes the receive side gives (TS 24.011 8.2.5.4).
#define SMS_RP_CAUSE_FULL           211u   // memory capacity exceeded, sent as 22
#define SMS_RP_CAUSE_DOWNLOAD_FAIL  213u
#define SMS_RP_CAUSE_BAD_TPDU       111u   // a TPDU whose fields run past its end: protocol error

#ifdef __cplusplus
}
#endif
