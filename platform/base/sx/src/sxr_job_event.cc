// Job events: one waiter per event, raised marks for this frame or until consumed, and the
// frame's bookkeeping of which events are awaited in this frame and the next.
#include <initializer_list>

#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_job_internal.h"

namespace sx::job {
namespace {

// Raise without a raised mark: only the data is kept when nobody waits.
constexpr int kNoMark = -1;
// Events 0 to 13 hold the frame open while awaited in it; 14 and 15 are the frame's own.
constexpr u16 kFrameWorkEvents = 0x3FFF;

u16& Row(u32 row) { return sxr_Job.EvtStatus[row]; }

void CheckEvent(u8 evt)
{
    if (evt >= SXR_NB_JOB_EVT) { SX_FATAL("Bad job event %u", evt); }
}

bool IsRaised(u8 evt)
{
    return ((Row(SXR_EVT_RAISED_LONG) | Row(SXR_EVT_RAISED_FRAME)) & Bit(evt)) != 0;
}

void ClearMarks(u8 evt, std::initializer_list<u16> rows)
{
    for (u16 row : rows) { Row(row) &= static_cast<u16>(~Bit(evt)); }
}

// With interrupts masked: hands the event to its waiter, which runs now.
void Deliver(u8 evt)
{
    const u8 waiter = sxr_Job.EvtQueue[evt];
    if (waiter == SXR_NO_JOB) { return; }
    if ((Row(SXR_EVT_WAITED_NEXT) & Bit(evt)) != 0) {
        SX_FATAL("Job event %u raised for job %u, which waits for it in the next frame", evt, waiter);
    }
    sxr_Job.EvtQueue[evt] = SXR_NO_JOB;
    ClearMarks(evt, {SXR_EVT_RAISED_LONG, SXR_EVT_RAISED_FRAME, SXR_EVT_WAITED_THIS});
    Ctx(waiter).State = SXR_ACTIVE_JOB;
    RunJob(waiter);
}

void Raise(u8 evt, void* data, int markRow)
{
    CheckEvent(evt);
    CriticalSection cs;
    sxr_Job.EvtData[evt] = data;
    if (markRow >= 0) { Row(markRow) |= static_cast<u16>(Bit(evt)); }
    Deliver(evt);
}

}  // namespace
}  // namespace sx::job

using namespace sx::job;

extern "C" void* sxr_WaitJEvent(u8 Evt, u8 When)
{
    const u8 job = RunningJob("sxr_WaitJEvent");
    CheckEvent(Evt);
    if (sxr_Job.EvtQueue[Evt] != SXR_NO_JOB) {
        SX_FATAL("Job %u waits for event %u, which job %u waits for", job, Evt, sxr_Job.EvtQueue[Evt]);
    }
    if (Evt == SXR_FRAME_START_EVT && When == SXR_THIS_FRAME) { SX_FATAL("Frame start awaited in its own frame"); }
    CheckStackGuard(job);
    CriticalSection cs;
    if (IsRaised(Evt)) {
        if (When != SXR_THIS_FRAME) { SX_FATAL("Job %u waits for the next frame's event %u, already raised", job, Evt); }
        ClearMarks(Evt, {SXR_EVT_RAISED_LONG, SXR_EVT_RAISED_FRAME});
        return sxr_Job.EvtData[Evt];
    }
    sxr_Job.EvtQueue[Evt] = job;
    Row(When == SXR_THIS_FRAME ? SXR_EVT_WAITED_THIS : SXR_EVT_WAITED_NEXT) |= static_cast<u16>(Bit(Evt));
    EnterWait(sx::job::Ctx(job), static_cast<u16>(SXR_WAIT_EVT_JOB | Evt));
    LeaveJob();
    return sxr_Job.EvtData[Evt];
}

extern "C" void sxr_RaiseJEvent(u8 Evt, void* Data) { Raise(Evt, Data, kNoMark); }
extern "C" void sxr_RaiseFrameJEvent(u8 Evt, void* Data) { Raise(Evt, Data, SXR_EVT_RAISED_FRAME); }
extern "C" void sxr_RaiseLongLivedJEvent(u8 Evt, void* Data) { Raise(Evt, Data, SXR_EVT_RAISED_LONG); }

extern "C" void sxr_ClearJEvent(u8 Evt)
{
    CheckEvent(Evt);
    CriticalSection cs;
    ClearMarks(Evt, {SXR_EVT_RAISED_LONG, SXR_EVT_RAISED_FRAME});
}

extern "C" void sxr_InitJobEventStatus(void)
{
    CriticalSection cs;
    u16 awaited = 0;
    for (u8 evt = 0; evt < SXR_NB_JOB_EVT; ++evt) {
        if ((Row(SXR_EVT_WAITED_THIS) & Bit(evt)) != 0 && sxr_Job.EvtQueue[evt] != SXR_NO_JOB) {
            awaited |= static_cast<u16>(Bit(evt));
        }
    }
    // A result of the frame that never came is a fault. The frame's own end and done events are
    // not: done is held back while a job waits for the next frame, and its waiter simply goes on
    // waiting for the end of a frame that lets it through.
    const u16 stale = awaited & kFrameWorkEvents;
    if (stale != 0) {
        SX_ERROR("Jobs still wait for events 0x%04x of the frame that ended", stale);
        sxr_CheckJob();
    }
    Row(SXR_EVT_WAITED_THIS) = static_cast<u16>(Row(SXR_EVT_WAITED_NEXT) | (awaited & ~kFrameWorkEvents));
    Row(SXR_EVT_WAITED_NEXT) = 0;
    Row(SXR_EVT_RAISED_FRAME) = 0;
}

extern "C" u8 sxr_FrameBoundary(void)
{
    CriticalSection cs;
    if ((Row(SXR_EVT_WAITED_THIS) & kFrameWorkEvents) != 0) { return FALSE; }
    if (Row(SXR_EVT_WAITED_NEXT) == 0) { Deliver(SXR_FRAME_DONE_EVT); }
    // A job waiting for the end of the next frame keeps waiting.
    const bool endWaitedNow = (Row(SXR_EVT_WAITED_NEXT) & Bit(SXR_FRAME_END_EVT)) == 0;
    if (sxr_Job.SkipFrameEndEvt == 0 && endWaitedNow) { Deliver(SXR_FRAME_END_EVT); }
    sxr_Job.SkipFrameEndEvt = 0;
    return TRUE;
}

extern "C" void sxr_SkipFrameEndEvt(void) { sxr_Job.SkipFrameEndEvt = 1; }

// Nothing holds this frame open and no job has asked for anything of the next one: the frames
// from here on are free unless a frame wait ends in them.
extern "C" u8 sxr_NextFrameClear(void)
{
    CriticalSection cs;
    return (Row(SXR_EVT_WAITED_THIS) & kFrameWorkEvents) == 0 && Row(SXR_EVT_WAITED_NEXT) == 0 ? TRUE : FALSE;
}
