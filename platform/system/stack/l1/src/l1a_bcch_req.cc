// L1_BCCH_REQ, L1_BCCH_MODE_REQ, L1_CBCH_REQ and L1_CBCH_SKIP_REQ: the system-information blocks
// RR wants by TC, and the cell-broadcast blocks CB wants, as jobs of the SIM.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_idle.h"
#include "l1_job_tools.h"
#include "l1_trace.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxs_io.h"

namespace {

void Free(Msg_t* msg)
{
    // _sxr_HFree takes the address of a void pointer, hence the local; the caller's own pointer is
    // stale afterwards.
    void* block = msg;
    _sxr_HFree(&block);
}

template <typename T>
T& Body(void* msg)
{
    // The reference points into the message block and dies with it, so handlers that free the
    // message early copy the body first.
    return *reinterpret_cast<T*>(static_cast<u8*>(msg) + sizeof(MsgHead_t));
}

u32 SimOf(Msg_t* msg) { return reinterpret_cast<MsgHead_t*>(msg)->SimId; }
bool OtherBusy(u32 sim) { return l1a_CheckOtherBusy(sim) != 0; }

// New system-information or broadcast wishes re-plan the neighbour work around them.
void ReplanNear(u32 sim)
{
    const u8 near = l1_Ctx.Job[L1_NEAR_JOB];
    // Only an existing, stopped near job is reset, and only while this SIM is idle and the other
    // is not busy; a running one is left alone.
    if (l1_Ctx.State[sim] == L1_STATE_IDLE && near != L1_NO_JOB && l1_JobStopped(near) && !OtherBusy(sim)) {
        l1_ResetJob(near);
    }
}

// Adds up all counts, including those of TCs whose bit is not set, unlike WantedCount.
u32 TotalCount(const l1_BcchReq_t& req)
{
    u32 total = 0;
    for (const auto& row : req.TcCnt) {
        for (u8 n : row) { total += n; }
    }
    return total;
}

// Reads still wanted: the counts of the TCs the request names.
u32 WantedCount(const l1_BcchReq_t& req)
{
    u32 total = 0;
    for (u32 j = 0; j < 2; ++j) {
        for (u32 n = 0; n < 8; ++n) {
            // Bit n of TcBitMap[j] belongs to TcCnt[j][n]: a map of 0x05 with counts 2 and 3 for
            // TCs 0 and 2 gives 5, whatever the other counts hold.
            if ((req.TcBitMap[j] & (1u << n)) != 0) { total += req.TcCnt[j][n]; }
        }
    }
    return total;
}

void EndJob(u32 sim)
{
    CriticalSection cs;
    l1_StopSlot(L1_BCCH_SLOT(sim), true);
    l1s_InitialBox(sim, L1_BOX_BCCH);
}

// The running BCCH job's request takes the new wishes.
void Merge(l1_BcchReq_t& into, const l1_BcchReq_t& from)
{
    // A named TC takes the new count in place of the old, not on top of it: 4 reads left and a
    // request for 1 leave 1. Unnamed TCs keep theirs, and a count of 0 leaves the bit set, which
    // is why the end is judged by counts.
    for (u32 j = 0; j < 2; ++j) {
        for (u32 n = 0; n < 8; ++n) {
            if ((from.TcBitMap[j] & (1u << n)) == 0) { continue; }
            into.TcBitMap[j] = static_cast<u8>(into.TcBitMap[j] | (1u << n));
            into.TcCnt[j][n] = from.TcCnt[j][n];
        }
    }
}

}  // namespace

// Merges the request into the SIM's running BCCH job or starts a job for it. The message is freed
// on every path except the start, where it becomes the job's parameter and is later found again
// through sxr_GetJobParam.
extern "C" void l1a_BcchReq(Msg_t* Msg)
{
    const u32 sim = SimOf(Msg);
    const l1_BcchReq_t& req = Body<l1_BcchReq_t>(Msg);
    const u8 slot = L1_BCCH_SLOT(sim);
    sxs_fprintf(L1A_TRC, "L1: BCCH_REQ SIM %u arfcn 0x%x TC 0x%x/0x%x", static_cast<unsigned>(sim), req.Arfcn,
                req.TcBitMap[0], req.TcBitMap[1]);
    u8 job = l1_Ctx.Job[slot];
    if (job != L1_NO_JOB) {
        auto& running = Body<l1_BcchReq_t>(sxr_GetJobParam(job));
        // A job reads one carrier, so wishes for another cannot be merged into it.
        if (running.Arfcn != req.Arfcn) {
            sxs_fprintf(L1_ERR_TRC, "L1: BCCH_REQ SIM %u for 0x%x while 0x%x is read, ignored", static_cast<unsigned>(sim),
                        req.Arfcn, running.Arfcn);
            Free(Msg);
            return;
        }
    }
    if (TotalCount(req) == 0 && job == L1_NO_JOB) {
        // Without a job there is nothing to stop, but the SIM's BCCH box is still set back to its
        // initial state.
        EndJob(sim);
        Free(Msg);
        return;
    }
    if (job != L1_NO_JOB) {
        bool left = true;
        {
            CriticalSection cs;   // the job reads its request in the frame interrupt
            auto& running = Body<l1_BcchReq_t>(sxr_GetJobParam(job));
            Merge(running, req);
            left = WantedCount(running) != 0;
        }
        Free(Msg);
        // A count of 0 stops the TCs it names only: the job ends once no TC is left to read.
        if (!left) {
            EndJob(sim);
            return;
        }
        if (OtherBusy(sim)) {
            CriticalSection cs;
            // The stopped job keeps its slot and the merged request, so the new wishes are not
            // lost while the other SIM is busy.
            if (!l1_JobStopped(job)) { sxr_StopJob(job, 0, 0, FALSE); }
        } else {
            l1_ResetJob(job);
        }
    } else if (OtherBusy(sim)) {
        sxs_fprintf(L1A_TRC, "L1: BCCH_REQ SIM %u while the other SIM is busy, dropped", static_cast<unsigned>(sim));
        Free(Msg);
        return;
    } else {
        {
            CriticalSection cs;
            job = sxr_NewJob(sim == 0 ? &l1s_BcchAJbDesc : &l1s_BcchBJbDesc);
            l1_Ctx.Job[slot] = job;
        }
        // From here the message belongs to the job and must not be freed in this function.
        sxr_StartJob(job, Msg);
    }
    ReplanNear(sim);
}

extern "C" void l1a_BcchModeReq(Msg_t* Msg)
{
    const u32 sim = SimOf(Msg);
    const l1_BcchModeReq_t req = Body<l1_BcchModeReq_t>(Msg);
    Free(Msg);
    const u8 job = l1_Ctx.Job[L1_BCCH_SLOT(sim)];
    // The slot is tested first because only an existing job has a request to compare; the mode is
    // taken only for the carrier being read.
    if (job == L1_NO_JOB || Body<l1_BcchReq_t>(sxr_GetJobParam(job)).Arfcn != req.Arfcn) {
        sxs_fprintf(L1_ERR_TRC, "L1: BCCH_MODE_REQ SIM %u for 0x%x not read, ignored", static_cast<unsigned>(sim), req.Arfcn);
        return;
    }
    l1_Ctx.BcchMode[sim] = req.Mode;
}

// A new request replaces the previous one entirely, pending skips included, where l1a_BcchReq
// merges.
extern "C" void l1a_CbchReq(Msg_t* Msg)
{
    const u32 sim = SimOf(Msg);
    const u8 slot = L1_CBCH_SLOT(sim);
    sxs_fprintf(L1A_TRC, "L1: CBCH_REQ SIM %u map 0x%x", static_cast<unsigned>(sim), Body<l1_CbchReq_t>(Msg).BitMap);
    u8 job = L1_NO_JOB;
    {
        CriticalSection cs;
        l1_Ctx.CbchSkipCnt[sim][0] = l1_Ctx.CbchSkipCnt[sim][1] = 0;
        l1_Ctx.CbchSkipBitMap[sim] = 0;
        l1_StopSlot(slot, true);   // its exit frees the previous request
        job = sxr_NewJob(sim == 0 ? &l1s_CbchAJbDesc : &l1s_CbchBJbDesc);
        l1_Ctx.Job[slot] = job;
        // Points into the message the job is started with, so it holds only as long as that block;
        // l1a_StopChReq clears bits of the running request through it.
        l1_Ctx.CbchReq[sim] = &Body<l1_CbchReq_t>(Msg);
    }
    sxr_StartJob(job, Msg);
    if (OtherBusy(sim)) {
        CriticalSection cs;
        // The job is started even when the other SIM is busy, so that it holds its request, and is
        // then stopped.
        if (!l1_JobStopped(job)) { sxr_StopJob(job, 0, 0, FALSE); }
    }
    ReplanNear(sim);
}

extern "C" void l1a_CbchSkipReq(Msg_t* Msg)
{
    const u32 sim = SimOf(Msg);
    const l1_CbchSkipReq_t req = Body<l1_CbchSkipReq_t>(Msg);
    Free(Msg);
    CriticalSection cs;   // the CBCH job counts the periods down
    const u32 kind = (req.BitMap & L1_CBCH_BASIC) ? 0 : 1;
    // The count replaces the one before, with one added: NbPeriod 3 is stored as 4. The bit map
    // below accumulates instead, so an earlier skip of the other kind stays in force.
    l1_Ctx.CbchSkipCnt[sim][kind] = static_cast<u8>(req.NbPeriod + 1);
    l1_Ctx.CbchSkipBitMap[sim] = static_cast<u8>(l1_Ctx.CbchSkipBitMap[sim] | req.BitMap);
}
