// What the GPRS machine sends: its GMM messages through LLC's SAPI-1 queue, and its reports to
// RR, RLU, LLC, SM and the stack interface task.
#include <cstring>

#include "api_msg.h"
#include "cod_mm_ul_msgs.h"
#include "itf_il.h"
#include "itf_llc.h"
#include "itf_rlu.h"
#include "mm_evt.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "mmp_proc.h"
#include "mmp_relay.h"
#include "rr_evt.h"
#include "rr_nas.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxs_task.h"

extern "C" {
// Builds each outgoing message in the current SIM's OMsg and hands it over. Plain reports go
// through SendBody, which prepares a block from the descriptor, copies the body in and posts it.
// GMM messages take two calls: mmp_PrepGmm gives zeroed room, the caller encodes there, and
// mmp_CheckEncode writes LLC's header and queues, holds or frees the block, leaving OMsg empty.
// The suspend and resume functions keep FlagsSusp, which the relay reads before it forwards
// waiting data.
const OutEvtDsc_t mmp_OLlcUnitDataReq{LLC_UNITDATA_REQ, MM_OUT_IL, 0, "LLC_UNITDATA_REQ"};
const OutEvtDsc_t mmp_OMacNewTlliInd{MAC_NEWTLLI_IND, 0, sizeof(u32), "MAC_NEWTLLI_IND"};
const OutEvtDsc_t mmp_OLlcTlliInd{LLC_TLLI_IND, 0, sizeof(llc_TlliInd_t), "LLC_TLLI_IND"};
const OutEvtDsc_t mmp_ORrRaUpdSta{RR_RAUPD_STA, 0, sizeof(rr_LocUpSta_t), "RR_RAUPD_STA"};
const OutEvtDsc_t mmp_ORrMmpProcInd{RR_MMPPROC_IND, 0, 1, "RR_MMPPROC_IND"};
const OutEvtDsc_t mmp_ORrGprsReq{RR_GPRS_REQ, 0, 1, "RR_GPRS_REQ"};
const OutEvtDsc_t mmp_ORrMmReadyStInd{RR_MMREADY_ST_IND, 0, 2, "RR_MMREADY_ST_IND"};
const OutEvtDsc_t mmp_OAbortInd{MMP_ABORT_IND, 0, sizeof(mmp_AbortInd_t), "MMP_ABORT_IND"};
const OutEvtDsc_t mmp_OLlcTriggerReq{LLC_TRIGGER_REQ, 0, sizeof(llc_TriggerReq_t), "LLC_TRIGGER_REQ"};
const OutEvtDsc_t mmp_OLlcSuspendReq{LLC_SUSPEND_REQ, 0, 0, "LLC_SUSPEND_REQ"};
const OutEvtDsc_t mmp_OLlcResumeReq{LLC_RESUME_REQ, 0, 0, "LLC_RESUME_REQ"};
const OutEvtDsc_t mmp_ORluTReadyReq{RLU_TREADY_REQ, 0, sizeof(rlu_TReadyReq_t), "RLU_TREADY_REQ"};
const OutEvtDsc_t mmp_ORluPurgeReq{RLU_PURGE_REQ, 0, 4, "RLU_PURGE_REQ"};
const OutEvtDsc_t mmp_OStkSimCloseCnf{STK_SIM_CLOSE_CNF, 0, sizeof(stk_SimCloseCnf_t), "STK_SIM_CLOSE_CNF"};
const OutEvtDsc_t mmp_OStkStopCnf{STK_STOP_CNF, 0, sizeof(stk_StopCnf_t), "STK_STOP_CNF"};
const OutEvtDsc_t mmp_OSequenceInd{MMP_SEQUENCE_IND, MM_OUT_HEAD, sizeof(mmp_SequenceInd_t), "MMP_SEQUENCE_IND"};
const OutEvtDsc_t mmp_ORauAccPdpStatusInd{MMP_RAUACC_PDP_STATUS_IND, 0, sizeof(mmp_RauAccPdpStatusInd_t),
                                          "MMP_RAUACC_PDP_STATUS_IND"};
}

namespace {

constexpr u8 kPdGmm = 8;
constexpr u8 kDetachAccept = 0x06;
constexpr u8 kSapiGmm = 1;
constexpr u8 kRadioPrioSignalling = 1;
constexpr u8 kThroughput = 9;
constexpr u8 kReliability = 3;
constexpr u8 kPfiSignalling = 1;

// T must have the size its descriptor announces, which is why callers cast a bool to u8. An array
// binds by reference, so a u8[4] copies four octets, not a pointer. When no block can be prepared
// the report is silently skipped.
template <typename T>
void SendBody(const OutEvtDsc_t* dsc, const T& body, u8 mbx)
{
    if (!mmp_PrepMsg(dsc, 0)) { return; }
    std::memcpy(mm_OutBody(), &body, sizeof body);
    mm_SendMsg(mbx);
}

// Clears OMsg before the release, so the context never points to a freed block.
void FreeOut()
{
    void* msg = pMMCtx->OMsg;
    pMMCtx->OMsg = nullptr;
    if (msg != nullptr) { _sxr_HFree(&msg); }
}

}  // namespace

// The returned pointer lies inside OMsg, behind the head room for the lower layers' headers.
// Octets the caller leaves unwritten stay 0. A non-null result must be followed by
// mmp_CheckEncode, which finds the message again through the same DataOffset.
extern "C" u8* mmp_PrepGmm(void)
{
    if (!mmp_PrepMsg(&mmp_OLlcUnitDataReq, COD_MM_UL_MAX_OCTETS)) { return nullptr; }
    IlBody_t* body = il_Body(pMMCtx->OMsg);
    std::memset(&body->Data[body->DataOffset], 0, COD_MM_UL_MAX_OCTETS);
    return &body->Data[body->DataOffset];
}

// Len is in bits. TRUE means the block is in LLC's queue or held for it; on FALSE nothing is left
// to send. Either way the caller no longer owns a message.
extern "C" bool mmp_CheckEncode(long Len, u8 Flags, u8 SynchCause)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    mmp_Ctxt_t& p = ctx.mmpCtx;
    if (ctx.OMsg == nullptr) { return false; }
    // An encoder refuses a record it cannot write (a length out of range): the message is not
    // sent and the procedure goes on as if it were lost on the way, so its timer repeats it.
    if (Len <= 0 || Len % 8 != 0 || Len / 8 > COD_MM_UL_MAX_OCTETS) {
        sxs_fprintf(MM_TRC_ERR, "MM: GMM message not encoded (%ld), not sent", Len);
        FreeOut();
        return false;
    }
    IlBody_t* body = il_Body(ctx.OMsg);
    // DataLen counts from the start of Data, head room included: with DataOffset 41 and Len 16 it
    // becomes 41 + 2 = 43.
    body->DataLen = static_cast<u16>(body->DataOffset + Len / 8);
    llc_UnitDataReq_t hdr{LLC_CAUSE_MM_SIGNALLING, kRadioPrioSignalling, kThroughput, kPfiSignalling, kReliability,
                          Flags, 0};
    if ((Flags & MMP_ACTION_REPORTS) != 0) {
        // The low five bits number the reported messages, 31 being followed by 0, and SynchCause
        // supplies the kind above them. mmp_RluSynchInd compares the whole octet with the report's
        // Ref, so a report for an earlier message is not mistaken for this one's.
        p.SynchRef = static_cast<u8>(SynchCause | ((p.SynchRef + 1) & 0x1F));
        hdr.Ref = p.SynchRef;
        ctx.mmActif |= MM_ACTIF_MMP | MM_ACTIF_MMP_SIG;
        // The copy has to be taken while the block is still MM's. It also sets SynchRepeats to 0,
        // so a repetition restores its own count after this call.
        mmp_KeepSynchMsg(&body->Data[body->DataOffset], static_cast<u8>(Len / 8), Flags);
    }
    std::memcpy(body->Hdr.Raw, &hdr, sizeof hdr);
    void* msg = ctx.OMsg;
    ctx.OMsg = nullptr;
    sxs_fprintf(MM_TRC_MMP, "--> GMM 0x%02x to LLC, Action %u Ref 0x%02x", body->Data[body->DataOffset + 1], Flags,
                hdr.Ref);
    sxs_Dump(MM_TRC_DUMP, nullptr, &body->Data[body->DataOffset], static_cast<u16>(Len / 8));
    // LLC announces its queues when it starts; a message built before then waits for it.
    if (p.LlcQueueMmp == 0xFF) { return mmp_HoldGmmMsg(msg); }
    if (!_sxr_QueueLast(msg, p.LlcQueueMmp, TRUE)) {
        sxs_fprintf(MM_TRC_ERR, "MM: LLC's SAPI-1 queue full, GMM message not sent");
        _sxr_HFree(&msg);
        return false;
    }
    // Queueing alone does not tell LLC; this event names the SAPI to serve. A held message returns
    // above without it, and mmp_SendHeldGmmMsgs posts one event for all it hands on.
    u32 evt[4] = {mm_TimerIdForSim(LLC_QUEUEDATA_REQ, ctx.SimId), kSapiGmm, 0, 0};
    sxr_Send(evt, MM_LLC_MBX, SXR_SEND_EVT);
    return true;
}

extern "C" void mmp_SndDetachAcc(u8 Flags)
{
    // The accept is two octets, hence the 16 bits passed below.
    u8* out = mmp_PrepGmm();
    if (out == nullptr) { return; }
    out[0] = kPdGmm;
    out[1] = kDetachAccept;
    (void)mmp_CheckEncode(16, static_cast<u8>(Flags | MMP_ACTION_COMPLETE), MMP_SYNCH_DETACH);
}

extern "C" void mmp_SndRauStatus(u8 Status, u8 Change, u8 Size, const u8* PtrList)
{
    rr_LocUpSta_t sta{};
    sta.EqPlmnChange = Change;
    sta.Status = Status;
    // RR keeps at most five equivalent PLMNs.
    constexpr u8 kMaxList = 15;
    // Size counts octets, not PLMNs: five PLMNs of three octets make 15, and a longer list is cut
    // there.
    sta.EqPlmnListSize = Size > kMaxList ? kMaxList : Size;
    if (PtrList != nullptr && sta.EqPlmnListSize != 0) { std::memcpy(sta.EqPlmnList, PtrList, sta.EqPlmnListSize); }
    std::memcpy(sta.Lai, pMMCtx->CellInd.Lai, sizeof sta.Lai);
    sxs_fprintf(MM_TRC_MMP, "MM: routing area status %u", Status);
    SendBody(&mmp_ORrRaUpdSta, sta, MM_RR_MBX);
}

extern "C" void mmp_SndRrMmpProcInd(bool Start) { SendBody(&mmp_ORrMmpProcInd, static_cast<u8>(Start), MM_RR_MBX); }

extern "C" void mmp_SndRrGprsReq(bool Wanted)
{
    const mm_Ctxt_t& ctx = *pMMCtx;
    // Withdrawing GPRS is not reported to RR when the detach is of kind MMP_DET_OTHER, held in the
    // low four bits of DetachStuff, and the SIM has been read. A request that wants GPRS always
    // passes.
    if (!Wanted && (ctx.mmpCtx.DetachStuff & 0x0F) == MMP_DET_OTHER && (ctx.mmsimIf.SimStatus & MM_SIM_READ) != 0) {
        return;
    }
    SendBody(&mmp_ORrGprsReq, static_cast<u8>(Wanted), MM_RR_MBX);
}

extern "C" void mmp_SndAbortInd(u8 Cause)
{
    SendBody(&mmp_OAbortInd, mmp_AbortInd_t{Cause}, MM_SM_MBX);
    // The context states are cleared whether or not the report could be built.
    std::memset(MmpCtx().PdpCtxStatus, 0, sizeof MmpCtx().PdpCtxStatus);
}

extern "C" void mmp_SndRluPurgeSignalling(void)
{
    const u8 body[4] = {RLU_CAUSE_MM_SIGNALLING, 0, 0, 0};
    SendBody(&mmp_ORluPurgeReq, body, MM_RLU_MBX);
}

extern "C" void mmp_SndLlcTriggerReq(u8 Cause, bool NullFrmAllowed)
{
    // While RR suspends GPRS no trigger is sent, and none is remembered for later.
    if ((MmpCtx().FlagsSusp & MMP_SUSP_RR) != 0) { return; }
    SendBody(&mmp_OLlcTriggerReq, llc_TriggerReq_t{Cause, static_cast<u8>(NullFrmAllowed)}, MM_LLC_MBX);
}

extern "C" void mmp_SndRrMmReadyStInd(bool Ready, bool TimerZero)
{
    const u8 body[2] = {static_cast<u8>(Ready), static_cast<u8>(TimerZero)};
    if (!mmp_PrepMsg(&mmp_ORrMmReadyStInd, 0)) { return; }
    std::memcpy(mm_OutBody(), body, sizeof body);
    mm_SendMsg(MM_RR_MBX);
}

// ---- LLC of this SIM and of the other SIM ----

extern "C" void mmp_SuspendLlc(void)
{
    if (mmp_PrepMsg(&mmp_OLlcSuspendReq, 0)) { mm_SendMsg(MM_LLC_MBX); }
    // From here mmp_CanSendData fails, so SM's and SMS's requests wait in DataReqQ until
    // mmp_ResumeLlc.
    MmpCtx().FlagsSusp |= MMP_SUSP_LLC_OWN;
}

extern "C" void mmp_ResumeLlc(void)
{
    mmp_Ctxt_t& p = MmpCtx();
    if ((p.FlagsSusp & MMP_SUSP_LLC_OWN) == 0) { return; }
    if (mmp_PrepMsg(&mmp_OLlcResumeReq, 0)) { mm_SendMsg(MM_LLC_MBX); }
    // The flag must be cleared before the waiting data is sent: mmp_SndWaitingL3Data asks
    // mmp_CanSendData, which would still refuse, and the requests would stay queued.
    p.FlagsSusp &= static_cast<u16>(~MMP_SUSP_LLC_OWN);
    mmp_SndWaitingL3Data();
}

extern "C" void mmp_SuspendOthSimLlc(void)
{
    // Flips between the two SIMs: 0 gives 1 and 1 gives 0.
    const u32 other = pMMCtx->SimId ^ 1u;
    mmp_Ctxt_t& o = mmCtx[other].mmpCtx;
    // An LLC already suspended, by its own SIM or from here, gets no second request. In the first
    // case the other-SIM flag stays clear, so mmp_ResumeOthSimLlc will not undo that SIM's own
    // suspension.
    if ((o.FlagsSusp & (MMP_SUSP_LLC_OWN | MMP_SUSP_LLC_OTHER_SIM)) != 0) { return; }
    if (mmp_PrepMsg(&mmp_OLlcSuspendReq, 0)) { mm_SendOtherSimMsg(MM_LLC_MBX, other); }
    o.FlagsSusp |= MMP_SUSP_LLC_OTHER_SIM;
}

extern "C" void mmp_ResumeOthSimLlc(void)
{
    const u32 other = pMMCtx->SimId ^ 1u;
    mmp_Ctxt_t& o = mmCtx[other].mmpCtx;
    // If the other SIM has meanwhile suspended its LLC itself, no resume is sent and its own
    // mmp_ResumeLlc does it later. The message is prepared last, so no block is built that would
    // not be sent.
    if ((o.FlagsSusp & MMP_SUSP_LLC_OTHER_SIM) != 0 && (o.FlagsSusp & MMP_SUSP_LLC_OWN) == 0 &&
        mmp_PrepMsg(&mmp_OLlcResumeReq, 0)) {
        mm_SendOtherSimMsg(MM_LLC_MBX, other);
    }
    // That SIM's waiting requests need no push here, since mmp_CanSendData does not test this
    // flag.
    o.FlagsSusp &= static_cast<u16>(~MMP_SUSP_LLC_OTHER_SIM);
}
