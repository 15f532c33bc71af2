// GMM's data relay. SM's and SMS's messages reach LLC through the queue LLC announced for their
// SAPI, as the same block relabelled LLC_UNITDATA_REQ; while GMM cannot send they wait in the
// SIM's "MmpDataReqQ". A request is never dropped unseen: one that cannot be kept (the queue
// pool rationed) or cannot be sent (no payload, no head room for LLC's header, an unknown SAPI)
// goes back to its sender as MMP_DATA_ERR_IND.
#include "mmp_relay.h"

#include <cstring>

#include "itf_il.h"
#include "itf_llc.h"
#include "mm_access.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "rr_nas.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxs_task.h"

extern "C" {
const OutEvtDsc_t mm_OMmpDataErrInd{MMP_DATA_ERR_IND, 0, sizeof(mmp_DataErrInd_t), "MMP_DATA_ERR_IND"};
}

namespace {

constexpr u8 kLlcHeadRoom = 41;   // LLC's and the MAC's headers in front of the message
constexpr u8 kNoQueue = 0xFF;
constexpr u8 kPdSms = 9;
constexpr u8 kPdSm = 10;
constexpr u8 kNoPd = 0xFF;
// llc_UnitDataReq_t of every relayed or GMM message: signalling cause, throughput class 9,
// reliability class 3 (unacknowledged LLC, acknowledged RLC).
constexpr u8 kCauseSignalling = LLC_CAUSE_MM_SIGNALLING;
constexpr u8 kThroughput = 9;
constexpr u8 kReliability = 3;
constexpr u8 kRelayAction = 3;

enum class Fwd : u8 { Sent, Refused, NoQueue };

using mm_access::Ctx;
using mm_access::Mmp;

u8 SapiOf(void* msg) { return il_Hdr<mmp_DataReq_t>(msg)->Id; }

// The protocol discriminator of the request's payload, kNoPd when it has none.
u8 PdOf(void* msg)
{
    const u8* data = nullptr;
    u16 len = 0;
    return mm_IlPayload(msg, data, len) ? static_cast<u8>(data[0] & 0x0F) : kNoPd;
}

// Whom a request came from: its payload's PD says, else its SAPI; 0 when neither does.
u8 SenderOf(u8 pd, u8 sapi)
{
    if (pd == kPdSms || (pd == kNoPd && sapi == MMP_SAPI_SMS)) { return MM_SMS_MBX; }
    if (pd == kPdSm || (pd == kNoPd && sapi == MMP_SAPI_GMM)) { return MM_SM_MBX; }
    return 0;
}

// Releases a request MM cannot keep or send, and tells its sender why.
void Refuse(void* msg, u8 cause)
{
    const u8 sapi = SapiOf(msg);
    const u8 pd = PdOf(msg);
    const u8 mbx = SenderOf(pd, sapi);
    sxs_fprintf(MM_TRC_ERR, "MM: MMP_DATA_REQ SAPI %u PD %u refused, cause %u", sapi, pd, cause);
    if (msg == Ctx().IMsg) {
        Ctx().Flags &= static_cast<u8>(~MM_FLAG_KEEP_MSG);   // the dispatch frees it
    } else {
        _sxr_HFree(&msg);
    }
    if (mbx == 0 || !mmp_PrepMsg(&mm_OMmpDataErrInd, 0)) { return; }
    *reinterpret_cast<mmp_DataErrInd_t*>(mm_OutBody()) = {sapi, pd, cause};
    mm_SendMsg(mbx);
}

// A request LLC can take: a payload inside its block, with LLC's head room in front of it.
bool WellFormed(void* msg)
{
    const u8* data = nullptr;
    u16 len = 0;
    if (!mm_IlPayload(msg, data, len) || il_Body(msg)->DataOffset < kLlcHeadRoom) { return false; }
    const u8 sapi = SapiOf(msg);
    return sapi == MMP_SAPI_GMM || sapi == MMP_SAPI_SMS;
}

u8 QueueOf(u8 sapi) { return sapi == MMP_SAPI_SMS ? Mmp().LlcQueueSms : Mmp().LlcQueueMmp; }

void PostQueueData(u8 sapi)
{
    u32 evt[4] = {mm_TimerIdForSim(LLC_QUEUEDATA_REQ, Ctx().SimId), sapi, 0, 0};
    sxr_Send(evt, LLC_MBX, SXR_SEND_EVT);
}

// Hands a well-formed request to LLC's queue of its SAPI as LLC_UNITDATA_REQ.
Fwd Forward(void* msg)
{
    const u8 sapi = SapiOf(msg);
    const u8 queue = QueueOf(sapi);
    if (queue == kNoQueue) { return Fwd::NoQueue; }
    if ((Mmp().FlagsSusp & MMP_SUSP_RR) != 0) { sxs_fprintf(MM_TRC_MMP, "MM: data for LLC while RR suspends GPRS"); }
    const bool sms = sapi == MMP_SAPI_SMS;
    *il_Hdr<llc_UnitDataReq_t>(msg) = {.Cause = kCauseSignalling,
                                       .RadioPrio = sms ? Mmp().RadioPrioSMS : static_cast<u8>(1),
                                       .Throughput = kThroughput,
                                       .Pfi = static_cast<u8>(sms ? 2 : 1),
                                       .Reliability = kReliability,
                                       .Action = kRelayAction,
                                       .Ref = 0};
    *il_Head(msg) = {LLC_UNITDATA_REQ, Ctx().SimId};
    if (!_sxr_QueueLast(msg, queue, TRUE)) {
        il_Head(msg)->Id = MMP_DATA_REQ;
        il_Hdr<mmp_DataReq_t>(msg)->Id = sapi;
        Refuse(msg, MMP_DATA_ERR_FULL);
        return Fwd::Refused;
    }
    if (msg == Ctx().IMsg) { Ctx().Flags |= MM_FLAG_KEEP_MSG; }
    sxs_fprintf(MM_TRC_MMP, "--> <LLC_UNITDATA_REQ> SAPI %u to queue %u", sapi, queue);
    PostQueueData(sapi);
    return Fwd::Sent;
}

// Keeps the request in hand until GMM can send; refused when the queue pool is rationed.
void Keep()
{
    void* msg = Ctx().IMsg;
    if (!_sxr_QueueLast(msg, Mmp().DataReqQ, FALSE)) {
        Refuse(msg, MMP_DATA_ERR_FULL);
        return;
    }
    Ctx().Flags |= MM_FLAG_KEEP_MSG;
    sxs_fprintf(MM_TRC_MMP, "MM: DATA_REQ saved for latter processing (%u waiting)", sxr_QueueGetLoad(Mmp().DataReqQ));
}

// The request in hand, refused when malformed; FALSE then.
bool CheckInput()
{
    void* msg = Ctx().IMsg;
    if (msg == nullptr || sxr_GetMemSize(msg) < IL_MSG_DATA_START) {
        sxs_fprintf(MM_TRC_ERR, "MM: MMP_DATA_REQ without a body dropped");
        return false;
    }
    if (WellFormed(msg)) { return true; }
    Refuse(msg, MMP_DATA_ERR_MALFORMED);
    return false;
}

u8 GmmWaitQueue()
{
    mmp_Ctxt_t& p = Mmp();
    if (p.GmmWaitQ == 0) {
        static constexpr const ascii* kNames[MM_SIM_COUNT] = {"SIM0 MmpGmmWaitQ", "SIM1 MmpGmmWaitQ"};
        p.GmmWaitQ = static_cast<u8>(_sxr_NewQueue(kNames[Ctx().SimId], nullptr) + 1);
    }
    return static_cast<u8>(p.GmmWaitQ - 1);
}




}  // namespace

extern "C" bool mmp_HoldGmmMsg(void* Msg)
{
    if (!_sxr_QueueLast(Msg, GmmWaitQueue(), TRUE)) {
        sxs_fprintf(MM_TRC_ERR, "MM: GMM message not held, dropped");
        _sxr_HFree(&Msg);
        return false;
    }
    sxs_fprintf(MM_TRC_MMP, "MM: GMM message held until LLC announces SAPI 1");
    return true;
}

extern "C" void mmp_SendHeldGmmMsgs(void)
{
    if (Mmp().GmmWaitQ == 0 || Mmp().LlcQueueMmp == kNoQueue) { return; }
    const u8 held = GmmWaitQueue();
    bool any = false;
    while (void* msg = sxr_QueueRmvFirst(held)) {
        if (!_sxr_QueueLast(msg, Mmp().LlcQueueMmp, TRUE)) {
            sxs_fprintf(MM_TRC_ERR, "MM: LLC's queue refused a held GMM message, dropped");
            _sxr_HFree(&msg);
            continue;
        }
        any = true;
    }
    if (any) { PostQueueData(MMP_SAPI_GMM); }
}

extern "C" bool mmp_CanSendData(void)
{
    const mm_Ctxt_t& ctx = Ctx();
    const mmp_Ctxt_t& p = ctx.mmpCtx;
    return (ctx.CellInd.AvailableServ & RR_SERV_GPRS) != 0 && mm_GiveFLaiPtr(ctx.CellInd.Lai) == nullptr &&
           (p.FlagsProc & (MMP_PROC_RAU_NEEDED | MMP_PROC_ABORTED_FOR_CS)) == 0 && (p.FlagsSusp & (MMP_SUSP_LLC_OWN | MMP_SUSP_RR)) == 0 &&
           ctx.mmsimIf.RAUpStatus == MM_RAUP_UPDATED && (ctx.mmActif & MM_ACTIF_MMC) == 0;
}

extern "C" u8 mmp_DataReq_Reg(void)
{
    if (!CheckInput()) { return 0; }
    // Earlier requests go first: a new one waits behind any that still wait.
    if (mmp_CanSendData() && sxr_QueueGetLoad(Mmp().DataReqQ) == 0 && Forward(Ctx().IMsg) != Fwd::NoQueue) {
        return 0;
    }
    if (Ctx().IMsg != nullptr && (Ctx().Flags & MM_FLAG_KEEP_MSG) == 0) { Keep(); }
    return 0;
}

extern "C" u8 mmp_DataReq_Keep(void)
{
    if (CheckInput()) { Keep(); }
    return 0;
}

extern "C" u8 mmp_DataReq_Refuse(void)
{
    if (CheckInput()) { Refuse(Ctx().IMsg, MMP_DATA_ERR_DETACHED); }
    return 0;
}

extern "C" void mmp_SndWaitingL3Data(void)
{
    if (!mmp_CanSendData()) { return; }
    const u8 q = Mmp().DataReqQ;
    while (void* msg = sxr_QueueGetFirst(0, q)) {
        if (QueueOf(SapiOf(msg)) == kNoQueue) { return; }   // waits, in order, for LLC's queue
        (void)sxr_QueueRmvFirst(q);
        (void)Forward(msg);
    }
}

extern "C" void mmp_DropWaitingL3Data(u8 Cause)
{
    while (void* msg = sxr_QueueRmvFirst(Mmp().DataReqQ)) { Refuse(msg, Cause); }
}

extern "C" u16 mmp_WaitingL3Data(void) { return sxr_QueueGetLoad(Mmp().DataReqQ); }


extern "C" u8 mmp_HdlOtherPd(void)
{
    void* msg = Ctx().IMsg;
    const u8 pd = msg != nullptr ? PdOf(msg) : kNoPd;
    const u8 mbx = pd == kPdSms ? MM_SMS_MBX : pd == kPdSm ? MM_SM_MBX : 0;
    if (mbx == 0) {
        sxs_fprintf(MM_TRC_MMP, "MM: downlink message of PD %u dropped", pd);
        return 0;
    }
    *il_Head(msg) = {MMP_DATA_IND, Ctx().SimId};
    Ctx().Flags |= MM_FLAG_KEEP_MSG;
    sxs_fprintf(MM_TRC_MMP, "--> <MMP_DATA_IND> PD %u to %u", pd, mbx);
    sxr_Send(msg, mbx, 0);
    return 0;
}






