// The LLC service access point: what GMM (in "MM") and SNDCP send to the "LLC" task and what it
// answers, and the frames RLD hands it. Data requests never go to the mailbox: the producer
// appends them to the SAPI's "DataQWithL3" queue (announced by LLC_QUEUECREATE_IND) and posts
// LLC_QUEUEDATA_REQ {id with the SIM bits, SAPI, 0, 0}.
#pragma once

#include "cs_types.h"

#define LLC_MBX 14

// Received by LLC.
#define RLD_DATA_IND          0x000D0001u
#define LLC_QUEUEDATA_REQ     0x400E000Cu   // event, word 1 = SAPI
#define LLC_TRIGGER_REQ       0x000E0002u
#define LLC_SUSPEND_REQ       0x000E0003u
#define LLC_RESUME_REQ        0x000E0004u
#define LLC_ESTAB_REQ         0x000E0005u
#define LLC_ESTAB_RSP         0x000E0006u
#define LLC_RELEASE_REQ       0x000E0007u
#define LLC_XID_REQ           0x000E0008u
#define LLC_XID_RSP           0x000E0009u
#define LLC_DATA_REQ          0x000E000Au   // queued only
#define LLC_UNITDATA_REQ      0x000E000Bu   // queued only
#define LLC_CHANGELLCPAR_REQ  0x000E000Du
#define LLC_TLLI_IND          0x000E0000u
#define LLC_CIPHPARAM_IND     0x000E0001u

// Sent by LLC.
#define LLC_STATUS_IND        0x000E0080u
#define LLC_RESET_IND         0x000E0081u
#define LLC_ESTAB_IND         0x000E0082u
#define LLC_ESTAB_CNF         0x000E0083u
#define LLC_RELEASE_IND       0x000E0084u
#define LLC_RELEASE_CNF       0x000E0085u
#define LLC_XID_IND           0x000E0086u
#define LLC_XID_CNF           0x000E0087u
#define LLC_DATA_IND          0x000E0088u
#define LLC_UNITDATA_IND      0x000E0089u
#define LLC_DATA_CNF          0x000E008Au
#define LLC_NEW_TLLI_IND      0x000E008Bu
#define LLC_QUEUECREATE_IND   0x000E008Cu

// Causes of LLC_UNITDATA_REQ and LLC_TRIGGER_REQ.
enum : u8 { LLC_CAUSE_USER_DATA, LLC_CAUSE_PAGE_RESPONSE, LLC_CAUSE_CELL_UPDATE, LLC_CAUSE_MM_SIGNALLING };
// Causes of LLC_RELEASE_IND.
enum : u8 { LLC_REL_NO_ANSWER = 1, LLC_REL_DISC_OR_UNASSIGNED = 3, LLC_REL_DM = 4 };
// Causes of LLC_STATUS_IND.
enum : u8 { LLC_STATUS_XID_NO_ANSWER = 1, LLC_STATUS_NO_ANSWER = 5, LLC_STATUS_UNSOLICITED = 6,
            LLC_STATUS_REESTABLISHING = 7 };

#pragma pack(push, 1)
typedef struct { u32 NewTlli; u32 OldTlli; } llc_TlliInd_t;
typedef struct { u8 Flags; u8 Kc[8]; u8 CiphAlgo; } llc_CiphParamInd_t;   // Flags: 1 Kc, 2 CiphAlgo valid
typedef struct { u8 Cause; u8 NullFrmAllowed; } llc_TriggerReq_t;
// IlBody_t headers.
typedef struct { u8 Sapi, RadioPrio, Throughput, Reliability, Pfi; } llc_EstabReq_t;
typedef llc_EstabReq_t llc_ChangeLlcParReq_t;
typedef struct { u8 Sapi; } llc_EstabRsp_t;
typedef llc_EstabRsp_t llc_XidReq_t;
typedef llc_EstabRsp_t llc_XidRsp_t;
typedef struct { u8 Sapi; u8 Local; } llc_ReleaseReq_t;
typedef struct { u8 Cause, RadioPrio, Throughput, Pfi, Reliability, Action, Ref; } llc_UnitDataReq_t;
typedef struct {
    void* UsrPduAdr;      // SNDCP's N-PDU record
    u16 NPDUNb;
    u8 NSapi, NbSeg, RetransDataOffset;
    // LLC's own bookkeeping of a stored segment.
    u8 FrmStatus, Retrans, Pad;
    u16 Ns, L3PduLen;
} llc_DataReq_t;
typedef struct { u32 TLLI; } rld_DataInd_t;
// Sent by LLC.
typedef struct { u8 Sapi; u8 QueueId; } llc_QueueCreateInd_t;
typedef struct { u8 Sapi; u16 N201_U; u16 N201_I; } llc_EstabInd_t;
typedef llc_EstabInd_t llc_EstabCnf_t, llc_XidInd_t, llc_XidCnf_t;
typedef struct { u8 Sapi; u8 Cause; } llc_ReleaseInd_t;
typedef struct { u8 Sapi; } llc_ReleaseCnf_t;
typedef struct { u8 Sapi; } llc_DataInd_t;
typedef struct { u8 Sapi; u8 Pad[3]; void* UsrPduAdr; } llc_DataCnf_t;
typedef struct { u8 Pad; } llc_ResetInd_t;
typedef struct { u8 Sapi; u8 Cause; } llc_StatusInd_t;
typedef struct { u32 Tlli; } llc_NewTlliInd_t;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(llc_DataReq_t) == 16 && sizeof(llc_DataCnf_t) == 8);
extern "C" {
#endif
// SNDCP's count of the outstanding segments of an N-PDU: decrements it and tells whether it
// reached zero (the N-PDU is then confirmed with LLC_DATA_CNF). Supplied by SNDCP.
bool snd_TestSndDataCnf(void* UsrPduAdr);
#ifdef __cplusplus
}
#endif
