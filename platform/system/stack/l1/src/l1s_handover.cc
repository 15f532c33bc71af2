// A handover's timing: the observed time difference between the old and the new cell that RR
// reports, and the timing advance the new channel starts with by the kind of handover
// (TS 44.018 3.4.4.2, TS 45.010 6.6); the handover-access job is started when the kind needs
// the access bursts.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_job_tools.h"
#include "l1_sync_internal.h"
#include "msg_head.h"
#include "sxr_jbsd.h"

using namespace l1sync;

namespace {

constexpr s32 kFrameQb = 5000;
constexpr s32 kSlotQb = 625;
constexpr u32 kOtdMask = (1u << 21) - 1;   // the OTD counts modulo 2^21
constexpr u32 kOtdFrameBase = 0xBF000;
constexpr u32 kOtdFrameUnits = 25;          // a frame is 25 x 100 half bits
constexpr u32 kOtdFrameScale = 100;
constexpr u8 kMaxTa = 63;
constexpr u8 kPseudoSyncMaxTa = 230;        // above it OTD - RTD came out negative
constexpr s32 kSyncMaxE = 2499;
constexpr u8 kCauseHandoverFailure = 3;

void sendHandoverFailure(u32 sim, u16 arfcn)
{
    void* msg = NewMsg(L1_ERROR_IND, sim, sizeof(l1_ErrorInd_t));
    MsgBody<l1_ErrorInd_t>(msg)->Arfcn = arfcn;
    MsgBody<l1_ErrorInd_t>(msg)->Cause = kCauseHandoverFailure;
    sxr_Send(msg, kRrMbx, 0);
}

bool accessBurstsFor(const l1_ConnectReq_t& req)
{
    if (req.HoType == L1_HO_NON_SYNC) { return true; }
    return req.HoType >= L1_HO_PRE_SYNC && req.HoType <= L1_HO_SYNC && !req.ATC;
}

void startAccessJob(l1_ConnectReq_t* req)
{
    u8 job = L1_NO_JOB;
    {
        CriticalSection cs;
        l1_StopSlot(L1_HO_ACCESS_JOB, true);
        job = sxr_NewJob(&l1s_HoAccessJbDesc);
        l1_Ctx.Job[L1_HO_ACCESS_JOB] = job;
    }
    sxr_StartJob(job, reinterpret_cast<u8*>(req) - sizeof(MsgHead_t));
}

}  // namespace

extern "C" l1s_HoTiming_t l1s_HoTiming(const l1_ConnectReq_t* Req, u8 CurrentTa, u8 OldTa, s16 QbOf, s32 FnOf)
{
    if (Req->HoType == L1_HO_ASSIGNMENT) { return {.Otd = 0, .Ta = CurrentTa, .Ok = 1}; }
    if (Req->HoType == L1_HO_OLD_CHANNEL) { return {.Otd = 0, .Ta = OldTa, .Ok = 1}; }
    // Where the target's timeslot starts against the layer's frame, in quarter bits; past the
    // frame's end it belongs to the layer's next frame.
    s32 e = QbOf + 2 * CurrentTa + kSlotQb * Req->TN + 1;
    u32 fn = static_cast<u32>(FnOf);
    if (e >= kFrameQb) {
        e -= kFrameQb;
        fn = l1s_FnAdd(fn, -1);
    }
    const u32 framePart = fn == 0 ? 0 : ((kOtdFrameBase - kOtdFrameUnits * fn) & kOtdMask) * kOtdFrameScale;
    const u32 otd = (framePart + static_cast<u32>(e / 2)) & kOtdMask;
    u32 ta = CurrentTa;
    if (Req->HoType == L1_HO_PSEUDO_SYNC) {
        ta = (otd - Req->RTD) & 0xFFu;
        if (ta > kPseudoSyncMaxTa) { ta = 0; }
    } else if (Req->HoType == L1_HO_SYNC) {
        ta = e > kSyncMaxE ? 0 : static_cast<u32>(e / 2);
    } else if (Req->HoType == L1_HO_PRE_SYNC) {
        ta = Req->TA;
    }
    if (ta > kMaxTa) {
        if (!Req->Nci) { return {.Otd = otd, .Ta = 0, .Ok = 0}; }
        ta = kMaxTa;
    }
    return {.Otd = otd, .Ta = static_cast<u8>(ta), .Ok = 1};
}

extern "C" u32 l1s_ProceedHo(l1_ConnectReq_t* Req, l1s_TACtx_t* TACtx, l1_Cell_t* Cell)
{
    const u32 sim = l1_SimOf(reinterpret_cast<Msg_t*>(reinterpret_cast<u8*>(Req) - sizeof(MsgHead_t)));
    const l1s_CnxCtx_t* running = l1_Ctx.TACtx;
    const u8 current = running != nullptr ? running->TACtx.Current : 0;
    const l1s_HoTiming_t t = l1s_HoTiming(Req, current, l1_Ctx.OldTA, Cell->QbOf, Cell->FnOf);
    sxs_fprintf(L1S_TRC, "L1: handover %u to 0x%x OTD %u TA %u (was %u)%s", Req->HoType, Req->Arfcn,
                static_cast<unsigned>(t.Otd), t.Ta, current, t.Ok ? "" : ": out of range");
    if (!t.Ok) {
        sendHandoverFailure(sim, Req->Arfcn);
        l1a_ASynchJobDeletion(sxr_GetActiveJob());
        sxr_AutoStop();
        return t.Otd;
    }
    if (Req->HoType != L1_HO_OLD_CHANNEL) { l1_Ctx.OldTA = current; }
    if (Req->HoType != L1_HO_PRE_SYNC) { *TACtx = {t.Ta, t.Ta, t.Ta}; }
    if (accessBurstsFor(*Req)) { startAccessJob(Req); }
    return t.Otd;
}
