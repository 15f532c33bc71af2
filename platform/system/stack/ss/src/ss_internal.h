// What the SS task's files share: the per-SIM data, the transaction contexts, the events of the
// transaction machine and the messages SS sends.
#pragma once

#include "fsm.h"
#include "itf_il.h"
#include "itf_mm.h"
#include "ss.h"
#include "ss_rx_msg.h"
#include "sxs_io.h"

#define SS_TRC SXS_TRC_MODULE(10)

constexpr u8 SS_PD = 0x0B;
constexpr u8 SS_NETWORK_TI = 0x08;       // TI bit 3: the network started the transaction
constexpr u8 SS_NB_MO_TI = 7;            // the mobile allocates TIs 0 to 6
constexpr u8 SS_L3_MSG_SIZE = 225;       // the largest SS message SS builds
constexpr u8 SS_MM_HEAD_ROOM = 3;        // MM_DATA_REQ: room for the lower layers' headers

// Message types (TS 24.080 3.4).
constexpr u8 SS_MT_RELEASE_COMPLETE = 0x2A;
constexpr u8 SS_MT_FACILITY = 0x3A;
constexpr u8 SS_MT_REGISTER = 0x3B;

enum : u8 { SS_GENE, SS_U0, SS_U01, SS_U1, SS_NB_STATE };

// One transaction.
struct ss_Ctxt_t {
    u8 TI;                 // bit 3 set: the network started it
    // ss_Code, ss_Operation, InvokeID (of the network's last invoke) and rxMsgInfo (its last
    // component, decoded), where the decoder reads and fills them in place.
    ss_RxTransaction_t Trans;
    api_SsActionReqParams_t ss_Params;   // of the request that started it
    u8 State;              // of ss_Fsm, swapped in around each run
    u8 L3Msg[SS_L3_MSG_SIZE];            // the REGISTER, sent once MM has the connection
    u8 L3MsgLenInBytes;
    const u8* rxMsgPtr;    // the network's message being handled, from its PD/TI octet
    u16 rxMsgLen;
};

struct ss_Data_t {
    u32 SimIndex;
    Msg_t* RecMsg;                 // the message being handled, freed after it
    ss_Ctxt_t* CurCtx;             // the transaction being served; NULL once it ended
    u8 TIBitmap;                   // bit n: the mobile's TI n is in use
    u8 PtrCtxQ;                    // kernel queue "SsCtxtQ" of the contexts, in creation order
    u8 ssTransactionsInProgress;
    u8 bUSSDBusy;                  // a USSD dialogue exists
};

extern ss_Data_t g_ssData[SS_NB_SIM];
extern ss_Data_t* gp_ssCurData;
extern Fsm_t ss_Fsm;

inline ss_Ctxt_t& CurCtx() { return *gp_ssCurData->CurCtx; }
inline bool ss_IsUssd(u32 code) { return code == ss_USSD_V2 || code == ss_USSD_V1; }
// PD/TI octet of the mobile's messages in the transaction: TI bit 3 becomes the TI flag.
inline u8 ss_PdTi(u8 ti) { return static_cast<u8>((ti << 4) | SS_PD); }

// ---- Contexts and transaction identifiers (ss_ctxt.cc) ----
ss_Ctxt_t* ss_getCtxtPtr(u8 TI);
// The lowest free TI 0 to 6, marked in use; 255 when none is free.
u8 ss_AllocTI(void);
// A new context for TI, queued; NULL (and the TI given back) when no memory is left.
ss_Ctxt_t* ss_NewCtxt(u8 TI, u32 Code, u32 Operation);
// Ends the transaction: its timer, its TI, its context.
void ss_FreeCtxt(ss_Ctxt_t* Ctx);
void ss_StartTimer(void);
void ss_StopTimer(void);
// Runs Evt in the machine with Ctx's state; Ctx becomes the current context.
void ss_RunFSM(ss_Ctxt_t* Ctx, const InEvtDsc_t* Evt);

// ---- Messages (ss_send.cc) ----
void ss_SendMm(u32 Id, u8 PdTi);                 // MM_ESTAB_IND, MM_RELEASE_REQ
void ss_SendEstabReq(u8 Ti);
void ss_SendAir(const u8* Octets, u32 Len);      // MM_DATA_REQ
void ss_SendTIInd(void);
void ss_SendLocalError(u8 Ti, u32 Code, u32 Operation, u32 Error);
void ss_SendErrorInd(const api_SsErrorInd_t& Ind);
void ss_SendResult(u32 Id);                      // SS_ACTION_CNF or SS_ACTION_IND of CurCtx
// The current transaction ends on a local error: MM connection released, error reported.
void ss_EndWithLocalError(u32 Error);

// ---- Requests and answers (ss_request.cc, ss_answer.cc) ----
// Checks Req and starts its transaction or sends its answer: 1, or the local error code. The
// event to run next for CurCtx, if any, goes to *Evt.
u32 ss_StartMSInitiatedTransaction(const api_SsActionReq_t& Req, const InEvtDsc_t** Evt);
// Answers in a USSD dialogue (CurCtx), in FACILITY or RELEASE COMPLETE: 1 or the local error.
u32 ss_SendNetworkReturnResultMsg(const api_SsUSSDParams_t& Req, u8 MessageType);
u32 ss_SendNetworkReturnErrorMsg(u8 MessageType, u8 Ti, u8 InvokeId, u32 ErrorSelector, u8 ErrorCode);
u32 ss_SendNetworkRejectMsg(u8 MessageType, u8 InvokeId, u32 ProblemTag, u8 ProblemCode);
u32 ss_SendNetworkNoFacilityIEMsg(u8 MessageType);

extern const InEvtDsc_t ss_EvtActionReq, ss_EvtEstabCnf, ss_EvtEstabErr, ss_EvtServReqAck, ss_EvtReleaseInd,
    ss_EvtTimer0, ss_EvtCompRcvd, ss_EvtUssdRelComp;
extern const FsmState_t ss_FsmDec[SS_NB_STATE];
