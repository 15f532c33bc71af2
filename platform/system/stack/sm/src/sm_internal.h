// What the SM task's files share: the context of the event under processing, the messages SM
// builds, the transaction-identifier tables, the held messages of a procedure and its timers.
#pragma once

#include "itf_il.h"
#include "itf_snd.h"
#include "sm.h"
#include "sm_air.h"
#include "sxs_io.h"

#define SM_TRC SXS_TRC_MODULE(12)

// The current context. Internal linkage: SNDCP's files have accessors of the same names, and
// one program (the image) holds both tasks.
static inline PdpCtx_t& Ctx() { return *psm_Data->PtPdpCtx[psm_Data->NSapiIdx]; }
static inline u8 CurNsapi() { return static_cast<u8>(psm_Data->NSapiIdx + 5); }
static inline u8 CurSmIndex() { return static_cast<u8>(Ctx().TxTIFlag | Ctx().TI); }
static inline Fsm_t* CurFsm() { return &sm_Fsm[psm_Data->nCurSimId][psm_Data->NSapiIdx]; }

// ---- Messages ----
u8* sm_BodyOf(Msg_t* Msg);
u32 sm_BodySize(Msg_t* Msg);
inline u8* sm_RecBody() { return sm_BodyOf(psm_Data->RecMsg); }
void sm_Free(Msg_t** Msg);
// A message of Size body octets, zeroed, of the current SIM.
Msg_t* sm_NewMsg(u32 Id, u16 Size);
void sm_Post(Msg_t* Msg, u8 Mbx);
void sm_Send(u32 Id, u8 Mbx, const void* Body, u16 Size);
// MMP_DATA_REQ around the Len octets of an SM message.
Msg_t* sm_NewAirMsg(const u8* Octets, u16 Len);
void sm_SendAir(const u8* Octets, u16 Len);
// Short messages to the neighbours about the current context.
void sm_SendSmIndex(u32 Id, u8 Second, u16 Size);   // {SmIndex, Second}: Size 1 or 2
void sm_SendPdpStatus(bool Active);
void sm_SendDeactivateInd(void);   // to SNDCP
void sm_SendStatus(u8 Cause);      // SM STATUS for the current context

// ---- Transaction identifiers ----
u8 sm_Nibble(u8 SmIndex);
void sm_SetNibble(u8 SmIndex, u8 Value);
// The lowest free TI the mobile allocates, recorded for NSapiIdx; 0xFF when none is free.
u8 sm_AllocTi(u8 NSapiIdx);
void sm_StoreNetworkOriginatedTI(u8 Ti, u8 NSapiIdx);
void sm_FreeTi(u8 Ti, u8 TxTIFlag);
// The context of a network message's TI: flag 0x80 looks among the TIs the mobile allocated.
u8 sm_GetNSapiIdx(u8 Ti, u8 Flag);
u8 sm_GetNSapiIdxFromSmIndex(u8 SmIndex);

// ---- Contexts ----
PdpCtx_t* sm_NewPdpCtx(void);
// Frees the current context: its TI, held messages, kept confirmation and record.
void sm_FreePdpCtx(void);

// ---- Procedures ----
void sm_StartTimer(u32 Base);
void sm_StopTimer(u32 Base);
void sm_StopProcedureTimers(void);
// Sends the message to GMM and keeps it with an unaltered copy for retransmission, then starts
// the procedure's timer.
void sm_StartProcedure(const u8* Octets, u16 Len, u32 TimerBase);
void sm_RetransMsg(void);
void sm_DropHeldMsgs(void);
inline bool sm_HasHeldMsgs() { return Ctx().LinkedTxMsg != nullptr || Ctx().RetransMsg != nullptr; }

// Runs Evt in the current context's machine and keeps the guard timer of the waiting states
// in step with the state; FALSE when no transition took the event.
bool sm_Run(const InEvtDsc_t* Evt);
bool sm_IsGuardedState(u8 State);

extern const InEvtDsc_t sm_EvtApiActivateReq, sm_EvtApiDeactivateReq, sm_EvtApiModifyReq, sm_EvtApiModifyAcc,
    sm_EvtApiModifyRej, sm_EvtActivateRsp, sm_EvtDeactivateRsp, sm_EvtModifyRsp, sm_EvtStatusReq, sm_EvtAbortInd,
    sm_EvtRauAccInd, sm_EvtT3380, sm_EvtT3381, sm_EvtT3390, sm_EvtGuard, sm_EvtMmpActivateAcc, sm_EvtMmpActivateRej,
    sm_EvtMmpModifyReq, sm_EvtMmpModifyAcc, sm_EvtMmpModifyRej, sm_EvtMmpDeactivateReq, sm_EvtMmpDeactivateAcc,
    sm_EvtMmpStatusInd;
extern const FsmState_t sm_FSM[SM_NB_STATE];
// Activation of the current NSAPI from the request in RecMsg (also for a kept request).
u8 sm_PdpInactive_ApiCtxActivateReq(void);

// Adopts a negotiated QoS of QosLen octets (16 taken) as the current context's; FALSE, and the
// requested QoS kept, when the network negotiated none (QosLen 0).
bool sm_QoSCheck(const u8* Qos, u8 QosLen);

// ---- The transitions of sm_FSM, named state_event; each returns the next state ----
u8 sm_DoNothing(void);
u8 sm_SaveMsg(void);
u8 sm_Allstate_SmStatusInd(void);
u8 sm_Allstate_MmpAbortInd(void);
u8 sm_Allstate_SmStatusReq(void);
u8 sm_Allstate_MmpRauAccPdpStateInd(void);
u8 sm_PdpInactive_ApiCtxDeactivateReq(void);
u8 sm_WaitMmpCtxActivateAcc_MmpCtxActivateAcc(void);
u8 sm_WaitMmpCtxActivateAcc_T3380(void);
u8 sm_WaitMmpCtxActivateAcc_MmpCtxActivateRej(void);
u8 sm_WaitMmpCtxActivateAcc_ApiCtxDeactivateReq(void);
u8 sm_WaitMmpCtxActivateAcc_MmpCtxDeactivateReq(void);
u8 sm_WaitSmActivateRsp_SmActivateRsp(void);
u8 sm_WaitMmpCtxModifyAcc_MmpCtxModifyAcc(void);
u8 sm_WaitMmpCtxModifyAcc_MmpCtxModifyRej(void);
u8 sm_WaitMmpCtxModifyAcc_T3381(void);
u8 sm_WaitMmpCtxModifyAcc_ApiCtxDeactivateReq(void);
u8 sm_WaitMmpCtxModifyAcc_MmpCtxDeactivateReq(void);
u8 sm_WaitMmpCtxModifyAcc_MmpCtxModifyReq(void);
u8 sm_WaitSmModifyRsp_SmModifyRsp(void);
u8 sm_PdpActive_ApiCtxModifyReq(void);
u8 sm_PdpActive_MmpCtxModifyReq(void);
u8 sm_PdpActive_ApiCtxDeactivateReq(void);
u8 sm_PdpActive_MmpCtxDeactivateReq(void);
u8 sm_PdpActive_ApiCtxActivateReq(void);
u8 sm_WaitMmpCtxDeactivateAcc_MmpCtxDeactivateAcc(void);
u8 sm_WaitMmpCtxDeactivateAcc_T3390(void);
u8 sm_WaitMmpCtxDeactivateAcc_MmpCtxDeactivateReq(void);
u8 sm_WaitSmDeactivateRsp_SmDeactivateRsp(void);
u8 sm_WaitApiCtxModifyAcc_ApiCtxModifyAcc(void);
u8 sm_WaitApiCtxModifyAcc_ApiCtxModifyRej(void);
u8 sm_WaitApiCtxModifyAcc_ApiCtxDeactivateReqEvt(void);
u8 sm_WaitApiCtxModifyAcc_MmpCtxDeactivateReqEvt(void);
