// Job contexts: creation from a constant descriptor, start, stop and release, and what may be
// asked about a job.
#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_job_internal.h"
#include "sxr_mem_block.h"
#include "sxr_tim.h"

namespace {
// Job contexts live in a fixed table, and the unused ones form a list through their Free fields. A
// job is created with a stack from heap 0, started on a fresh processor context, then stopped from
// outside or by itself, after which it can be started again or freed. The State field decides
// which of these steps is allowed, and a wrong step is a fatal error. The table is changed inside
// critical sections, while exit callbacks are called after the section is left. sxr_JbSdInit
// builds the free list and must run before the first sxr_NewJob.
constexpr sxr_Job_t OutsideJobContext()
{
    sxr_Job_t table{};
    table.Active = SXR_NO_JOB;
    return table;
}
}  // namespace

// Outside job context from the start: the kernel's send and wait paths look at Active before
// the job scheduler is initialised.
constinit sxr_Job_t sxr_Job = OutsideJobContext();

namespace sx::job {
namespace {

sxr_JbCtx_t FreeContext(u8 nextFree)
{
    return sxr_JbCtx_t{.Sp = nullptr, .Desc = nullptr, .Data = nullptr, .StackSwp = nullptr,
                       .StackTop = nullptr, .StackBottom = nullptr, .State = SXR_FREE_JOB,
                       .Free = nextFree, .IdxSort = SXR_NO_JOB, .StackMem = nullptr};
}

bool IsIdle(u16 state) { return state == SXR_ALLOCATED_JOB || state == SXR_STOPPED_JOB; }

// Every job context starts here, interrupts enabled.
void JobEntry(void* arg)
{
    const u8 job = static_cast<u8>(reinterpret_cast<uintptr_t>(arg));
    Ctx(job).Desc->JbBody(Ctx(job).Data);
    // A body that returns ends its job as a stop of its own would.
    sxr_AutoStop();
}

// The low four bits of a waiting state are the event number. The queue entry is cleared only if
// this job still holds it, but the event's bit leaves both waiting rows in either case.
void LeaveEvent(u8 job, u16 state)
{
    if ((state & SXR_WAIT_EVT_JOB) == 0) { return; }
    const u8 evt = state & 0xF;
    if (sxr_Job.EvtQueue[evt] == job) { sxr_Job.EvtQueue[evt] = SXR_NO_JOB; }
    sxr_Job.EvtStatus[SXR_EVT_WAITED_THIS] &= static_cast<u16>(~Bit(evt));
    sxr_Job.EvtStatus[SXR_EVT_WAITED_NEXT] &= static_cast<u16>(~Bit(evt));
}

// Finds the timer by the first context word that sxr_WaitJDuration stores, the tagged job number,
// compared in full. The result is ignored because a job that is not waiting for frames has no such
// timer.
void DeleteFrameWait(u8 job)
{
    const sxr_Timer_t key{.Ctx = kTimerTag | job, .Msk = 0xFFFFFFFFu, .Id = 0, .Idx = 0};
    (void)sxr_DeleteTimer(&key, nullptr, TRUE, SXR_FRAMED_TIMER);
}

// Stops a job other than the running one, which has to use sxr_AutoStop. The old state is kept
// because the exit callback is told whether a deleted job was already idle. The callback comes
// before sxr_FreeJob, which clears Desc and Data, and the stopped state set here is what lets
// sxr_FreeJob accept the job.
void StopOne(u8 job, bool deletion)
{
    sxr_JbCtx_t& ctx = Ctx(job);
    u16 state = 0;
    {
        CriticalSection cs;
        state = ctx.State;
        if (job == sxr_Job.Active || state == SXR_INIT_JOB || state == SXR_ACTIVE_JOB || state == SXR_FREE_JOB) {
            SX_FATAL("Stop of job %u in state 0x%04x", job, state);
        }
        LeaveEvent(job, state);
        ClearReady(job);
        ctx.State = SXR_STOPPED_JOB;
    }
    DeleteFrameWait(job);
    const u8 mode = !deletion ? SXR_JOB_STOP : IsIdle(state) ? SXR_JOB_DELETE_IDLE : SXR_JOB_DELETE;
    if (ctx.Desc->JbExit != nullptr) { ctx.Desc->JbExit(ctx.Data, job, mode); }
    if (deletion) { sxr_FreeJob(job); }
}

}  // namespace
}  // namespace sx::job

using namespace sx::job;

extern "C" void sxr_JbSdInit(void)
{
    {
        CriticalSection cs;
        // Contexts of a previous start belong to processor contexts that no longer exist.
        for (u8 job = 0; job < SXR_NB_MAX_JOB; ++job) {
            // Each context links to the next and the last one ends the list with SXR_NO_JOB, so
            // the first jobs created get numbers 0, 1, 2 and so on.
            Ctx(job) = FreeContext(job + 1 == SXR_NB_MAX_JOB ? SXR_NO_JOB : static_cast<u8>(job + 1));
            sxr_Job.Sorted[job] = SXR_NO_JOB;
        }
        for (u8 evt = 0; evt < SXR_NB_JOB_EVT; ++evt) {
            sxr_Job.EvtQueue[evt] = SXR_NO_JOB;
            sxr_Job.EvtData[evt] = nullptr;
        }
        sxr_Job.Active = SXR_NO_JOB;
        sxr_Job.LastActive = SXR_NO_JOB;
        sxr_Job.InitCnt = 0;
        sxr_Job.IdxFree = 0;
        sxr_Job.Load = 0;
        sxr_Job.FirstReady = SXR_NO_JOB;
        sxr_Job.SkipFrameEndEvt = 0;
        sxr_Job.BitMapReady = 0;
        for (u16& row : sxr_Job.EvtStatus) { row = 0; }
    }
    sxr_InitTimer(sxr_TimerDelivery, nullptr, nullptr, SXR_FRAMED_TIMER);
}

extern "C" u8 sxr_NewJob(const sxr_JbDesc_t* Desc)
{
    const u32 caller = SX_CALLER();
    if (Desc->StackSize == 0) { SX_FATAL("Job %s without a stack", Desc->Name); }
    CriticalSection cs;
    const u8 job = sxr_Job.IdxFree;
    if (job == SXR_NO_JOB) { SX_FATAL("No job context left for %s", Desc->Name); }
    void* stack = sx::HeapAlloc(u32{Desc->StackSize} * 4, 0, caller);
    if (stack == nullptr) { SX_FATAL("No stack memory for job %s", Desc->Name); }
    // The list head moves on before the context is reset, since the reset overwrites the Free link
    // read here.
    sxr_Job.IdxFree = Ctx(job).Free;
    sxr_JbCtx_t& ctx = Ctx(job);
    ctx = FreeContext(SXR_NO_JOB);
    // Only the pointer is stored, so the descriptor must outlive the job.
    ctx.Desc = Desc;
    ctx.State = SXR_ALLOCATED_JOB;
    ctx.StackMem = stack;
    InsertSorted(job);
    ++sxr_Job.Load;
    return job;
}

extern "C" void sxr_StartJob(u8 JobNb, void* DataCtx)
{
    sxr_CheckJobNb(JobNb);
    sxr_JbCtx_t& ctx = Ctx(JobNb);
    {
        CriticalSection cs;
        if (!IsIdle(ctx.State)) { SX_FATAL("Start of job %u in state 0x%04x", JobNb, ctx.State); }
        // A stopped job still owns the context it was stopped in, possibly halfway through its
        // body. Replacing it makes the body begin again from the top.
        if (ctx.Sp != nullptr) { hal_CpuContextDelete(ctx.Sp); }
        ctx.Sp = hal_CpuContextCreate(JobEntry, reinterpret_cast<void*>(uintptr_t{JobNb}),
                                      u32{ctx.Desc->StackSize} * 4);
        PrepareStack(ctx);
        ctx.Data = DataCtx;
        ctx.State = SXR_INIT_JOB;
        ++sxr_Job.InitCnt;
    }
    RunJob(JobNb);
}

// With Id 0 the job number selects one job. Otherwise JobNb is ignored and every job whose
// descriptor matches under Msk is stopped: Id 0x0120 with Msk 0xFF00 takes 0x0100 to 0x01FF. A
// match that is active or still initialising is fatal in StopOne.
extern "C" void sxr_StopJob(u8 JobNb, u16 Id, u16 Msk, u8 Deletion)
{
    if (Id == 0) {
        sxr_CheckJobNb(JobNb);
        StopOne(JobNb, Deletion != 0);
        return;
    }
    for (u8 job = 0; job < SXR_NB_MAX_JOB; ++job) {
        const sxr_JbCtx_t& ctx = Ctx(job);
        // The state is tested first because a free context has a null Desc.
        if (ctx.State != SXR_FREE_JOB && (ctx.Desc->Id & Msk) == (Id & Msk)) { StopOne(job, Deletion != 0); }
    }
}

extern "C" void sxr_FreeJob(u8 JobNb)
{
    const u32 caller = SX_CALLER();
    sxr_CheckJobNb(JobNb);
    CriticalSection cs;
    sxr_JbCtx_t& ctx = Ctx(JobNb);
    if (!IsIdle(ctx.State)) { SX_FATAL("Free of job %u in state 0x%04x", JobNb, ctx.State); }
    RemoveSorted(JobNb);
    if (ctx.Sp != nullptr) { hal_CpuContextDelete(ctx.Sp); }
    sx::HeapFree(&ctx.StackMem, caller);
    // The reset also clears Sp and StackMem, so both must be released before it. The context goes
    // to the front of the list, and the next sxr_NewJob reuses its number.
    ctx = FreeContext(sxr_Job.IdxFree);
    sxr_Job.IdxFree = JobNb;
    --sxr_Job.Load;
}

extern "C" void sxr_AutoStop(void)
{
    const u8 job = RunningJob("sxr_AutoStop");
    sxr_JbCtx_t& ctx = Ctx(job);
    {
        CriticalSection cs;
        EnterWait(ctx, SXR_STOPPED_JOB);
    }
    // The callback still runs on the job's own stack, which is kept until the job is freed.
    if (ctx.Desc->JbExit != nullptr) { ctx.Desc->JbExit(ctx.Data, job, SXR_JOB_STOP); }
    LeaveJob();
    // A stopped job is started on a fresh context: this one is never resumed.
    hal_CpuBreakpoint("a stopped job was resumed");
}

extern "C" void sxr_WaitJDuration(u16 NbFrames)
{
    if (NbFrames == 0) { return; }
    const u8 job = RunningJob("sxr_WaitJDuration");
    sxr_JbCtx_t& ctx = Ctx(job);
    CheckStackGuard(job);
    u32 timer[SXR_TIMER_CTX_SIZE] = {kTimerTag | job, kTimerTag | ctx.Desc->Id, 0};
    // Setting the timer and entering the wait share one critical section, so the timer cannot
    // expire before the job is marked as waiting.
    CriticalSection cs;
    sxr_SetTimer(NbFrames, timer, 0, SXR_FRAMED_TIMER);
    EnterWait(ctx, SXR_WAIT_DURATION_JOB);
    LeaveJob();
}

extern "C" u32 sxr_GetJobWaitingPeriod(u16 Id, u8 NbVsId)
{
    // Idx picks the timer context word to compare: word 0 holds the tagged job number, word 1 the
    // tagged descriptor Id. A nonzero NbVsId therefore means that Id is a job number.
    const sxr_Timer_t key{.Ctx = kTimerTag | Id, .Msk = 0xFFFFFFFFu, .Id = 0, .Idx = static_cast<u8>(NbVsId ? 0 : 1)};
    return sxr_TimerQuery(&key, SXR_FRAMED_TIMER);
}

extern "C" u8 sxr_IsJobInitializing(void) { return sxr_Job.InitCnt; }
extern "C" u8 sxr_GetActiveJob(void) { return sxr_Job.Active; }

extern "C" u16 sxr_GetJobState(u8 JobNb)
{
    sxr_CheckJobNb(JobNb);
    return Ctx(JobNb).State;
}

extern "C" void* sxr_GetJobParam(u8 JobNb)
{
    sxr_CheckJobNb(JobNb);
    const u16 state = Ctx(JobNb).State;
    // A stopped job still returns the data of its last start.
    if (state == SXR_FREE_JOB || state == SXR_ALLOCATED_JOB) {
        SX_ERROR("Data of job %u, which was never started", JobNb);
        return nullptr;
    }
    return Ctx(JobNb).Data;
}

// Checks the range only; the number of a free context passes.
extern "C" void sxr_CheckJobNb(u8 JobNb)
{
    if (JobNb >= SXR_NB_MAX_JOB) { SX_FATAL("Bad job number %u", JobNb); }
}
