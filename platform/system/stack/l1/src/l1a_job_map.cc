// The job-map tools through which the task and the frame jobs change the set of running jobs.
// A frame job never stops a job that runs in the same frame: what it cannot touch goes to the
// task as deferred calls {function, argument} at the head of mailbox 2, which the task runs
// before any waiting request.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_job_tools.h"
#include "l1_trace.h"
#include "sxr_sbx.h"

namespace {

// Slots whose jobs are stopped and restarted, never deleted: the two monitoring jobs and the near job.
constexpr u32 kNeverDeleted =
    L1_JOB_BIT(L1_MONITORING_JOB) | L1_JOB_BIT(L1_MONITORING_B_JOB) | L1_JOB_BIT(L1_NEAR_JOB);

bool isIdle(u16 state) { return state == SXR_ALLOCATED_JOB || state == SXR_STOPPED_JOB; }

// The job runs in this frame: it is the running one, or was made ready or started and has not
// reached its wait. The kernel refuses to stop such a job.
bool runsThisFrame(u8 job)
{
    const u16 state = sxr_GetJobState(job);
    return job == sxr_GetActiveJob() || state == SXR_ACTIVE_JOB || state == SXR_INIT_JOB;
}

void postDeferred(void (*function)(u32), u32 argument) { l1_PostDeferred(function, argument, true); }

// Whether a restart of the slot's job may start it. A job its creator has made but not yet
// started (a frame interrupt between the two, re-basing the clock) is the creator's to start,
// with its request: started here it would run with none. The jobs made at the task's start
// (monitoring, near) have their first start here.
bool restartable(u8 slot, u8 job)
{
    return sxr_GetJobState(job) != SXR_ALLOCATED_JOB || (L1_JOB_BIT(slot) & kNeverDeleted) != 0;
}

}  // namespace

// The kernel starts a stopped job on a fresh context: a resumed job begins its body again with
// the data it was started with. Layer 1's job bodies are written to start over.
void l1_ResumeJob(u8 job)
{
    if (isIdle(sxr_GetJobState(job))) { sxr_StartJob(job, sxr_GetJobParam(job)); }
}

void l1_ResetJob(u8 job)
{
    const u16 state = sxr_GetJobState(job);
    if (state == SXR_FREE_JOB) { return; }
    if (!isIdle(state)) { sxr_StopJob(job, 0, 0, FALSE); }
    sxr_StartJob(job, sxr_GetJobParam(job));
}

bool l1_JobStopped(u8 job) { return isIdle(sxr_GetJobState(job)); }

void l1_DeleteJob(u8 job)
{
    if (sxr_GetJobState(job) == SXR_FREE_JOB) { return; }
    if (sxr_GetActiveJob() != SXR_NO_JOB && runsThisFrame(job)) {
        l1a_ASynchJobDeletion(job);
        return;
    }
    sxr_StopJob(job, 0, 0, TRUE);
}

void l1_StopSlot(u8 slot, bool deletion)
{
    const u8 job = l1_Ctx.Job[slot];
    if (job == L1_NO_JOB) { return; }
    if (deletion) { l1_Ctx.Job[slot] = L1_NO_JOB; }
    sxr_StopJob(job, 0, 0, deletion ? TRUE : FALSE);
}

extern "C" void l1a_JobUpdt(u32 JobBitMap, u32 JobToDelete, u32 JobToReset)
{
    u32 map = JobBitMap;
    const u32 reset = JobToReset;
    const u32 del = JobToDelete & ~kNeverDeleted & ~reset;
    const bool inJob = sxr_GetActiveJob() != SXR_NO_JOB;
    for (u8 slot = 0; slot < L1_JOB_LAST && map != 0; ++slot) {
        const u32 bit = L1_JOB_BIT(slot);
        if ((map & bit) == 0) { continue; }
        u8 resume = L1_NO_JOB;
        {
            CriticalSection cs;   // the frame interrupt runs the same jobs
            const u8 job = l1_Ctx.Job[slot];
            if (job == L1_NO_JOB) {
                map &= ~bit;
                continue;
            }
            if (inJob && runsThisFrame(job)) { continue; }   // left to the task
            map &= ~bit;
            if (!isIdle(sxr_GetJobState(job)) || (del & bit) != 0) { l1_StopSlot(slot, (del & bit) != 0); }
            if ((reset & bit) != 0 && restartable(slot, l1_Ctx.Job[slot])) { resume = l1_Ctx.Job[slot]; }
        }
        // A started job runs at once until its first wait, with interrupts enabled as the
        // kernel's own start does.
        if (resume != L1_NO_JOB) { l1_ResumeJob(resume); }
    }
    if (map == 0) { return; }
    // Posted at the head, so the task runs them in reverse: resume after stop after deletion.
    sxs_fprintf(L1S_TRC, "L1: job map 0x%x deferred to the task", static_cast<unsigned>(map));
    if ((map & reset) != 0) { l1a_ASynchJobMapResume(map & reset); }
    l1a_ASynchJobMapStop(map);
    if ((map & del) != 0) { postDeferred(l1a_JobMapDeletion, map & del); }
}

extern "C" void l1a_JobMapStop(u32 JobBitMap) { l1a_JobUpdt(JobBitMap, 0, 0); }
extern "C" void l1a_JobMapDeletion(u32 JobBitMap) { l1a_JobUpdt(JobBitMap, JobBitMap, 0); }

extern "C" void l1a_JobMapResume(u32 JobBitMap)
{
    for (u8 slot = 0; slot < L1_JOB_LAST; ++slot) {
        if ((JobBitMap & L1_JOB_BIT(slot)) == 0 || l1_Ctx.Job[slot] == L1_NO_JOB) { continue; }
        if (restartable(slot, l1_Ctx.Job[slot])) { l1_ResumeJob(l1_Ctx.Job[slot]); }
    }
}

extern "C" void l1a_JobDeletion(u8 JobNb)
{
    CriticalSection cs;
    if (sxr_GetJobState(JobNb) == SXR_FREE_JOB) { return; }
    sxr_StopJob(JobNb, 0, 0, TRUE);
}

extern "C" void l1a_RaiseLongLivedJEvent(u32 EvtId) { sxr_RaiseLongLivedJEvent(EvtId & 0xFF, nullptr); }

static void changeStateDeferred(u32 state) { l1a_ChangeState(state, 0); }
static void jobDeletionDeferred(u32 job) { l1a_JobDeletion(static_cast<u8>(job)); }

extern "C" void l1a_ASynchChangeState(u32 State) { postDeferred(changeStateDeferred, State); }
extern "C" void l1a_ASynchJobMapStop(u32 JobBitMap) { postDeferred(l1a_JobMapStop, JobBitMap); }
extern "C" void l1a_ASynchJobMapResume(u32 JobBitMap) { postDeferred(l1a_JobMapResume, JobBitMap); }

extern "C" void l1a_ASynchJobDeletion(u32 JobNb)
{
    sxs_fprintf(L1S_TRC, "L1: deletion of job %u deferred to the task", static_cast<unsigned>(JobNb));
    postDeferred(jobDeletionDeferred, JobNb);
}

extern "C" void l1a_AsynRaiseLongLivedJEvent(u32 EvtId) { postDeferred(l1a_RaiseLongLivedJEvent, EvtId); }

void l1_PostDeferred(void (*function)(u32), u32 argument, bool first)
{
    u32 evt[SXR_EVT_MBX_SIZE] = {static_cast<u32>(reinterpret_cast<uintptr_t>(function)), argument, 0, 0};
    sxr_Send(evt, L1_MBX, first ? SXR_SEND_EVT | SXR_QUEUE_FIRST : SXR_SEND_EVT);
}
