// The ready list and the switch. The ready list starts at sxr_Task.Active, the running task,
// and is ordered by priority; a task is put behind every more urgent one but in front of those
// of its own priority, so among equals the one made ready last runs first. Every change is
// made with interrupts masked; the switch itself happens with them masked too, and each task
// resumes with its own interrupt state.
#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_jbsd.h"
#include "sxr_sched.h"

namespace sx {
namespace {

bool IsSuspended(u8 state)
{
    return (state & SXR_SUSPENDED_TSK) != 0 && (state & SXR_STOPPED_TSK) == 0;
}

void InsertAfterHead(u8 id)
{
    u8 before = sxr_Task.Active;
    u8 after = Task(before).Next;
    while (after != kNoTask && PriorityOf(after) < PriorityOf(id)) {
        before = after;
        after = Task(after).Next;
    }
    Task(id).Next = after;
    Task(before).Next = id;
}

void PushSuspended(u8 id)
{
    Task(id).Next = sxr_Task.Suspended;
    sxr_Task.Suspended = id;
}

// The task being left goes where its state says: suspended list, back into the ready list
// (preempted), or nowhere (waiting or stopped).
void Requeue(u8 id)
{
    sxr_TaskCtx_t& task = Task(id);
    if (IsSuspended(task.State)) {
        task.State &= static_cast<u8>(~SXR_RUNNING_TSK);
        PushSuspended(id);
    } else if ((task.State & SXR_RUNNING_TSK) != 0) {
        task.State = SXR_ACTIVE_TSK;
        InsertAfterHead(id);
    } else {
        task.Next = kNoTask;
    }
}

// Hands the processor from `leaving` to `next`, which is already the running head.
void SwitchContext(u8 leaving, u8 next)
{
    Task(leaving).IrqDepth = g_irqDepth;
    g_irqDepth = Task(next).IrqDepth;
    hal_CpuContextSwitch(Task(next).Sp);
}

bool RunningHeadShouldYield()
{
    const u8 head = sxr_Task.Active;
    const u8 next = Task(head).Next;
    if ((Task(head).State & SXR_RUNNING_TSK) == 0) { return false; }
    return (Task(head).State & SXR_SUSPENDED_TSK) != 0 || (next != kNoTask && PriorityOf(next) < PriorityOf(head));
}

}  // namespace

bool Unlink(u8& head, u8 id)
{
    for (u8* link = &head; *link != kNoTask; link = &Task(*link).Next) {
        if (*link == id) {
            *link = Task(id).Next;
            Task(id).Next = kNoTask;
            return true;
        }
    }
    return false;
}

void CheckBlockingCall(const char* what)
{
    if (sxr_GetActiveJob() != SXR_NO_JOB) { SX_FATAL("%s called from a job", what); }
    if (InIrq()) { SX_FATAL("%s called from an interrupt handler", what); }
    if (!sxr_SchedulingStarted()) { SX_FATAL("%s called before scheduling started", what); }
    if (sxr_Task.Active == sxr_Task.Idle) { SX_FATAL("%s called by the idle task", what); }
}

}  // namespace sx

using namespace sx;

extern "C" void sxr_RunNextTask(void)
{
    CriticalSection cs;
    RunNextTaskLocked();
}

void sx::RunNextTaskLocked()
{
    if (sxr_Task.ScheduleDisable != 0) { SX_FATAL("Task switch with the scheduling lock held"); }
    const u8 leaving = sxr_Task.Active;
    const u8 next = Task(leaving).Next;
    if (next == kNoTask) { SX_FATAL("No task ready to run"); }
    CheckStackGuard(leaving);
    sxr_Task.Active = next;
    Requeue(leaving);
    Task(next).State = SXR_RUNNING_TSK;
    SwitchContext(leaving, next);
}

extern "C" void sxr_WakeUpTask(u8 Id)
{
    sxr_CheckTaskId(Id);
    CriticalSection cs;
    WakeUpTaskLocked(Id);
}

void sx::WakeUpTaskLocked(u8 Id)
{
    sxr_TaskCtx_t& task = Task(Id);
    if (IsSuspended(task.State)) {
        task.State &= static_cast<u8>(~(SXR_RUNNING_TSK | SXR_WAIT_MSG_TSK));
        PushSuspended(Id);
        return;
    }
    task.State = SXR_ACTIVE_TSK;
    const u8 head = sxr_Task.Active;
    if (head == kNoTask) {
        task.Next = kNoTask;
        sxr_Task.Active = Id;
        return;
    }
    if (PriorityOf(Id) < PriorityOf(head)) {
        if (sxr_Task.ScheduleDisable == 0) {
            // Preempts inside this call; the task it preempts runs again first among its peers.
            CheckStackGuard(head);
            task.Next = head;
            sxr_Task.Active = Id;
            Task(head).State = SXR_ACTIVE_TSK;
            task.State = SXR_RUNNING_TSK;
            SwitchContext(head, Id);
            return;
        }
        if ((Task(head).State & SXR_RUNNING_TSK) == 0) {
            task.Next = head;
            sxr_Task.Active = Id;
            return;
        }
    }
    InsertAfterHead(Id);
}

extern "C" void sxr_SuspendTask(u8 Id)
{
    sxr_CheckTaskId(Id);
    CriticalSection cs;
    sxr_TaskCtx_t& task = Task(Id);
    if (task.State == SXR_ACTIVE_TSK) {
        if (!Unlink(sxr_Task.Active, Id)) { SX_FATAL("Ready task %s not in the ready list", task.Desc->Name); }
        task.State = SXR_SUSPENDED_TSK;
        PushSuspended(Id);
        return;
    }
    task.State |= SXR_SUSPENDED_TSK;
    // The running task leaves at once, or when the lock is released.
    if (Id == sxr_Task.Active && (task.State & SXR_RUNNING_TSK) != 0 && sxr_Task.ScheduleDisable == 0) {
        sxr_RunNextTask();
    }
}

extern "C" void sxr_ResumeTask(u8 Id)
{
    sxr_CheckTaskId(Id);
    CriticalSection cs;
    sxr_TaskCtx_t& task = Task(Id);
    task.State &= static_cast<u8>(~SXR_SUSPENDED_TSK);
    if (task.State != 0) { return; }   // still waiting, or still running under the lock
    if (!Unlink(sxr_Task.Suspended, Id)) { SX_FATAL("Resumed task %s is not in the suspended list", task.Desc->Name); }
    sxr_WakeUpTask(Id);
}

extern "C" void sxr_EnterScSchedule(void)
{
    CriticalSection cs;
    ++sxr_Task.ScheduleDisable;
}

extern "C" void sxr_ExitScSchedule(void)
{
    CriticalSection cs;
    // A release without a take would wrap the count and stop all scheduling.
    if (sxr_Task.ScheduleDisable == 0) { SX_FATAL("Scheduling lock released more often than taken"); }
    if (--sxr_Task.ScheduleDisable != 0 || sxr_Task.Active == kNoTask) { return; }
    if (sxr_Task.IdleReq != 0) {
        sxr_Task.IdleReq = 0;
        sxr_ScheduleIdle();
    } else if (RunningHeadShouldYield()) {
        sxr_RunNextTask();
    }
}

extern "C" void sxr_ScheduleIdle(void)
{
    CriticalSection cs;
    if (sxr_Task.ScheduleDisable != 0) {
        sxr_Task.IdleReq = 1;
        return;
    }
    sxr_Task.ScheduleDisable = 1;   // released by the low-power path once the idle work is done
    const u8 head = sxr_Task.Active;
    const u8 idle = sxr_Task.Idle;
    if (head == idle) { return; }
    CheckStackGuard(head);
    Unlink(sxr_Task.Active, idle);
    Task(idle).Next = head;
    sxr_Task.Active = idle;
    Task(head).State = SXR_ACTIVE_TSK;
    Task(idle).State = SXR_RUNNING_TSK;
    SwitchContext(head, idle);
}

extern "C" void sxr_StartScheduling(void)
{
    CriticalSection cs;   // the boot context is left for good: never released
    const u8 first = sxr_Task.Active;
    if (first == kNoTask) { SX_FATAL("No task ready to start scheduling"); }
    sxr_Task.ScheduleDisable = 0;
    Task(first).State = SXR_RUNNING_TSK;
    g_irqDepth = Task(first).IrqDepth;
    hal_CpuContextSwitch(Task(first).Sp);
}
