// The CCH-control job, one shot per camping request: it re-bases the frame clock on the serving
// cell of the SIM whose paging matters most, then starts the SIMs' CCCH jobs on the new timing.
#include "l1.h"
#include "l1_idle.h"
#include "l1_job_tools.h"
#include "l1_monitor.h"
#include "l1_near.h"
#include "l1_trace.h"
#include "sxs_io.h"

namespace {

constexpr s32 kHalfFrameQb = 2500;
constexpr u8 kModeReadAll = 4;

bool Camps(u32 sim)
{
    return l1_Ctx.CchReq[sim] != nullptr && l1_Ctx.Serving[sim].Cell != nullptr && l1_Ctx.State[sim] == L1_STATE_IDLE;
}

s32 PagingSlotStart(u32 sim) { return l1_Ctx.CchReq[sim]->Tn * 625 + l1_Ctx.Serving[sim].Cell->QbOf; }

// With both SIMs camped: the SIM whose request says so, else the one reading everything, else
// the one whose paging timeslot starts first within half a frame.
u32 BaseSim(u32 asking)
{
    if (!Camps(0) || !Camps(1)) { return Camps(asking) ? asking : asking ^ 1u; }
    const l1_CchReq_t& r0 = *l1_Ctx.CchReq[0];
    const l1_CchReq_t& r1 = *l1_Ctx.CchReq[1];
    if (r0.Cause == 1) { return 0; }
    if (r1.Cause == 1) { return 1; }
    const s32 ahead = ((PagingSlotStart(1) - PagingSlotStart(0)) % 5000 + 5000) % 5000;
    return r0.Mode == kModeReadAll || (r1.Mode != kModeReadAll && ahead < kHalfFrameQb) ? 0 : 1;
}

}  // namespace

extern "C" void l1s_CchControlJob(void* SimId)
{
    const u32 sim = static_cast<u32>(reinterpret_cast<uintptr_t>(SimId)) & 1u;
    const u32 base = BaseSim(sim);
    // Each camped SIM's stored monitoring list applied again, so that it follows the serving
    // carrier after a cell change (the job starts in the task, before its first wait).
    for (u32 s = 0; s < L1_SIM_COUNT; ++s) {
        if (Camps(s)) { l1a_ReapplyMonitorReq(s); }
    }
    sxr_WaitJDuration(1);
    if (Camps(base)) {
        l1s_SynchroUpdate(l1_Ctx.Serving[base].Cell, l1_Ctx.CchReq[base]->Tn, 1);
        sxs_fprintf(L1S_TRC, "L1: frame clock on SIM %u's cell 0x%x", static_cast<unsigned>(base),
                    l1_Ctx.Serving[base].Cell->Arfcn);
    }
    for (u32 s = 0; s < L1_SIM_COUNT; ++s) {
        const u8 job = l1_Ctx.Job[L1_CCH_SLOT(s)];
        if (Camps(s) && job != L1_NO_JOB && l1_JobStopped(job)) {
            sxr_StartJob(job, reinterpret_cast<void*>(static_cast<uintptr_t>(s)));
        }
    }
    l1_Ctx.FrameLoadBitMap |= 1;
    sxr_AutoStop();
}

extern "C" void l1s_ExitCchControl(void* Data, u8 JobNb, u8 Mode)
{
    (void)Data;
    if (Mode != SXR_JOB_STOP && l1_Ctx.Job[L1_CCHCONTROL_JOB] == JobNb) { l1_Ctx.Job[L1_CCHCONTROL_JOB] = L1_NO_JOB; }
}
