// Job traces for diagnosis: names, priorities, states, waits and stack ranges.
#include "sx_kernel.h"
#include "sxr_job_internal.h"

using sx::job::Ctx;

// Prints the job table as traces and finds the job whose stack holds a given address. sxr_CheckJob
// gives the shared counters first, then a line per job in use through sxr_ChkJob. sxs_CheckStkJb
// searches the same slots and prints only its match.
extern "C" void sxr_ChkJob(u8 JobNb)
{
    sxr_CheckJobNb(JobNb);
    const sxr_JbCtx_t& ctx = Ctx(JobNb);
    // Free slots stay silent, which lets sxr_CheckJob pass every slot number.
    if (ctx.State == SXR_FREE_JOB) { return; }
    SX_TRACE("Job %u %s: id 0x%04x, priority %u, state 0x%04x, position %u, stack 0x%08x-0x%08x", JobNb,
             ctx.Desc->Name, ctx.Desc->Id, ctx.Desc->Priority, ctx.State, ctx.IdxSort, AddressWord(ctx.StackTop),
             AddressWord(ctx.StackBottom));
}

extern "C" void sxr_CheckJob(void)
{
    SX_TRACE("%u jobs, running %u, last %u, starting %u, ready 0x%08x, events %04x %04x %04x %04x", sxr_Job.Load,
             sxr_Job.Active, sxr_Job.LastActive, sxr_Job.InitCnt, sxr_Job.BitMapReady, sxr_Job.EvtStatus[0],
             sxr_Job.EvtStatus[1], sxr_Job.EvtStatus[2], sxr_Job.EvtStatus[3]);
    for (u8 job = 0; job < SXR_NB_MAX_JOB; ++job) { sxr_ChkJob(job); }
}

extern "C" BOOL sxs_CheckStkJb(u32 Sp)
{
    for (u8 job = 0; job < SXR_NB_MAX_JOB; ++job) {
        const sxr_JbCtx_t& ctx = Ctx(job);
        if (ctx.State == SXR_FREE_JOB || ctx.StackTop == nullptr) { continue; }
        // StackBottom lies one past the highest word: for 0x1000-0x1400, 0x13FC matches and 0x1400
        // does not.
        if (Sp >= AddressWord(ctx.StackTop) && Sp < AddressWord(ctx.StackBottom)) {
            sxr_ChkJob(job);
            return TRUE;
        }
    }
    return FALSE;
}
