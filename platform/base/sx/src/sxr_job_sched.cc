// The frame's job scheduling: the priority order of the jobs, their ready bits, and the run of
// the ready jobs when the frame interrupt advances the frame time base.
#include <bit>

#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_job_internal.h"
#include "sxr_tim.h"

namespace sx::job {
namespace {

u32 BitsBelow(u32 position) { return Bit(position) - 1; }

void UpdateFirstReady()
{
    sxr_Job.FirstReady = sxr_Job.BitMapReady == 0 ? SXR_NO_JOB : static_cast<u8>(std::countr_zero(sxr_Job.BitMapReady));
}

void Place(u8 position, u8 job)
{
    sxr_Job.Sorted[position] = job;
    Ctx(job).IdxSort = position;
}

}  // namespace

void MakeReady(u8 job)
{
    CriticalSection cs;
    sxr_Job.BitMapReady |= Bit(Ctx(job).IdxSort);
    UpdateFirstReady();
}

void ClearReady(u8 job)
{
    CriticalSection cs;
    sxr_Job.BitMapReady &= ~Bit(Ctx(job).IdxSort);
    UpdateFirstReady();
}

// Behind every job of the same or a more urgent priority. The ready bits of the jobs behind
// it move with them.
void InsertSorted(u8 job)
{
    CriticalSection cs;
    const u8 priority = Ctx(job).Desc->Priority;
    u8 position = 0;
    while (position < sxr_Job.Load && Ctx(sxr_Job.Sorted[position]).Desc->Priority <= priority) { ++position; }
    for (u8 p = sxr_Job.Load; p > position; --p) { Place(p, sxr_Job.Sorted[p - 1]); }
    Place(position, job);
    const u32 ready = sxr_Job.BitMapReady;
    sxr_Job.BitMapReady = (ready & BitsBelow(position)) | ((ready & ~BitsBelow(position)) << 1);
    UpdateFirstReady();
}

void RemoveSorted(u8 job)
{
    CriticalSection cs;
    const u8 position = Ctx(job).IdxSort;
    for (u8 p = position; p + 1 < sxr_Job.Load; ++p) { Place(p, sxr_Job.Sorted[p + 1]); }
    sxr_Job.Sorted[sxr_Job.Load - 1] = SXR_NO_JOB;
    const u32 ready = sxr_Job.BitMapReady & ~Bit(position);
    sxr_Job.BitMapReady = (ready & BitsBelow(position)) | ((ready & ~BitsBelow(position)) >> 1);
    UpdateFirstReady();
}

}  // namespace sx::job

using namespace sx::job;

extern "C" void sxr_TimerDelivery(u32* Ctx)
{
    if ((Ctx[0] & kTimerTag) == 0) {
        SX_ERROR("Frame timer 0x%08x is not a job's", Ctx[0]);
        return;
    }
    const u8 job = static_cast<u8>(Ctx[0]);
    sxr_CheckJobNb(job);
    if (sx::job::Ctx(job).State != SXR_WAIT_DURATION_JOB) {
        SX_ERROR("Frame wait of job %u ended in state 0x%04x", job, sx::job::Ctx(job).State);
        return;
    }
    MakeReady(job);
}

extern "C" void sxr_FrameJobScheduling(u16 NbFrames)
{
    sxr_Tampax(NbFrames, SXR_FRAMED_TIMER);
    CriticalSection cs;
    const u8 startWaiter = sxr_Job.EvtQueue[SXR_FRAME_START_EVT];
    if (startWaiter != SXR_NO_JOB && (sxr_Job.EvtStatus[SXR_EVT_WAITED_THIS] & Bit(SXR_FRAME_START_EVT)) != 0) {
        sxr_RaiseJEvent(SXR_FRAME_START_EVT, sxr_Job.EvtData[SXR_FRAME_START_EVT]);
    }
    // Always the most urgent ready job: one that a job made ready meanwhile comes first.
    while (sxr_Job.BitMapReady != 0) {
        const u8 position = sxr_Job.FirstReady;
        sxr_Job.BitMapReady &= ~Bit(position);
        UpdateFirstReady();
        const u8 job = sxr_Job.Sorted[position];
        sx::job::Ctx(job).State = SXR_ACTIVE_JOB;
        RunJob(job);
    }
}
