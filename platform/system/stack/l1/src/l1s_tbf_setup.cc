// The TBF set-up job, which brings a configuration of RR's GPRS MAC into force at its starting
// time and starts the packet jobs on the first one, the TBF release job, and the TBF context
// they share with the PDCH job.
#include <bit>
#include <cstring>

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_job_tools.h"
#include "l1_monitor.h"
#include "l1_near.h"
#include "l1_packet.h"
#include "l1_packet_internal.h"
#include "l1_result.h"
#include "l1_sync_internal.h"
#include "msg_head.h"
#include "pal_mailbox.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

using namespace l1sync;

namespace {

constexpr u8 kSetUpPriority = 100;
constexpr u8 kReleasePriority = 100;
constexpr u8 kStackWords = 200;
// Only the length of each sleep while a job waits for its requested deletion. The waits sit in
// endless loops, so the value decides nothing else.
constexpr u16 kSelfDeletionWait = 200;
constexpr u8 kNoTs = 8;

// The request lies in the message right behind its header. The reference points into that block,
// so it is valid only until the job's exit handler frees the message.
l1_TBFCfgReq_t& reqOf(void* msg) { return *reinterpret_cast<l1_TBFCfgReq_t*>(static_cast<u8*>(msg) + sizeof(MsgHead_t)); }

// The heap call takes the address of a pointer, so it gets a local copy. The caller's own pointer
// is left as it was and must not be used again.
void freeBlock(void* block)
{
    void* b = block;
    _sxr_HFree(&b);
}

u8 firstTs(u8 bitmap) { return l1packet::SpanOf(bitmap).first; }

// Tells RR which directions the request named. A configuration without a starting time is
// confirmed once its allocation is accepted, one with a starting time after it has been written to
// the context; a refused one gets no confirmation.
void sendCfgCnf(u32 sim, u8 bitmap)
{
    void* msg = NewMsg(L1_TBF_CFG_CNF, sim, sizeof(l1_TBFCfgCnf_t));
    MsgBody<l1_TBFCfgCnf_t>(msg)->TBFBitmap = bitmap;
    sxr_Send(msg, kRrMbx, SXR_QUEUE_FIRST);
}

// A new context: everything 0xFF, then what must start known.
l1_TBFCtx_t* newTbfCtx(u32 sim, const l1_TBFCfgReq_t& req)
{
    auto* tbf = static_cast<l1_TBFCtx_t*>(_sxr_HMalloc(sizeof(l1_TBFCtx_t), 0));
    if (tbf == nullptr) { hal_DbgAssert("L1: no memory for the TBF context"); }
    std::memset(tbf, 0xFF, sizeof(*tbf));
    tbf->DataQueue[0] = l1_PDataQueue;
    tbf->DataQueue[1] = l1_PCtrlQueue;
    // Zero, not the 0xFF fill: the first request may name one direction only, and the set-up job
    // then takes the other's timeslots from here. 0xFF would claim all eight.
    tbf->TsAlloc[0] = tbf->TsAlloc[1] = 0;
    tbf->Tsc = req.CmnAssgt.TSC;
    const l1_PMeasCtrlReq_t* pm = l1_Ctx.PMeasCtrlReq[sim];
    tbf->PwrCtrl.Alpha = pm != nullptr ? pm->Alpha : 0;
    tbf->UsfDone = tbf->FixedAllocSuspended = tbf->PDAckNackTransmitted = tbf->NbPDAckNackBeforePMR = 0;
    tbf->DlPwrCtrlAllowed = tbf->GprsTestMode = tbf->PAgcUpdatedNum = tbf->SendUsfInd = tbf->NbTxMsg = 0;
    tbf->PDCHRestartCause = false;
    for (u8& c : tbf->TxPdchCnt) { c = 0; }
    for (l1_TxMsg_t& m : tbf->TxMsgBuffer) { m = {nullptr, 0xFF, 0xFF}; }
    tbf->TxBuffer = {{L1_TX_BUF_DUMMY, L1_TX_BUF_DUMMY, L1_TX_BUF_DUMMY, L1_TX_BUF_DUMMY}, {0, 0, 0}, 0};
    // The bitmap pointer must start null, because takeFixedAllocation and l1s_FreeTBFCtx free
    // whatever non-null pointer they find here.
    tbf->MacFixed = {0, 0, nullptr};
    tbf->FixedUpdt = {0, 0, 0};
    tbf->GPTimAdv = {L1_TA_UNKNOWN, {0, 0}, {0xFF, 0xFF}, 0};
    tbf->TBFAlloc = {};
    tbf->MacDyn.USFGranularity = 0;
    return tbf;
}

// The fixed allocation's bitmap lives in the request; the context keeps its own copy.
void takeFixedAllocation(l1_TBFCtx_t& tbf, const l1_MacFixed_t& fixed)
{
    // The copy is made before the critical section and the old bitmap freed after it, so the
    // section covers only the swap and no reader finds a pointer to freed memory. A request with
    // no bitmap or a zero length leaves null and length 0 in the context.
    u8* old = tbf.MacFixed.AllocationBitmap;
    u8* copy = nullptr;
    if (fixed.AllocationBitmap != nullptr && fixed.AllocationLen != 0) {
        copy = static_cast<u8*>(_sxr_HMalloc(fixed.AllocationLen, 0));
        if (copy == nullptr) { hal_DbgAssert("L1: no memory for the fixed allocation"); }
        std::memcpy(copy, fixed.AllocationBitmap, fixed.AllocationLen);
    }
    {
        CriticalSection cs;
        tbf.MacFixed = {fixed.DlCtrlTs, copy != nullptr ? fixed.AllocationLen : static_cast<u8>(0), copy};
    }
    if (old != nullptr) { freeBlock(old); }
}

// The set-up job's exit clears its own slot before asking this, so there it tells whether another
// set-up job is pending.
bool setUpJobsLeft() { return l1_Ctx.Job[L1_UL_TBF_SETUP_JOB] != L1_NO_JOB || l1_Ctx.Job[L1_DL_TBF_SETUP_JOB] != L1_NO_JOB; }

// In the task: the packet jobs of a first configuration.
void startPacketJobs(u32 sim)
{
    // The call is posted by the set-up job and runs later, by which time the context may have been
    // released or belong to the other SIM.
    if (l1_Ctx.TBFCtx == nullptr || l1_Ctx.TBFCtx->SimId != sim) { return; }
    // Each job is created only into an empty slot, so a second call does not start a duplicate.
    if (l1_Ctx.Job[L1_PDCH_JOB] == L1_NO_JOB) {
        l1_Ctx.Job[L1_PDCH_JOB] = sxr_NewJob(&l1s_PdchJbDesc);
        sxr_StartJob(l1_Ctx.Job[L1_PDCH_JOB], nullptr);
    }
    if (l1_Ctx.Job[L1_PTCCH_JOB] == L1_NO_JOB) {
        l1_Ctx.Job[L1_PTCCH_JOB] = sxr_NewJob(&l1s_PTCchJbDesc);
        sxr_StartJob(l1_Ctx.Job[L1_PTCCH_JOB], nullptr);
    }
    l1s_ChangePMeasCtrl(L1_STATE_PACKET, sim);
    const u8 monitoring = l1_Ctx.Job[L1_MONITORING_SLOT(sim)];
    if (monitoring == L1_NO_JOB || l1_JobStopped(monitoring)) { l1a_ReapplyMonitorReq(sim); }
}

// The allocation of the context's own bitmaps (layer 1's order) after a release.
void recomputeAllocation(l1_TBFCtx_t& tbf)
{
    // l1s_Allocation works on a request, so one is built from the context. The bitmaps go back to
    // the request's bit order with the same conversion that brought them in. The caller must
    // already have cleared the released direction in TsAlloc.
    l1_TBFCfgReq_t req {};
    req.CmnAssgt.MacMode = tbf.MacMode;
    req.CmnAssgt.TsAlloc[0] = l1s_MsbToLsb(tbf.TsAlloc[0]);
    req.CmnAssgt.TsAlloc[1] = l1s_MsbToLsb(tbf.TsAlloc[1]);
    req.MacFixed.DlCtrlTs = tbf.MacFixed.DlCtrlTs;
    l1_TBFAlloc_t alloc = tbf.TBFAlloc;
    (void)l1s_Allocation(&req, &alloc);   // a subset of an accepted allocation
    // The union is counted, so a timeslot present in both bitmaps counts once: RxAlloc 0x0C with
    // UlRxAlloc 0x04 gives 2, not 3.
    alloc.NbRx = static_cast<u8>(std::popcount(static_cast<u8>(alloc.RxAlloc | alloc.UlRxAlloc)));
    alloc.NbTx = static_cast<u8>(std::popcount(alloc.TxAlloc));
    CriticalSection cs;
    tbf.TBFAlloc = alloc;
}

}  // namespace

const sxr_JbDesc_t l1s_TBFSetUpJbDesc = {l1s_TBFSetUpJob, l1s_TBFSetUpExit, "TBF set-up job", L1_TBF_SETUP_JOB_ID,
                                         kStackWords, kSetUpPriority};
const sxr_JbDesc_t l1s_TBFReleaseJbDesc = {l1s_TBFReleaseJob, l1s_TBFReleaseExit, "TBF release job",
                                           L1_TBF_RELEASE_JOB_ID, kStackWords, kReleasePriority};

// Runs once per request: it finds or creates the context, checks the allocation, waits for the
// starting time if there is one, writes the parameters, then has the packet jobs started or, if
// the clock moved, updated. It works on local copies of the request and allocation until the
// moment of application, so a running TBF keeps its old timeslots during the wait. It ends by
// requesting its own deletion.
extern "C" void l1s_TBFSetUpJob(void* Msg)
{
    const u32 sim = static_cast<MsgHead_t*>(Msg)->SimId;
    const l1_TBFCfgReq_t& req = reqOf(Msg);
    const l1_CmnAssgt_t& a = req.CmnAssgt;
    l1_TBFCtx_t* tbf = nullptr;
    {
        CriticalSection cs;
        // Set before anything is accepted; l1s_TBFSetUpExit takes the bit away again if the
        // configuration never comes into force.
        l1_Ctx.SubState[sim] = static_cast<u16>(l1_Ctx.SubState[sim] | L1_SUBSTATE_PACKET);
        if (l1_Ctx.TBFCtx != nullptr && l1_Ctx.TBFCtx->SimId != sim) {
            hal_DbgAssert("L1: TBF of SIM %u while SIM %u holds one", sim, l1_Ctx.TBFCtx->SimId);
        }
    }
    if (l1_Ctx.TBFCtx == nullptr) {
        tbf = newTbfCtx(sim, req);
        // The owner is filled in before the pointer is published, since other code looks at SimId
        // as soon as TBFCtx is not null.
        tbf->SimId = sim;
        CriticalSection cs;
        l1_Ctx.TBFCtx = tbf;
    }
    tbf = l1_Ctx.TBFCtx;
    tbf->SimId = sim;
    tbf->MacMode = a.MacMode;
    if (a.MacMode == L1_MAC_FIXED_ALLOC) {
        tbf->TxPdchCnt[0] = 0;
        tbf->FixedAllocSuspended = 0;
        tbf->FixedUpdt = {0, 0, 0};
    }
    // A configuration names the directions it sets; the other keeps its timeslots.
    l1_TBFCfgReq_t merged = req;
    // Index 0 is the uplink and 1 the downlink. A request for the uplink alone therefore keeps its
    // own TsAlloc[0] and gets TsAlloc[1] from the context, turned into the request's bit order.
    if ((req.TBFBitmap & L1_TBF_UL) == 0) { merged.CmnAssgt.TsAlloc[0] = l1s_MsbToLsb(tbf->TsAlloc[0]); }
    if ((req.TBFBitmap & L1_TBF_DL) == 0) { merged.CmnAssgt.TsAlloc[1] = l1s_MsbToLsb(tbf->TsAlloc[1]); }
    l1_TBFAlloc_t alloc = tbf->TBFAlloc;
    bool accepted = l1s_Allocation(&merged, &alloc) != 0;
    const bool withSt = (a.ParamBitmap & L1_TBF_PAR_ST) != 0;
    if (accepted && !withSt) { sendCfgCnf(sim, req.TBFBitmap); }
    sxr_WaitJDuration(1);

    l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
    if (accepted && withSt) {
        // The frame offset matters only while the serving cell is not the cell the frame clock is
        // based on; otherwise it is 0.
        const u32 fnOf = cell != nullptr && cell != l1_Ctx.BaseCell ? static_cast<u32>(cell->FnOf) : 0;
        u16 frames = l1s_StartingTime(a.ST, fnOf);
        // Zero frames left is fatal only for a fixed number of blocks. The other modes carry on
        // and start at the next position the table below gives.
        if (frames == 0 && a.MacMode == L1_MAC_FIXED_BLOCKS) {
            sxs_fprintf(L1_ERR_TRC, "L1: starting time %u of a fixed number of blocks has passed", a.ST);
            accepted = false;
        } else {
            // The start is moved on by the table entry for its place in a 13-frame cycle. With T2
            // = 20 and 10 frames to go, (20 + 10) % 13 = 4, so entry 4 is added.
            frames = static_cast<u16>(frames + l1s_PdchDist[(l1_Ctx.T2 + frames) % 13]);
            const u8 first = firstTs(static_cast<u8>(alloc.RxAlloc | alloc.TxAlloc));
            // The job wakes ahead of the start to do its work, one frame earlier when the first
            // timeslot lies before the current base. With 10 frames to go and base 3, first
            // timeslot 1 waits 7 frames and first timeslot 4 waits 8. If no more than the lead
            // remains, it goes on at once.
            const u8 lead = first < l1_Ctx.Tn ? 3 : 2;
            if (frames > lead) { sxr_WaitJDuration(static_cast<u16>(frames - lead)); }
            accepted = l1s_Allocation(&merged, &alloc) != 0;
        }
    }
    if (!accepted) {
        sxs_fprintf(L1_ERR_TRC, "L1: TBF configuration 0x%x of SIM %u not applied", req.TBFBitmap, sim);
    } else {
        // Re-base the frame clock on the first allocated timeslot of the serving cell.
        const u8 first = firstTs(static_cast<u8>(alloc.RxAlloc | alloc.UlRxAlloc | alloc.TxAlloc));
        const bool rebase = cell != nullptr && first != kNoTs && (first != l1_Ctx.Tn || cell != l1_Ctx.BaseCell);
        const bool newFreq = (a.ParamBitmap & L1_TBF_PAR_FREQ) != 0;
        l1s_ResetChannelQuality(static_cast<u8>(alloc.RxAlloc | alloc.UlRxAlloc), newFreq, sim);
        if (rebase) { l1s_SynchroUpdate(cell, first, 0); }
        {
            CriticalSection cs;   // the PDCH job reads the context every frame
            // From here the context holds the new configuration. Parameters whose bit is absent
            // from ParamBitmap keep their earlier values, so a request can change one without
            // repeating the rest.
            tbf->TsAlloc[0] = l1s_MsbToLsb(merged.CmnAssgt.TsAlloc[0]);
            tbf->TsAlloc[1] = l1s_MsbToLsb(merged.CmnAssgt.TsAlloc[1]);
            if (newFreq) {
                tbf->FreqParam = a.FreqParam;
                tbf->Tsc = a.TSC;
            }
            if (a.ParamBitmap & L1_TBF_PAR_DL_PWR) {
                tbf->DlPwrCtrlAllowed = 1;
                tbf->DlPwrCtrl = a.DlPwrCtrl;
            }
            if (a.ParamBitmap & L1_TBF_PAR_UL_TFI) { tbf->Tfi[0] = a.TFI[0]; }
            if (a.ParamBitmap & L1_TBF_PAR_DL_TFI) { tbf->Tfi[1] = a.TFI[1]; }
            if (a.ParamBitmap & L1_TBF_PAR_PWR) { l1s_PacketPwrCtrlCfg(&a.PwrCtrl, &tbf->PwrCtrl, &tbf->PwrCtrl); }
            tbf->TBFAlloc = alloc;
        }
        // Must follow the block above: l1s_TbfCarrier reads the FreqParam that was just stored.
        l1s_PacketTxPowerUpdate(&tbf->PwrCtrl, l1s_TbfCarrier(*tbf));
        if (a.ParamBitmap & L1_TBF_PAR_TA) { l1a_GetGPTimAdv(&a.GPTimAdv); }
        if (a.MacMode == L1_MAC_FIXED_ALLOC) { takeFixedAllocation(*tbf, req.MacFixed); }
        if (withSt) { sendCfgCnf(sim, req.TBFBitmap); }
        if (req.TBFBitmap & L1_TBF_DYN) {
            CriticalSection cs;
            tbf->MacDyn = req.MacDyn;
        }
        pal_SetUSF(L1_USF_UNUSED, L1_USF_UNUSED, L1_USF_UNUSED, L1_USF_UNUSED);

        const u16 sub = static_cast<u16>(L1_SUBSTATE_PACKET | (a.MacMode == L1_MAC_FIXED_BLOCKS ? L1_SUBSTATE_FIXED_BLOCKS : 0));
        // No PDCH job means a first configuration: the state change is requested, a frame passes,
        // and startPacketJobs is left to the task. Otherwise the running jobs stay, and are
        // updated only if the clock they were started on has moved.
        if (l1_Ctx.Job[L1_PDCH_JOB] == L1_NO_JOB) {
            l1a_ASynchChangeState(L1_STATE_ARG(L1_STATE_PACKET, sub) | L1_STATE_ARG_SIM(sim));
            sxr_WaitJDuration(1);
            l1_PostDeferred(startPacketJobs, sim, true);
        } else {
            if (rebase) {
                const u32 reset = L1_JOB_BIT(L1_NEAR_JOB) | L1_JOB_BIT(L1_PDCH_JOB) | L1_JOB_BIT(L1_PTCCH_JOB);
                l1a_JobUpdt(reset, 0, reset);
            }
            if (a.MacMode != L1_MAC_FIXED_BLOCKS) { l1a_ChangeSubState(~static_cast<u32>(L1_SUBSTATE_FIXED_BLOCKS) & 0xFFFFu, sim); }
        }
    }
    // Deletion is asynchronous, so the job must keep sleeping until it is removed rather than run
    // on.
    const u8 self = sxr_GetActiveJob();
    l1a_ASynchJobDeletion(self);
    for (;;) { sxr_WaitJDuration(kSelfDeletionWait); }
}

extern "C" void l1s_TBFSetUpExit(void* Msg, u8 JobNb, u8 Mode)
{
    if (Mode == SXR_JOB_STOP) { return; }   // a stopped job keeps its request to start again
    // Uplink and downlink set-up jobs share this handler, so the slot to clear is found by job
    // number.
    for (u8 slot : {L1_UL_TBF_SETUP_JOB, L1_DL_TBF_SETUP_JOB}) {
        if (l1_Ctx.Job[slot] == JobNb) { l1_Ctx.Job[slot] = L1_NO_JOB; }
    }
    if (Msg != nullptr) { freeBlock(Msg); }
    // A configuration that never came into force leaves no context behind.
    const l1_TBFCtx_t* tbf = l1_Ctx.TBFCtx;
    // The state test covers the gap in which the packet state is already entered but the deferred
    // start has not yet created the PDCH job; without it a good context would be freed.
    if (tbf != nullptr && l1_Ctx.Job[L1_PDCH_JOB] == L1_NO_JOB && !setUpJobsLeft() && l1_Ctx.State[tbf->SimId] != L1_STATE_PACKET) {
        const u32 sim = tbf->SimId;
        l1s_FreeTBFCtx();
        CriticalSection cs;
        l1_Ctx.SubState[sim] = static_cast<u16>(l1_Ctx.SubState[sim] & ~L1_SUBSTATE_PACKET);
    }
}

extern "C" void l1s_TBFReleaseJob(void* Bitmap)
{
    // The argument is the direction bitmap itself carried in the pointer, not a message, which is
    // why the exit handler frees nothing.
    const u8 bitmap = static_cast<u8>(reinterpret_cast<uintptr_t>(Bitmap));
    l1_TBFCtx_t* tbf = l1_Ctx.TBFCtx;
    if (tbf == nullptr) {
        l1a_ASynchJobDeletion(sxr_GetActiveJob());
        for (;;) { sxr_WaitJDuration(kSelfDeletionWait); }
    }
    const u32 sim = tbf->SimId;
    u32 setUp = 0;
    if (bitmap & L1_TBF_UL) { setUp |= L1_JOB_BIT(L1_UL_TBF_SETUP_JOB); }
    if (bitmap & L1_TBF_DL) { setUp |= L1_JOB_BIT(L1_DL_TBF_SETUP_JOB); }
    // Pending set-up jobs of the released directions go first, so that none of them can allocate
    // the timeslots again afterwards. The other direction's set-up job is left alone.
    if (setUp != 0) { l1a_JobUpdt(setUp, setUp, 0); }
    const u8 oldFirst = l1_Ctx.Tn;
    {
        CriticalSection cs;
        if (bitmap & L1_TBF_UL) {
            tbf->TsAlloc[0] = 0;
            l1_Ctx.PDataPurgeReq = static_cast<u8>(l1_Ctx.PDataPurgeReq | 1u);
            tbf->GPTimAdv.TATN[0] = 0xFF;
        }
        if (bitmap & L1_TBF_DL) {
            tbf->TsAlloc[1] = 0;
            tbf->GPTimAdv.TATN[1] = 0xFF;
        }
    }
    // Reads the TsAlloc values cleared just above, so it cannot move before them. What remains
    // decides between shrinking the TBF and ending packet transfer.
    recomputeAllocation(*tbf);
    const u8 left = static_cast<u8>(tbf->TBFAlloc.RxAlloc | tbf->TBFAlloc.UlRxAlloc | tbf->TBFAlloc.TxAlloc);
    if (left != 0) {
        sxr_WaitJDuration(1);
        l1s_ResetChannelQuality(left, FALSE, sim);
        const u8 first = firstTs(left);
        l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
        // The released direction's timing-advance timeslot may have gone.
        l1a_JobUpdt(L1_JOB_BIT(L1_PTCCH_JOB), 0, L1_JOB_BIT(L1_PTCCH_JOB));
        // Releasing a downlink on timeslots 2 and 3 beside an uplink on 4 can move the first
        // timeslot from 2 to 4; the clock is then re-based and the PDCH job updated. If the first
        // timeslot stays, the PDCH job runs on undisturbed.
        if (first != oldFirst && cell != nullptr) {
            l1s_SynchroUpdate(cell, first, 0);
            tbf->PDCHRestartCause = true;
            l1a_JobUpdt(L1_JOB_BIT(L1_PDCH_JOB), 0, L1_JOB_BIT(L1_PDCH_JOB));
        }
    } else {
        const u32 packetJobs = L1_JOB_BIT(L1_PDCH_JOB) | L1_JOB_BIT(L1_PTCCH_JOB);
        l1a_JobUpdt(packetJobs, packetJobs, 0);
        // The near job may already wait in this frame for the word of the PDCH job just gone:
        // the coming frame is not free, so it waits a frame instead of holding this one open.
        sxr_RaiseFrameJEvent(L1_EVT_NEAR_FREE, reinterpret_cast<void*>(static_cast<uintptr_t>(1)));
        // A set-up job still pending, for instance of the other direction, needs the packet state,
        // so idle is requested only when there is none.
        if (!setUpJobsLeft()) { l1a_ASynchChangeState(L1_STATE_ARG(L1_STATE_IDLE, 0) | L1_STATE_ARG_SIM(sim)); }
    }
    l1a_ASynchJobDeletion(sxr_GetActiveJob());
    for (;;) { sxr_WaitJDuration(kSelfDeletionWait); }
}

extern "C" void l1s_TBFReleaseExit(void*, u8 JobNb, u8 Mode)
{
    if (Mode == SXR_JOB_STOP) { return; }
    if (l1_Ctx.Job[L1_TBF_RELEASE_JOB] == JobNb) { l1_Ctx.Job[L1_TBF_RELEASE_JOB] = L1_NO_JOB; }
}

// Gives the first frequency of the TBF's own list when it holds 1 to 64 entries. A new context's
// 0xFF fill fails that range, so until frequencies are configured the serving cell's channel is
// used, or 0 without a cell.
u16 l1s_TbfCarrier(const l1_TBFCtx_t& Tbf)
{
    if (Tbf.FreqParam.NbArfcn != 0 && Tbf.FreqParam.NbArfcn <= 64) { return Tbf.FreqParam.MA[0]; }
    const l1_Cell_t* cell = l1_Ctx.Serving[Tbf.SimId].Cell;
    return cell != nullptr ? cell->Arfcn : 0;
}

extern "C" void l1s_FreeTBFCtx(void)
{
    l1_TBFCtx_t* tbf = nullptr;
    {
        CriticalSection cs;
        // The context is detached under the critical section and freed outside it: other code
        // finds either a whole context or null, and a second call finds null and returns.
        tbf = l1_Ctx.TBFCtx;
        l1_Ctx.TBFCtx = nullptr;
    }
    if (tbf == nullptr) { return; }
    // The PDCH job wrote the TBF's advance into the serving values every frame: with the TBF
    // gone no channel holds one, and the next report must not carry the last TBF's.
    if (tbf->SimId < L1_SIM_COUNT) { l1_Ctx.ServMeasCfg[tbf->SimId].TA = L1_TA_UNKNOWN; }
    if (tbf->MacFixed.AllocationBitmap != nullptr) { freeBlock(tbf->MacFixed.AllocationBitmap); }
    // Messages still held for transmission belong to the context and go with it. The bound of 4
    // keeps the loop inside the buffer whatever the count says.
    for (u8 i = 0; i < tbf->NbTxMsg && i < 4; ++i) {
        if (tbf->TxMsgBuffer[i].Msg != nullptr) { freeBlock(tbf->TxMsgBuffer[i].Msg); }
    }
    freeBlock(tbf);
}
