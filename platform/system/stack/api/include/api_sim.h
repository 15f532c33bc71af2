// The bodies of the SIM messages between the framework and the stack interface task (their
// identifiers: itf_api.h). The stack interface task relabels each request for the "Sim" task and each answer for
// the framework without touching its body, so these layouts are the "Sim" task's own (checked
// beside the relays). Requests start with a byte the stack interface task fills with its own
// mailbox; the framework leaves it alone.
#pragma once

#include "cs_types.h"
#include "itf_api.h"

// API_SIM_RESET_CNF's ResetResult: no usable card, and a USIM start that failed.
#define API_SIM_RESET_NO_CARD 0u
#define API_SIM_RESET_START_FAILED 4u
// API_SIM_STATUSERROR_IND's StatusError that closes the SIM without a recovery.
#define API_SIM_STATUSERROR_CLOSE 16u
// The record mode every framework record access uses: absolute record number.
#define API_SIM_RECORD_ABSOLUTE 4u
// The largest data a request or an answer carries.
#define API_SIM_DATA_MAX 256u

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// The stack's list of carriers to store (also API_NW_STORELIST_IND's body), twice in the open.
typedef struct {
    u8 Plmn[3];
    u8 Count;
    u16 ArfcnL[33];
} api_NwStoreListInd_t;
typedef struct {
    api_NwStoreListInd_t StoreList[2];
    u8 SimStatus;   // 1: a USIM
} api_SimOpenInd_t;
#pragma pack(pop)

// Requests. Their layouts are the "Sim" task's request records (natural alignment).
typedef struct { u8 Pad; u8 UsimFlag; } api_SimResetReq_t;
typedef struct { u8 Pad; u8 Dummy[7]; } api_SimRetryReq_t;
typedef struct { u8 Pad; u8 File; u16 Offset; u8 NbBytes; } api_SimReadBinaryReq_t;
typedef struct { u8 Pad; u8 File; u16 Offset; u8 NbBytes; u8 Data[API_SIM_DATA_MAX]; } api_SimUpdateBinaryReq_t;
typedef struct { u8 Pad; u8 File; u8 RecordNb; u8 Mode; u8 NbByte; } api_SimReadRecordReq_t;
typedef struct { u8 Pad; u8 File; u8 RecordNb; u8 Mode; u8 NbByte; u8 Data[API_SIM_DATA_MAX]; } api_SimUpdateRecordReq_t;
typedef struct { u8 Pad; u8 File; } api_SimRehabilitateReq_t;
typedef struct { u8 Pad; u8 TypeMode; u8 File; u8 PatternNbByte; u8 Patern[API_SIM_DATA_MAX]; } api_SimSeekReq_t;
typedef struct { u8 Pad; u8 CHVNumber; u8 CHVValue[8]; } api_SimVerifyCHVReq_t;
typedef struct { u8 Pad; u8 CHVNumber; u8 UnblockCHVValue[8]; u8 NewCHVValue[8]; } api_SimUnblockCHVReq_t;
typedef struct { u8 Pad; u8 File; } api_SimElemFileStatusReq_t;
typedef struct { u8 Pad; u8 File; } api_SimDedicFileStatusReq_t;   // 0 DF GSM, 1 DF telecom, else the USIM
typedef struct { u8 Pad; u8 AID[16]; u8 AIDLength; u8 ChannelNum; } api_SimSelectApplicationReq_t;
typedef struct { u8 Pad; u8 DataLength; u8 RecordNum; u8 flag; u8 Data[API_SIM_DATA_MAX]; } api_SimSetUsimPbkReq_t;
typedef struct { u8 Pad; u8 Activate; } api_SimToolkitActivateReq_t;
typedef struct { u8 Pad; u8 NbByte; u8 ProfileData[API_SIM_DATA_MAX]; } api_SimTerminalProfileReq_t;
typedef struct { u8 Pad; u8 NbByte; u8 TerminalRespData[API_SIM_DATA_MAX]; } api_SimTerminalResponseReq_t;
typedef struct { u8 Pad; u8 NbByte; u8 EnvelopeData[API_SIM_DATA_MAX]; } api_SimTerminalEnvelopeReq_t;
typedef struct { u8 Pad; u32 Duration; } api_SimPollReq_t;   // tenths of a second

// Answers.
typedef struct { u8 ResetResult; u8 Sw1; u8 Sw2; u8 Data[API_SIM_DATA_MAX]; u8 UsimFlag; } api_SimResetCnf_t;
typedef struct { u8 StatusError; } api_SimStatusErrorInd_t;
// Answers that name the file: read binary and record, update binary and record, rehabilitate,
// seek (RecordNb in Data[0]), file and directory status, select application.
typedef struct { u8 Sw1; u8 Sw2; u8 File; u8 Data[API_SIM_DATA_MAX]; } api_SimFileCnf_t;
typedef api_SimFileCnf_t api_SimReadBinaryCnf_t;
typedef api_SimFileCnf_t api_SimReadRecordCnf_t;
typedef api_SimFileCnf_t api_SimUpdateBinaryCnf_t;
typedef api_SimFileCnf_t api_SimUpdateRecordCnf_t;
typedef api_SimFileCnf_t api_SimRehabilitateCnf_t;
typedef api_SimFileCnf_t api_SimElemFileStatusCnf_t;
typedef api_SimFileCnf_t api_SimDedicFileStatusCnf_t;
typedef api_SimFileCnf_t api_SimSelectApplicationCnf_t;
typedef struct { u8 Sw1; u8 Sw2; u8 File; u8 RecordNb; } api_SimSeekCnf_t;
// Answers of the commands without a file: CHV commands, terminal profile and response.
typedef struct { u8 Sw1; u8 Sw2; } api_SimVerifyCHVCnf_t;
typedef api_SimVerifyCHVCnf_t api_SimUnblockCHVCnf_t;
typedef api_SimVerifyCHVCnf_t api_SimTerminalProfileCnf_t;
typedef api_SimVerifyCHVCnf_t api_SimTerminalResponseCnf_t;
typedef struct { u8 Sw1; u8 Sw2; u8 NbByte; u8 ResponseData[API_SIM_DATA_MAX]; } api_SimTerminalEnvelopeCnf_t;
typedef struct { u16 Length; u8 Data[260]; } api_SimFetchInd_t;

#ifdef __cplusplus
}
static_assert(sizeof(api_NwStoreListInd_t) == 70 && sizeof(api_SimOpenInd_t) == 141);
static_assert(sizeof(api_SimReadBinaryReq_t) == 6 && __builtin_offsetof(api_SimReadBinaryReq_t, Offset) == 2);
static_assert(__builtin_offsetof(api_SimResetCnf_t, UsimFlag) == 259);
static_assert(__builtin_offsetof(api_SimFileCnf_t, Data) == 3);
static_assert(__builtin_offsetof(api_SimPollReq_t, Duration) == 4);
#endif
