// The GPRS MAC's requests on a TBF, in the task: configuration, release of a direction or of some
// timeslots, power control and timing advance, and the fixed allocation's update.
#include <cstdint>

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_job_tools.h"
#include "l1_monitor.h"
#include "l1_packet.h"
#include "l1_packet_internal.h"
#include "l1_trace.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxs_io.h"

namespace {

// Turns the MAC's requests into changes of the single TBF context and of the jobs that serve it. A
// configuration becomes the parameter of a set-up job. A release goes to a release job when the
// PDCH job exists; otherwise the set-up jobs are removed and the context is freed here. Timing,
// power and fixed-allocation updates are written into the context under a critical section,
// because the frame jobs share it. The release and update requests do nothing to a TBF that
// belongs to the other SIM.
void freeMsg(void* msg)
{
    void* block = msg;
    _sxr_HFree(&block);
}

template <typename T>
const T& bodyOf(const Msg_t* msg)
{
    return *reinterpret_cast<const T*>(reinterpret_cast<const u8*>(msg) + sizeof(MsgHead_t));
}

u32 simOf(const Msg_t* msg) { return reinterpret_cast<const MsgHead_t*>(msg)->SimId; }

// Both SIMs share one context, so null means either that there is no TBF or that the other SIM
// holds it.
l1_TBFCtx_t* ownTbf(u32 sim)
{
    l1_TBFCtx_t* tbf = l1_Ctx.TBFCtx;
    return tbf != nullptr && tbf->SimId == sim ? tbf : nullptr;
}

// The job parameter carries the bitmap itself in place of an address, so it must never be
// dereferenced or freed.
void* bitmapParam(u8 bitmap) { return reinterpret_cast<void*>(static_cast<uintptr_t>(bitmap)); }

void stopAndDelete(u8 slot)
{
    const u8 job = l1_Ctx.Job[slot];
    if (job == L1_NO_JOB) { return; }
    // The slot is emptied first: l1_DeleteJob may defer the deletion to the task when the job runs
    // in this frame, and the slot must not name a dying job meanwhile.
    l1_Ctx.Job[slot] = L1_NO_JOB;
    l1_DeleteJob(job);
}

void startReleaseJob(u8 bitmap)
{
    // A release still waiting is merged into the new one: with 0x1 pending and 0x2 asked, the old
    // job is deleted and the new one starts with 0x3.
    u8 merged = bitmap;
    u8& slot = l1_Ctx.Job[L1_TBF_RELEASE_JOB];
    if (slot != L1_NO_JOB) {
        merged = static_cast<u8>(merged | reinterpret_cast<uintptr_t>(sxr_GetJobParam(slot)));
        // slot is a reference into the job table, so the number is copied before the entry is
        // overwritten.
        const u8 old = slot;
        slot = L1_NO_JOB;
        l1_DeleteJob(old);
    }
    slot = sxr_NewJob(&l1s_TBFReleaseJbDesc);
    sxr_StartJob(slot, bitmapParam(merged));
}

}  // namespace

extern "C" void l1a_TBFCfgReq(Msg_t* Msg)
{
    const l1_TBFCfgReq_t& req = bodyOf<l1_TBFCfgReq_t>(Msg);
    sxs_fprintf(L1A_TRC, "L1: TBF configuration 0x%x SIM %u", req.TBFBitmap, static_cast<unsigned>(simOf(Msg)));
    sxs_Dump(L1A_TRC, "%2x", reinterpret_cast<const u8*>(&req), sizeof(req));
    u8 slot = L1_NO_JOB;
    // Uplink is tested first: a bitmap with both directions set uses the uplink set-up slot.
    if (req.TBFBitmap & L1_TBF_UL) {
        slot = L1_UL_TBF_SETUP_JOB;
    } else if (req.TBFBitmap & L1_TBF_DL) {
        slot = L1_DL_TBF_SETUP_JOB;
    }
    // Refused when no direction is named, or when the context belongs to the other SIM.
    if (slot == L1_NO_JOB || (l1_Ctx.TBFCtx != nullptr && l1_Ctx.TBFCtx->SimId != simOf(Msg))) {
        sxs_fprintf(L1_ERR_TRC, "L1: TBF configuration 0x%x for SIM %u refused", req.TBFBitmap,
                    static_cast<unsigned>(simOf(Msg)));
        freeMsg(Msg);
        return;
    }
    u8& job = l1_Ctx.Job[slot];
    if (job == L1_NO_JOB) {
        job = sxr_NewJob(&l1s_TBFSetUpJbDesc);
    } else {
        // The new configuration replaces the one still waiting for its starting time.
        void* old = sxr_GetJobParam(job);
        // The job is stopped before its old message is freed, since that message is the data it
        // works from.
        if (!l1_JobStopped(job)) { sxr_StopJob(job, 0, 0, FALSE); }
        if (old != nullptr && old != Msg) { freeMsg(old); }
    }
    // From here the message belongs to the job as its parameter and is not freed in this method.
    sxr_StartJob(job, Msg);
}

extern "C" void l1a_TBFRelReq(Msg_t* Msg)
{
    const u32 sim = simOf(Msg);
    // SIM and bitmap are copied out because the message is freed before they are used.
    const u8 bitmap = bodyOf<l1_TBFRelReq_t>(Msg).TBFBitmap;
    freeMsg(Msg);
    l1_TBFCtx_t* tbf = ownTbf(sim);
    sxs_fprintf(L1A_TRC, "L1: TBF release 0x%x SIM %u", bitmap, static_cast<unsigned>(sim));
    if (tbf == nullptr) { return; }
    // With a PDCH job in place the release job takes over, and the context is left alone here.
    if (l1_Ctx.Job[L1_PDCH_JOB] != L1_NO_JOB) {
        startReleaseJob(bitmap);
        return;
    }
    // Only set-up jobs: nothing is on the air yet.
    {
        CriticalSection cs;
        // Index 0 is the uplink allocation, index 1 the downlink one.
        if (bitmap & L1_TBF_UL) { tbf->TsAlloc[0] = 0; }
        if (bitmap & L1_TBF_DL) { tbf->TsAlloc[1] = 0; }
    }
    if (bitmap & L1_TBF_UL) { stopAndDelete(L1_UL_TBF_SETUP_JOB); }
    if (bitmap & L1_TBF_DL) { stopAndDelete(L1_DL_TBF_SETUP_JOB); }
    // The context goes only when no set-up job is left: releasing the uplink while a downlink
    // set-up still waits keeps it.
    if (l1_Ctx.Job[L1_UL_TBF_SETUP_JOB] == L1_NO_JOB && l1_Ctx.Job[L1_DL_TBF_SETUP_JOB] == L1_NO_JOB) {
        if (l1_Ctx.PDataPurgeReq & 1u) { l1s_PDataQueuePurgeReq(); }
        l1s_FreeTBFCtx();
        if (l1_Ctx.State[sim] == L1_STATE_PACKET) {
            // The change is posted to the mailbox and runs after this handler. A deferred call
            // carries a single argument, so the SIM is packed into it with the state.
            l1a_ASynchChangeState(L1_STATE_ARG(L1_STATE_IDLE, 0) | L1_STATE_ARG_SIM(sim));
        } else {
            CriticalSection cs;
            // In a state other than packet, the state stays and only the packet bit of the
            // substate is cleared.
            l1_Ctx.SubState[sim] = static_cast<u16>(l1_Ctx.SubState[sim] & ~L1_SUBSTATE_PACKET);
        }
    }
}

extern "C" void l1a_PDCHRelReq(Msg_t* Msg)
{
    const u32 sim = simOf(Msg);
    // After the conversion bit n stands for timeslot n, the order TsAlloc uses.
    const u8 kept = l1s_MsbToLsb(bodyOf<l1_PDCHRelReq_t>(Msg).NewTsAlloc);
    freeMsg(Msg);
    l1_TBFCtx_t* tbf = ownTbf(sim);
    if (tbf == nullptr || l1_Ctx.Job[L1_PDCH_JOB] == L1_NO_JOB) { return; }
    stopAndDelete(L1_TBF_RELEASE_JOB);
    const u8 all = static_cast<u8>(tbf->TsAlloc[0] | tbf->TsAlloc[1]);
    sxs_fprintf(L1A_TRC, "L1: PDCH release, timeslots 0x%x kept of 0x%x", kept, all);
    // Nothing to do unless a timeslot in use is dropped. With 0x0E in use and 0x06 kept, 0x08
    // remains, so timeslot 3 is released.
    if ((all & ~kept) == 0) { return; }
    {
        CriticalSection cs;
        tbf->TsAlloc[0] = static_cast<u8>(tbf->TsAlloc[0] & kept);
        tbf->TsAlloc[1] = static_cast<u8>(tbf->TsAlloc[1] & kept);
        for (u8& tn : tbf->GPTimAdv.TATN) {
            // A timing-advance timeslot that is not kept becomes 0xFF. Values from 8 up are no
            // timeslot numbers and are skipped, so an entry already marked stays marked.
            if (tn < 8 && (kept & (1u << tn)) == 0) { tn = 0xFF; }
        }
    }
    // Bitmap 0 names no direction to release; the reduced allocations are already in the context
    // when the job starts.
    startReleaseJob(0);
}

extern "C" void l1a_GetGPTimAdv(const l1_GPTimAdv_t* GPTimAdv)
{
    l1_TBFCtx_t* tbf = l1_Ctx.TBFCtx;
    if (tbf == nullptr) { return; }
    bool moved = false;
    {
        CriticalSection cs;
        l1_GPTimAdv_t& ta = tbf->GPTimAdv;
        // An unknown value leaves the last timing advance in force, while the indexes and
        // timeslots below are replaced in any case.
        if (GPTimAdv->TAValue != L1_TA_UNKNOWN) { ta.TAValue = GPTimAdv->TAValue; }
        for (u8 d = 0; d < 2; ++d) {
            // The comparison has to precede the two assignments, which would hide the difference.
            moved = moved || ta.TAIndex[d] != GPTimAdv->TAIndex[d] || ta.TATN[d] != GPTimAdv->TATN[d];
            ta.TAIndex[d] = GPTimAdv->TAIndex[d];
            ta.TATN[d] = GPTimAdv->TATN[d];
        }
        ta.PTCchUlFormat = GPTimAdv->PTCchUlFormat;
    }
    // Only a changed index or timeslot restarts the PTCCH job, which begins its body again; a new
    // TAValue alone does not.
    if (moved && l1_Ctx.Job[L1_PTCCH_JOB] != L1_NO_JOB) { l1a_JobUpdt(L1_JOB_BIT(L1_PTCCH_JOB), 0, L1_JOB_BIT(L1_PTCCH_JOB)); }
}

extern "C" void l1a_PwrCtrlTAReq(Msg_t* Msg)
{
    const u32 sim = simOf(Msg);
    const l1_PwrCtrlTAReq_t& req = bodyOf<l1_PwrCtrlTAReq_t>(Msg);
    l1_TBFCtx_t* tbf = ownTbf(sim);
    if (tbf != nullptr && (req.ParamBitmap & L1_TBF_PAR_TA)) { l1a_GetGPTimAdv(&req.GPTimAdv); }
    if (tbf != nullptr && (req.ParamBitmap & L1_TBF_PAR_PWR)) {
        {
            CriticalSection cs;
            l1s_PacketPwrCtrlCfg(&req.PwrCtrl, &tbf->PwrCtrl, &tbf->PwrCtrl);
        }
        l1s_PacketTxPowerUpdate(&tbf->PwrCtrl, l1s_TbfCarrier(*tbf));
    }
    // The measurement parameters are kept per SIM, so unlike the two sets above they are taken
    // even without a TBF.
    if (req.ParamBitmap & L1_TBF_PAR_PMEAS) {
        l1_PMeasCtrlReq_t* stored = l1_Ctx.PMeasCtrlReq[sim];
        if (stored == nullptr) { hal_DbgAssert("L1: packet measurement parameters of SIM %u missing", sim); }
        *stored = req.GPwrCtrl;
        l1s_ChangePMeasCtrl(l1_Ctx.State[sim], sim);
    }
    freeMsg(Msg);
}

extern "C" void l1a_MacFixedUpdtReq(Msg_t* Msg)
{
    const u32 sim = simOf(Msg);
    // Copied by value, unlike the references elsewhere, because the message is freed before the
    // fields are read.
    const l1_MacFixedUpdtReq_t req = bodyOf<l1_MacFixedUpdtReq_t>(Msg);
    freeMsg(Msg);
    l1_TBFCtx_t* tbf = ownTbf(sim);
    if (tbf == nullptr) { return; }
    CriticalSection cs;
    l1_FixedUpdt_t& u = tbf->FixedUpdt;
    u.TsOverRide = req.TsOverRide;
    // A stored index of 5 against a requested 3 sets Repeat. A stored 2 against 3 lifts a
    // suspension and restarts the index at 0, or changes nothing if the allocation is not
    // suspended.
    if (u.BlkIndex >= req.BlkIndex) {
        u.Repeat = 1;
    } else if (tbf->FixedAllocSuspended) {
        tbf->FixedAllocSuspended = 0;
        u.BlkIndex = 0;
    }
}
