// Entering and leaving a job. On the chip a job switch saves the callee-saved registers and the
// running job's number on the stack being left; here each job has a processor context of its
// own, the context that ran it is kept in StackSwp, and the number of the job it interrupted
// stays in RunJob's frame until the job gives the processor back.
//
// A task switch on the chip saves whatever stack is running, so a job run from a task can be
// preempted by a task it wakes and resumed with that task. A host context cannot be taken over
// by another task that way, so a job run from a task holds the scheduling lock: a task the job
// makes ready runs as soon as the job waits. Jobs are short, and from the interrupt (where they
// normally run) the lock is held anyway.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sx_stack.h"
#include "sxr_job_internal.h"
#include "sxr_tksd.h"

namespace sx::job {
namespace {

void CheckActiveNumber(u8 job)
{
    if (job >= SXR_NB_MAX_JOB && job != SXR_NO_JOB) { hal_DbgAssert("Bad active job %d at a job switch", job); }
}

}  // namespace

u8 RunningJob(const char* what)
{
    const u8 job = sxr_Job.Active;
    if (job == SXR_NO_JOB) { SX_FATAL("%s called outside a job", what); }
    return job;
}

void RunJob(u8 job)
{
    sxr_JbCtx_t& ctx = Ctx(job);
    CriticalSection cs;
    const u8 interrupted = sxr_Job.Active;
    CheckActiveNumber(interrupted);
    ctx.StackSwp = hal_CpuContextCurrent();
    sxr_EnterScSchedule();
    sxr_Job.Active = job;
    hal_CpuContextSwitch(ctx.Sp);
    sxr_Job.LastActive = job;
    sxr_Job.Active = interrupted;
    sxr_ExitScSchedule();
}

void LeaveJob()
{
    CriticalSection cs;
    const u8 job = sxr_Job.Active;
    CheckActiveNumber(job);
    CheckStackGuard(job);
    hal_CpuContextSwitch(Ctx(job).StackSwp);
}

void PrepareStack(sxr_JbCtx_t& ctx)
{
    u32 bytes = 0;
    ctx.StackTop = FillStack(ctx.Sp, bytes);
    ctx.StackBottom = ctx.StackTop + bytes / 4;
}

void CheckStackGuard(u8 job)
{
    const sxr_JbCtx_t& ctx = Ctx(job);
    if (!GuardIntact(ctx.StackTop)) { SX_FATAL("Stack overflow in job %s", ctx.Desc->Name); }
}

void EnterWait(sxr_JbCtx_t& ctx, u16 state)
{
    if (ctx.State == SXR_INIT_JOB) { --sxr_Job.InitCnt; }
    ctx.State = state;
}

}  // namespace sx::job
