// The bodies of the messages the stack interface task handles itself or builds: the framework's
// requests it serves, the stack-control primitives it exchanges with MM and RR, and the bodies
// whose shape it changes (point-to-point SMS), with the layers' primitives it builds or reads.
// The identifiers it shares with the framework, MM and RR are its access point's (itf_api.h);
// the relayed primitives keep their bodies as they are.
#pragma once

#include "cs_types.h"
#include "itf_api.h"
#include "itf_mm.h"
#include "msg_head.h"
#include "api_sim.h"
#include "api_stop.h"

#define API_MBX 10
#define API_CFW_MBX 11
#define API_RR_MBX 3
#define API_MM_MBX 5
#define API_SMS_MBX 8
#define API_SIM_MBX 9

enum : u32 {
    // Layers' primitives this task builds or reads.
    SMSPP_SEND_REQ = 0x00080001u,
    SMSPP_SEND_MMA_REQ = 0x00080002u,
    SMSPP_ACK_IND = 0x00080006u,
    SMSPP_ERROR_IND = 0x00080007u,
    SMSPP_RECEIVE_IND = 0x00080008u,
    SMSPP_ACK_REQ = 0x0008000Au,
    SMSPP_ERROR_REQ = 0x0008000Bu,
    SMSPP_ABORT_MMA_REQ = 0x0008000Cu,
    SMSPP_ABORT_REQ = 0x0008000Du,
    API_RR_NW_LIST_ABORT_IND = 0x00030013u,
    API_RR_NW_LIST_IND = 0x00030014u,

    // The end of a memory alert: a stack timer, SIM bits 29 and 31.
    API_MEM_ALERT_EXP = 0x400AFF00u,
};

// STK_STOP_CNF's CnfFsm and the stop confirmations collected: the circuit-switched and GPRS
// mobility machines, then RR.
enum : u8 { API_STOP_MM_CS = 1, API_STOP_MM_PS = 2, API_STOP_RR = 4 };

// API_SYS_CTR_IND's status.
enum : u8 { API_SYS_CTR_CONGESTED = 1, API_SYS_CTR_RELEASED = 2 };

#define API_SMS_ADDRESS_LEN 11
#define API_SMS_CAUSE_LEN 2
// Where the TPDU starts in the SMS layer's data area: room in front for the RP and CP headers,
// and on the GPRS path also for the LLC and SNDCP ones.
#define API_SMS_CS_DATA_OFFSET 24
#define API_SMS_PS_DATA_OFFSET 60

extern "C" {

#pragma pack(push, 1)
typedef struct {
    u8 Band;       // band set (0: the default 0xEC)
    u8 Plmn[3];
    u8 bLockArf;
} api_StartReq_t;
typedef api_StartReq_t stk_StartReq_t;

typedef struct { u8 PowerOff; } api_StopReq_t;
// MM's confirmations carry what became of the detaches of the machines in CnfFsm (API_DETACH_);
// RR's carries CnfFsm alone.
typedef struct {
    u8 CnfFsm;
    u8 ImsiDetach;
    u8 GprsDetach;
} stk_StopCnf_t;
typedef struct { u8 status; u8 CnfFsm; } stk_SimCloseCnf_t;

// api_NwStoreListInd_t and api_SimOpenInd_t: api_sim.h.
#define STK_SIM_OPEN_IND_SIZE 142

typedef struct {
    u8 Imei[14];   // one decimal digit a byte
    u8 SV[2];
} api_ImeiInd_t;

typedef struct { u8 Enable; } api_DbgInfoCmd_t;
typedef struct { u8 status; } api_SysCtrInd_t;

// Flat framework bodies of point-to-point SMS: the data follows its length byte.
typedef struct {
    u8 Path;       // 0 circuit-switched, otherwise GPRS
    u8 Concat;
    u8 AddressLen;
    u8 Address[API_SMS_ADDRESS_LEN];
    u8 DataLen;
    u8 Data[];
} api_SmsPPSendReq_t;
typedef struct {
    u8 Path;
    u8 DataLen;
    u8 Data[];
} api_SmsPPAckReq_t;
typedef struct {
    u8 Path;
    u8 CauseLen;
    u8 Cause[API_SMS_CAUSE_LEN];
    u8 DataLen;
    u8 Data[];
} api_SmsPPErrorReq_t;
typedef struct {
    u8 AddressLen;
    u8 Address[API_SMS_ADDRESS_LEN];
    u8 DataLen;
    u8 Data[];
} api_SmsPPReceiveInd_t;
typedef struct {
    u8 DataLen;
    u8 Data[];
} api_SmsPPAckInd_t;
// api_SmsPPErrorInd_t: ErrorType, CauseLen, CauseLen cause octets (at most 2), DataLen, Data.

// Parameter records at the head of the SMS layer's data-carrying bodies (IlBody_t).
typedef struct {
    u8 Path;
    u8 Concat;
    u8 AddressLen;
    u8 Address[API_SMS_ADDRESS_LEN];
} smspp_SendReq_t;
typedef struct { u8 Path; } smspp_AckReq_t;
typedef struct {
    u8 Path;
    u8 CauseLen;
    u8 Cause[API_SMS_CAUSE_LEN];
} smspp_ErrorReq_t;
typedef struct {
    u8 AddressLen;
    u8 Address[API_SMS_ADDRESS_LEN];
} smspp_ReceiveInd_t;
// The memory-available notification and the abort requests are relayed flat: {Path} only.
typedef struct { u8 Path; } smspp_SendMMAReq_t;
typedef struct { u8 Path; } smspp_AbortReq_t;
typedef struct {
    u8 ErrorType;
    u8 CauseLen;
    u8 Cause[API_SMS_CAUSE_LEN];
} smspp_ErrorInd_t;
#pragma pack(pop)

static_assert(sizeof(api_NwStoreListInd_t) == 70 && sizeof(api_SimOpenInd_t) == 141);
static_assert(sizeof(api_SmsPPSendReq_t) == 15 && sizeof(smspp_SendReq_t) == 14);

}
