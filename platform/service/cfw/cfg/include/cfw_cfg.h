// The framework's settings layer: every setting checked for its SIM index and value, volatile
// ones in RAM, persistent ones in the NV record.
#pragma once

#include "cfw_nv.h"
#include "cfw_sim_params.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The user profile (34 bytes, the NV record's gen_mem_info).
typedef struct {
    UINT8 EchoMode, ResultCodePresentMode, ResultCodeFormatMode, ConnectResultFormatCode, BearServType;
    UINT8 RLPType_iws, RLPType_mws, RLPType_T1, RLPType_N2, IncomingCallResultMode, ServiceReportingMode;
    UINT8 NewSmsIndication, ErrorReport, SelectSmsService;
    UINT8 NwStatus0, NwStatus1, NwStatus2, NwStatus3;
    UINT8 Clip_Value0, Clip_Value1, Clip_Value2, Clip_Value3;
    UINT8 CFUN_Level, CFUN_Result, CharacterSet;
    UINT16 CMER_parameter;
    UINT16 CNMI_parameter;
    UINT8 padding[3];
} MEM_INFO_STORAGE;
extern MEM_INFO_STORAGE MemoryInfo;

typedef struct {
    UINT16 usedSlot, totalSlot, unReadRecords, readRecords, sentRecords, unsentRecords, unknownRecords, storageId;
} CFW_SMS_STORAGE_INFO;

// An SMS parameter set as the NV record keeps it (26 bytes).
typedef struct {
    UINT8 vp, pid, dcs, mti, ssr;
    UINT8 bearer : 2, bSimChange : 1, bReserved : 5;
    UINT8 mr, rp;
    UINT8 nNumber[12];
    UINT8 udhi, rd, vpf, nSaveToSimFlag, nIndex, bDefault;
} CFW_SMS_PARAMETER;

typedef struct {
    UINT8 Plmn[3];
    UINT8 nCount;
    UINT16 ArfcnL[33];
} CFW_StoredPlmnList;

// A SIM's communication mode: its radio side on (1) or off (flight mode, 0); 2 only asks.
typedef UINT32 CFW_COMM_MODE;
#define CFW_DISABLE_COMM 0u
#define CFW_ENABLE_COMM  1u
#define CFW_CHECK_COMM   2u

// The indicator values the framework keeps for the application's indicator reports, one word
// per SIM; all zero at boot.
typedef struct {
    UINT32 bc : 3;
    UINT32 sq : 3;          // signal level in the 0-5 scale
    UINT32 nw_srv : 1;
    UINT32 sms_receive : 1;
    UINT32 call : 1;
    UINT32 roam : 1;
    UINT32 sms_full : 1;
    UINT32 sounder : 1;
    UINT32 bit_err : 8;
    UINT32 reserved : 12;
} CFW_IND_EVENT_INFO;

// 0 when `nInput` equals an item or lies in a range of `pString` ("0,1,4", "0-2", ...);
// ERR_CFW_INVALID_COMMAND when not; 22 for a malformed string.
UINT32 CFW_CfgNumRangeCheck(UINT32 nInput, const UINT8* pString);
// Compares ignoring blanks: the difference of the first differing characters; 1 for a NULL.
INT32 CFW_Cfg_strcmp(const char* s1, const char* s2);

// The time service's clock saved in the NV record (seconds since 2000).
UINT32 CFW_CfgSetTimeParam(const UINT32* pTM);

// Start: both indication masks 0xFF, the user profile, then the masks from the NV record.
UINT32 CFW_CfgInit(void);
UINT32 CFW_CfgGetUserProfile(void);
UINT32 CFW_CfgRestoreFactoryProfile(void);
UINT32 CFW_CfgGetIndicatorEvent(UINT16* pind, UINT8 nSimID);
// Every value is checked first (ERR_CFW_INVALID_COMMAND at the first bad one, nothing kept);
// then only the values the SIM's indication mask enables are kept.
UINT32 CFW_CfgSetIndicatorEventInfo(CFW_IND_EVENT_INFO* pIndInfo, UINT8 nSimID);
UINT32 CFW_CfgGetIndicatorEventInfo(CFW_IND_EVENT_INFO* pIndInfo, UINT8 nSimID);
UINT32 CFW_CfgGetClip(UINT8* pEnable, UINT8 nSimID);
UINT32 CFW_CfgSetClip(UINT8 nEnable, UINT8 nSimID);
UINT32 CFW_CfgSetCharacterSet(UINT8 chset);

UINT32 CFW_CfgGetSSN(UINT8* bCSSI, UINT8* bCSSU, UINT8 nSimID);
UINT32 CFW_CfgSetSSN(UINT8 bCSSI, UINT8 bCSSU, UINT8 nSimID);
UINT32 CFW_CfgSetSoftReset(UINT8 cause);
// Call settings of a SIM (0 or 1) from the NV record.
UINT32 CFW_CfgGetCallWaiting(UINT8* n, UINT8 nSimID);
UINT32 CFW_CfgGetClir(UINT8* n, UINT8 nSimID);
UINT32 CFW_CfgGetColp(UINT8* n, UINT8 nSimID);   // ERR_CFW_INVALID_COMMAND for a stored value above 1

UINT32 CFW_CfgGetNwStatus(UINT8* n, UINT8 nSimID);
UINT32 CFW_CfgSetNwStatus(UINT8 n, UINT8 nSimID);
// The communication mode kept in the NV record; the getter reads a stored value outside 0-2 as
// ERR_CFW_READ_NV_FAILED.
UINT32 CFW_CfgNwGetFM(CFW_COMM_MODE* bMode, UINT8 nSimID);
UINT32 CFW_CfgNwSetFM(CFW_COMM_MODE bMode, UINT8 nSimID);
// Whether the stack is asked to look out for false base stations (NV).
UINT32 CFW_CfgNwGetDetectMBS(UINT8* pMode);
UINT32 CFW_CfgNwGetNetWorkMode(UINT8* pMode, UINT8 nSimID);
UINT32 CFW_CfgNwSetNetWorkMode(UINT8 nMode, UINT8 nSimID);
UINT32 CFW_CfgNwGetFrequencyBand(UINT8* pBand, UINT8 nSimID);
UINT32 CFW_CfgNwSetFrequencyBand(UINT8 nBand, UINT8 nSimID);
UINT32 CFW_CfgGetStoredPlmnList(CFW_StoredPlmnList* pPlmnL, UINT8 nSimId);
UINT32 CFW_CfgSetStoredPlmnList(CFW_StoredPlmnList* pPlmnL, UINT8 nSimId);

UINT32 CFW_CfgGetSmsFormat(UINT8* nFormat, UINT8 nSimID);
UINT32 CFW_CfgSetSmsFormat(UINT8 nFormat, UINT8 nSimID);
UINT32 CFW_CfgGetSmsShowTextModeParam(UINT8* nShow, UINT8 nSimID);
UINT32 CFW_CfgSetSmsShowTextModeParam(UINT8 nShow, UINT8 nSimID);
UINT32 CFW_CfgGetSmsStorageInfo(CFW_SMS_STORAGE_INFO* pInfo, UINT16 nStorage, UINT8 nSimID);
UINT32 CFW_CfgSetSmsStorageInfo(const CFW_SMS_STORAGE_INFO* pInfo, UINT16 nStorage, UINT8 nSimID);
UINT32 CFW_CfgGetSmsStorage(UINT8* pStorage, UINT8 nSimID);
UINT32 CFW_CfgGetNewSmsOption(UINT8* pOption, UINT8* pNewSmsStorage, UINT8 nSimID);
UINT32 CFW_CfgSetNewSmsOption(UINT8 nOption, UINT8 nNewSmsStorage, UINT8 nSimID);
UINT32 CFW_CfgGetSmsFullForNew(UINT8* n, UINT8 nSimID);
UINT32 CFW_CfgSetSmsFullForNew(UINT8 n, UINT8 nSimID);
UINT32 CFW_CfgGetSmsOverflowInd(UINT8* nMode, UINT8 nSimID);
UINT32 CFW_CfgSetSmsOverflowInd(UINT8 nMode, UINT8 nSimID);
UINT32 CFW_CfgGetSmsParam(CFW_SMS_PARAMETER* pInfo, UINT8 nIndex, UINT8 nSimID);
UINT32 CFW_CfgSetDefaultSmsParam(CFW_SMS_PARAMETER* pInfo, UINT8 nSimID);
UINT32 CFW_CfgGetDefaultSmsParam(CFW_SMS_PARAMETER* pInfo, UINT8 nSimID);

UINT32 CFW_CfgNwGetOperatorInfo(UINT8** pOperatorId, UINT8** pOperatorName, UINT32 nIndex);
UINT32 CFW_CfgNwGetOperatorName(const UINT8* pOperatorId, UINT8** pOperatorName);
UINT32 CFW_CfgNwGetOperatorId(UINT8** pOperatorId, const UINT8* pOperatorName);
UINT32 CFW_CfgNwGetCompanyName(const UINT8* pOperatorId, UINT8** Company);

// The SIM service's parameter blocks of a SIM. The PIN and miscellaneous blocks take the index
// unchecked (callers pass a checked one); the others check it (ERR_CFW_INVALID_PARAMETER).
UINT32 CFW_CfgSimParamsInit(void);
UINT32 CFW_CfgSimGetChvParam(SIM_CHV_PARAM** pSimChvParam, UINT8 nSimID);
UINT32 CFW_CfgSimGetMicParam(SIM_MISC_PARAM** pSimMicParam, UINT8 nSimID);
UINT32 CFW_CfgSimGetPbkParam(SIM_PBK_PARAM** pSimPbkParam, UINT8 nSimID);
UINT32 CFW_CfgSimGetSatParam(SIM_SAT_PARAM** pSimSatParam, UINT8 nSimID);
// The card's IMSI as last read (10 bytes in the NV record); a NULL pointer does nothing.
UINT32 CFW_CfgSetIMSI(UINT8* pIMSI, UINT8 nSimID);
UINT32 CFW_CfgGetIMSI(UINT8* pIMSI, UINT8 nSimID);
// The packet-data byte counters of a SIM (uplink, downlink) in the NV record.
UINT32 gprs_GetGprsSum(INT32* upsum, INT32* downsum, UINT8 nSimID);
UINT32 gprs_SetGprsSum(INT32 upsum, INT32 downsum, UINT8 nSimID);

#ifdef __cplusplus
}
static_assert(sizeof(CFW_StoredPlmnList) == 70);
static_assert(sizeof(CFW_IND_EVENT_INFO) == 4);
static_assert(sizeof(MEM_INFO_STORAGE) == 34);
static_assert(sizeof(CFW_SMS_PARAMETER) == 26);
#endif
