// The GPRS machine's procedures: what its transitions call to send GMM messages through LLC,
// report to RR, RLU, LLC, SM and SNDCP, derive the TLLI, run attach, routing area updating and
// detach with their timers and attempt counters, and keep the READY state. Everything works on
// the SIM being served (pMMCtx).
#pragma once

#include <cstring>

#include "cod_octet_string.h"
#include "cs_types.h"
#include "fsm.h"
#include "itf_il.h"
#include "itf_rlu.h"
#include "mm_ctx.h"
#include "mm_tools.h"
#include "msg_head.h"
#include "sxr_mem.h"

// Timer periods in ticks of 1/16384 s.
#define MMP_T3310_PERIOD 0x3C000u     // 15 s, also T3311, T3321 and T3330
#define MMP_T3311_PERIOD 0x3C000u
#define MMP_T3321_PERIOD 0x3C000u
#define MMP_T3330_PERIOD 0x3C000u
#define MMP_T3302_DEFAULT 0xB40000u   // 12 minutes, when the network gives none or 0
// The timers' identifiers (running bit 1 << index in mmp_Ctxt_t.TimFlag).
#define MMP_T3302_EXP (MMP_TIMER_BASE + MMP_T3302_IDX)
#define MMP_T3310_EXP (MMP_TIMER_BASE + MMP_T3310_IDX)
#define MMP_T3311_EXP (MMP_TIMER_BASE + MMP_T3311_IDX)
#define MMP_T3312_EXP (MMP_TIMER_BASE + MMP_T3312_IDX)
#define MMP_T3314_EXP (MMP_TIMER_BASE + MMP_T3314_IDX)
#define MMP_T3321_EXP (MMP_TIMER_BASE + MMP_T3321_IDX)
#define MMP_T3330_EXP (MMP_TIMER_BASE + MMP_T3330_IDX)
// Attempts before T3302 takes over from T3311.
#define MMP_MAX_ATTEMPTS 5

// Routing-area statuses of RR_RAUPD_STA beside the reject causes' own.
#define MMP_STA_DETACHED      9
#define MMP_STA_UPDATED       10
#define MMP_STA_NOT_UPDATED   11
#define MMP_STA_SIM_INVALID   12
#define MMP_STA_PLMN_NA_GPRS  18
#define MMP_STA_NWK_DETACHED  19

// Update types of ROUTING AREA UPDATE REQUEST (TS 24.008 10.5.5.18).
#define MMP_RAU_RA       0
#define MMP_RAU_COMBINED 1
#define MMP_RAU_COMBINED_IMSI_ATTACH 2
#define MMP_RAU_PERIODIC 3

// TLLI kinds of mmp_ComputeTlli; MMP_TLLI_NONE unassigns it.
enum : u8 { MMP_TLLI_RANDOM, MMP_TLLI_FOREIGN, MMP_TLLI_LOCAL, MMP_TLLI_NONE };

// LLC_UNITDATA_REQ's Action bits for a GMM message: bit 0 start READY once sent, bit 1 report to
// GMM once sent (RLU_SYNCH_IND), bit 3 MM signalling.
#define MMP_ACTION_STATUS   1
#define MMP_ACTION_REQUEST  8
#define MMP_ACTION_COMPLETE 9
#define MMP_ACTION_RAU      10
#define MMP_ACTION_DETACH   11
#define MMP_ACTION_REPORTS  0x0C   // the bits that ask for RLU_SYNCH_IND

// What a GMM reject cause does (reject-cause tables): RR_RAUPD_STA status, update status
// written, and the MMP_REJ_ flags.
typedef struct { u8 RaUpSta; u8 RAUpStatus; u16 Flags; } mmp_RejCnf_t;
#define MMP_REJ_SIM_INVALID   0x001
#define MMP_REJ_TELL_CS       0x002
#define MMP_REJ_CLR_ATT_CNT   0x004
#define MMP_REJ_CLR_CNT       0x008
#define MMP_REJ_NO_EQ_CHANGE  0x010
#define MMP_REJ_REATTACH      0x020
#define MMP_REJ_STAY_WANTED   0x040
#define MMP_REJ_RAU_NEEDED    0x080
#define MMP_REJ_STATUS_ONLY   0x100
#define MMP_REJ_CS_WAITS      0x200

// The result of a combined procedure for the CS side. Cause: MM cause of the accept or reject,
// MMP_COMB_SUCCESS for both domains, MMP_COMB_FAILURE for an attempt failure.
#define MMP_COMB_SUCCESS 0xFFFFu
#define MMP_COMB_FAILURE 0xFFFEu
typedef struct {
    u16 Cause;
    u8 UpdateType;   // 1 combined RA/LA, 2 with IMSI attach, 3 periodic, 4 detach, 0 other
    u8 IdSize;
    const u8* Lai;   // 5 octets
    const u8* MsId;  // mobile identity value
} mmp_mmcCombRes_t;

extern "C" {

// What the GPRS machine sends (mmp_send.cc).
extern const OutEvtDsc_t mmp_OLlcUnitDataReq, mmp_OMacNewTlliInd, mmp_OLlcTlliInd, mmp_ORrRaUpdSta, mmp_ORrMmpProcInd,
    mmp_ORrGprsReq, mmp_ORrMmReadyStInd, mmp_OAbortInd, mmp_OLlcTriggerReq, mmp_OLlcSuspendReq, mmp_OLlcResumeReq,
    mmp_ORluTReadyReq, mmp_ORluPurgeReq, mmp_OStkStopCnf, mmp_OStkSimCloseCnf, mmp_OSequenceInd, mmp_ORauAccPdpStatusInd;

// ---- Sending and reports ----
// Sends the GMM message of Len bits built at the payload of the message in hand (mmp_PrepMsg
// with LLC_UNITDATA_REQ): Action Flags; with Flags bit 2 or 3 a new reference of kind
// SynchCause, reported back by RLU_SYNCH_IND. FALSE, traced, when it could not be sent.
bool mmp_CheckEncode(long Len, u8 Flags, u8 SynchCause);
// Keeps the GMM message just given to LLC with a transmission reference (Len octets, LLC
// Action), to be sent again should RLU report it deleted.
void mmp_KeepSynchMsg(const u8* L3, u8 Len, u8 Action);
// Where a GMM message is built: the payload of an LLC_UNITDATA_REQ prepared with room for
// COD_MM_UL_MAX_OCTETS octets; NULL when no block could be had (traced).
u8* mmp_PrepGmm(void);
void mmp_SndDetachAcc(u8 Flags);
void mmp_SndRauStatus(u8 Status, u8 Change, u8 Size, const u8* PtrList);
void mmp_SndRrMmpProcInd(bool Start);
void mmp_SndRrGprsReq(bool Wanted);
void mmp_SndAbortInd(u8 Cause);
// GMM's messages still queued in RLU are dropped (those of an attach attempt given up).
void mmp_SndRluPurgeSignalling(void);
void mmp_SndLlcTriggerReq(u8 Cause, bool NullFrmAllowed);
void mmp_SndRrMmReadyStInd(bool Ready, bool TimerZero);

// ---- TLLI ----
u32 mmp_ComputeTlli(u8 TlliType);
void mmp_DeriveTlli(u32 OldTlli, u8 NewTlliType);
u8 mmp_TlliKind(u32 Tlli);   // MMP_TLLI_ kind of a TLLI (MMP_TLLI_NONE for 0 or another)

// ---- SIM data ----
void mmp_ResetGprsLociPar(u8 Status, bool UpdateSim);
void mmp_WriteLociGprs(void);
void mmp_WriteRAUpStatus(u8 Status);
void mmp_InvalidSim(void);
bool mmp_PTmsiValid(void);
bool mmp_PTmsiSignValid(void);
bool mmp_SimValidForCs(void);
bool mmp_SimValidForGprs(void);

// ---- Timers ----
void mmp_StartTimer(u8 Idx, u32 Period);
void mmp_StopTimer(u8 Idx);
bool mmp_TimerRunning(u8 Idx);
void mmp_StopAllTimers(void);

// ---- Cell tests ----
bool mmp_CellHasGprs(void);
bool mmp_LaForbidden(void);         // the cell's LA is in the forbidden list
bool mmp_PlmnForbiddenGprs(void);   // the cell's PLMN is forbidden for GPRS
void mmp_InsFPlmn(const u8* Plmn);
void mmp_DelAllFPlmn(void);
bool mmp_CellUsable(void);          // GPRS cell, LA and PLMN allowed, access above 2
bool mmp_NetworkModeI(void);
bool mmp_RaiChanged(void);          // the cell's RAI differs from the SIM's

// ---- Accepts (attach and routing area update) ----
// What both accepts store: T3312, the READY timer, RAI, P-TMSI signature and P-TMSI (NULL when
// absent), the update status, the network's feature bit, force to standby and SMS priority.
void mmp_AcceptCommon(u8 T3312Unit, u8 T3312Value, bool ReadyPres, mmp_Timer_t Ready, const u8* Rai, const u8* Sign,
                      const u8* AllocPTmsi, bool NwkFeature, u8 ForceToStdby, u8 RadioPrioSms);
// The end of an accept: local TLLI, ATTACH or ROUTING AREA UPDATE COMPLETE when SendComplete
// (RxNpdu: the N-PDU numbers to return, or NULL; an attach's when IsAttach), else a cell
// update where needed; T3312; LLC of both SIMs resumed.
void mmp_FinishAccept(bool SendComplete, u8 ForceToStdby, bool IsAttach, const struct c_RxNpduNumList* RxNpdu);
// The ATTACH or ROUTING AREA UPDATE COMPLETE alone, as mmp_FinishAccept sends it. While another
// procedure runs it asks for no transmission report: that procedure's report is the one awaited.
void mmp_SendAcceptComplete(u8 ForceToStdby, bool IsAttach, const struct c_RxNpduNumList* RxNpdu);
// Whether an accept of procedure Proc, received while that procedure does not run, repeats the
// one already taken: the routing area already updated (Rai), and what made its complete due
// given again: the P-TMSI already held (AllocPTmsi, the whole IE), or without one the N-PDU
// numbers. The network repeats its accept until the complete reaches it, also once the module
// has gone on to update another routing area; a detach running ends the registration instead.
bool mmp_RepeatsTakenAccept(u8 Proc, const u8* Rai, bool PTmsiPresent, const u8* AllocPTmsi, bool NpduNumbers);
// RadioPrioSms of mmp_AcceptCommon for an accept that carries none.
#define MMP_KEEP_RADIO_PRIO 0xFF
// What an accept registered: GPRS, GPRS only of a combined procedure, or both domains.
enum : int { MMP_ACC_GPRS, MMP_ACC_GPRS_ONLY, MMP_ACC_BOTH };
// Whether an accept fits the running procedure Proc: its result IE (the half octet) one of the
// two results, the MM cause there when only GPRS of a combined procedure was accepted. The
// MMP_ACC_ kind, or -1 after GMM STATUS 98, 96 or 100.
int mmp_AcceptFits(u8 Proc, u8 ResultIe, u8 OneDomain, u8 BothDomains, bool CausePresent);
// Stops the procedure's timer and takes T3302; FALSE when the MM cause makes the accept a
// failed attempt (causes other than 2, 16, 17, 22).
bool mmp_AcceptTakesCause(u8 TimerIdx, bool T3302Present, u8 T3302Unit, u8 T3302Value, bool CausePresent, u8 Cause);
// The common start of a reject for procedure Proc: -1 after GMM STATUS 98 outside it; else its
// timer stopped, T3302 taken, causes 12 and 14 in the forbidden lists, and 1 when the cause is
// Listed in the procedure's table, 0 when it is an attempt failure (traced).
int mmp_RejectStart(u8 Proc, u8 TimerIdx, bool T3302Present, u8 T3302Unit, u8 T3302Value, u8 Cause, bool Listed);
// The attempt Counter after an accept of Kind; TRUE when the CS side got a new TMSI.
bool mmp_CountCombinedAccept(int Kind, u8 MmCause, u8& Counter, bool MsIdPresent, const u8* MsId, long MsIdBits);
// A reject of the attach (IsAttach) or update that the CS side takes as its own result: the MM
// Cause as a location updating reject's, MMP_COMB_FAILURE as a failed one. Unless
// CsKeepsWaiting it no longer waits for a combined result.
void mmp_CombinedRejected(u16 Cause, bool IsAttach, bool CsKeepsWaiting);
// A failed attempt of a combined attach (IsAttach) or update, counted in Attempts: the CS side
// is no longer updated once the attempts are out, or at once when it was not updated in the
// cell's location area anyway; otherwise it stays as it is and waits for the next attempt.
void mmp_CombinedFailed(bool IsAttach, u8 Attempts);
// T3302 from a GPRS timer IE (Present FALSE or 0: 12 minutes).
void mmp_TakeT3302(bool Present, u8 Unit, u8 Value);
// The attach and update reject causes' rows; NULL for a cause the table does not list.
const mmp_RejCnf_t* mmp_AttRejCnf(u8 Cause);
const mmp_RejCnf_t* mmp_RauRejCnf(u8 Cause);

// ---- Attach ----
u8 mmp_StartAttachReq(bool RstTimerExpCnt);   // PIP, or 0 when nothing was sent
u8 mmp_AttFailure(void);                      // DREG
void mmp_AbortAttach(void);

// ---- Routing area updating ----
u8 mmp_StartRAUReq(u8 UpdateType, bool RstTimerExpCnt);   // PIP (or an attach's PIP)
u8 mmp_RauFailure(void);
void mmp_AbortRau(bool ForceToStandby);
u8 mmp_RauTypeForCell(void);
// Gives SNDCP the N-PDU numbers the network received (MMP_SEQUENCE_IND) and waits, bounded, for
// its own in MMP_SEQUENCE_RSP: TRUE with Returned filled; FALSE, traced, when SNDCP answered
// something else or nothing, or the list cannot be handed on.
bool mmp_ExchangeNpduNumbers(const struct c_RxNpduNumList& Received, struct c_RxNpduNumList& Returned);
// MMP_RAUACC_PDP_STATUS_IND to SM from the accept's PDP context status (2 octets, NSAPI n in
// bit n % 8 of octet n / 8).
void mmp_SndRauAccPdpStatus(const u8* Status);

// ---- Detach ----
// Records in DetachStuff who asks for the detach in hand (MMP_DETACH_REQ, STK_STOP_REQ or
// STK_SIM_CLOSED_IND) and returns the MMP_DET_ origin.
u8 mmp_RecordDetachOrigin(void);
u8 mmp_StartDetach(bool RstTimerExpCnt);   // PIP, or NULL for a local end
void mmp_EndOfDetach(bool Implicit);
void mmp_AbortDetach(void);
u8 mmp_HdleNwkDetach(void);                // MMP_DETACHMT_REQ outside a procedure

// ---- READY and STANDBY ----
void mmp_HdleReadyTimer(bool TReadyPres, mmp_Timer_t Tim);
void mmp_ChgReadyStateTo(bool Ready);
void mmp_ClearReady(void);
void mmp_HdleForceToStdby(u8 ForceToStdby);
void mmp_ChkInitCellUpd(u8 ForceToStdby);
// T3312 with the network's period (not when it deactivated periodic updating); the second only
// when the READY timer is 0 and not deactivated, so that STANDBY follows each transmission.
void mmp_StartT3312(void);
void mmp_StartT3312IfStandby(void);

// ---- Paging, idle ----
u8 mmp_HdlePagingInd(void);
void mmp_BackInactif(void);
void mmp_SetActive(void);

// ---- LLC of this SIM and of the other one ----
void mmp_SuspendLlc(void);
void mmp_ResumeLlc(void);
void mmp_SuspendOthSimLlc(void);
void mmp_ResumeOthSimLlc(void);

// ---- The relay (mmp_relay.h has its services) ----
void mmp_FwdL3DataReq(struct Msg_t* Msg);
void mmp_HandleOtherPd(void);
}

// Shared by the handlers.
inline mmp_Ctxt_t& MmpCtx() { return pMMCtx->mmpCtx; }
// The GPRS context of the SIM being served, as the procedures' files name it.
inline mmp_Ctxt_t& P() { return MmpCtx(); }
// RLU's transmission report in hand; one of the reference alone reports a transmission.
rlu_SynchInd_t mmp_SynchReport(void);
// The body of the message in hand over `given` (a zeroed record by default): `given` itself when
// the body is shorter than `needed` octets or there is none; a body of at least `needed` octets
// but shorter than T replaces only T's first octets.
template <typename T>
T mmp_In(T given = T{}, u32 needed = sizeof(T))
{
    T body = given;
    void* msg = pMMCtx->IMsg;
    if (msg == nullptr) { return body; }
    const u32 size = sxr_GetMemSize(msg);
    if (size < sizeof(MsgHead_t) + needed) { return body; }
    const u32 octets = size - sizeof(MsgHead_t) < sizeof body ? size - sizeof(MsgHead_t) : sizeof body;
    std::memcpy(&body, il_Head(msg) + 1, octets);
    return body;
}

// A capability kept as {count, value...} (api_cap.h) into an IE's value and bit count.
template <int N>
void mmp_CopyCapability(c_OctetString<N>& To, const u8* From)
{
    const u8 len = From[0] < N ? From[0] : N;
    std::memcpy(To.value, From + 1, len);
    To.usedBits = len * 8;
}
