// The task table: creation from a constant descriptor, start, stop and release, and what the
// running task may ask about itself.
#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_mem_block.h"
#include "sxr_sched.h"

// Holds the task contexts and moves them through their life: sxr_NewTask takes one off the free
// chain and leaves it stopped, sxr_StartTask gives it a processor context and makes it ready,
// sxr_StopTask takes it out of the list its state names, and sxr_FreeTask puts it back on the
// chain. Free contexts are chained through Free, while the ready and suspended lists use Next.
// sxr_TkSdInit must run before the rest.
sxr_Task_t sxr_Task;

namespace {

constexpr u8 kNoIdx = 0xFF;

// Every task's processor context starts here, interrupts enabled.
void TaskEntry(void* arg)
{
    const u8 id = static_cast<u8>(reinterpret_cast<uintptr_t>(arg));
    sx::Task(id).Desc->TaskBody(sx::Task(id).DataCtx);
    // A body that returns ends its task as a stop would.
    sxr_StopTask(id);
}

bool IsStopped(u8 state)
{
    // The suspended bit is masked off, so a task suspended while stopped can still be started or
    // freed.
    return (state & static_cast<u8>(~SXR_SUSPENDED_TSK)) == SXR_STOPPED_TSK;
}

sxr_TaskCtx_t FreeContext(u8 nextFree)
{
    return sxr_TaskCtx_t{.Sp = nullptr, .Pc = nullptr, .StackTop = nullptr, .Desc = nullptr,
                         .DataCtx = nullptr, .State = SXR_FREE_TSK, .Id = kNoIdx, .Next = kNoIdx,
                         .Free = nextFree, .StackMem = nullptr, .StackBytes = 0, .IrqDepth = 0};
}

}  // namespace

using sx::Task;

extern "C" void sxr_TkSdInit(void)
{
    CriticalSection cs;
    for (u8 id = 0; id < SXR_NB_MAX_TASK; ++id) {
        Task(id) = FreeContext(id + 1 == SXR_NB_MAX_TASK ? kNoIdx : static_cast<u8>(id + 1));
    }
    sxr_Task.IdxFree = 0;
    sxr_Task.Load = 0;
    sxr_Task.Active = sx::kNoTask;
    sxr_Task.Idle = sx::kNoTask;
    sxr_Task.Suspended = sx::kNoTask;
    sxr_Task.ScheduleDisable = 1;   // released by sxr_StartScheduling
    sxr_Task.IdleReq = 0;
    sx::g_irqDepth = 0;
    sx::InstallIrqEntry();
}

extern "C" u8 sxr_NewTask(const sxr_TaskDesc_t* Desc)
{
    const u32 caller = SX_CALLER();
    CriticalSection cs;
    const u8 id = sxr_Task.IdxFree;
    if (id == kNoIdx) { SX_FATAL("No task context left for %s", Desc->Name); }
    void* stack = sx::HeapAlloc(u32{Desc->StackSize} * 4, 0, caller);
    if (stack == nullptr) { SX_FATAL("No stack memory for task %s", Desc->Name); }
    // Read before FreeContext below overwrites the link.
    sxr_Task.IdxFree = Task(id).Free;
    sxr_TaskCtx_t& task = Task(id);
    task = FreeContext(kNoIdx);
    task.Pc = Desc->TaskBody;
    task.Desc = Desc;
    task.State = SXR_STOPPED_TSK;
    task.Id = id;
    task.StackMem = stack;
    // A higher number is less urgent, so the least urgent task created becomes the idle task. The
    // test is strict: with priorities 10, 200 and 200 in that order, the second task stays idle.
    if (sxr_Task.Idle == sx::kNoTask || Desc->Priority > sx::PriorityOf(sxr_Task.Idle)) { sxr_Task.Idle = id; }
    ++sxr_Task.Load;
    return id;
}

extern "C" void sxr_StartTask(u8 Id, void* DataCtx)
{
    sxr_CheckTaskId(Id);
    CriticalSection cs;
    sxr_TaskCtx_t& task = Task(Id);
    if (!IsStopped(task.State)) { SX_FATAL("Start of task %u, which is not stopped (state %u)", Id, task.State); }
    // The context of an earlier run is still there, because sxr_StopTask leaves it: a task that
    // stops itself is running on it.
    if (task.Sp != nullptr) { hal_CpuContextDelete(task.Sp); }
    task.Sp = hal_CpuContextCreate(TaskEntry, reinterpret_cast<void*>(uintptr_t{Id}),
                                   u32{task.Desc->StackSize} * 4);
    // Comes after the create, since the stack's base and size are read from the new context.
    sx::PrepareStack(task);
    task.Pc = task.Desc->TaskBody;
    task.DataCtx = DataCtx;
    task.IrqDepth = 0;
    task.State &= SXR_SUSPENDED_TSK;   // a task suspended while stopped starts suspended
    // May switch to the new task before returning, when it is more urgent than the running one and
    // the scheduling lock is free.
    sxr_WakeUpTask(Id);
}

extern "C" void sxr_StopTask(u8 Id)
{
    sxr_CheckTaskId(Id);
    CriticalSection cs;
    sxr_TaskCtx_t& task = Task(Id);
    const u8 state = task.State;
    const bool running = (state & SXR_RUNNING_TSK) != 0;
    if (state == SXR_ACTIVE_TSK) {
        // The head is only stopped this way during start-up, before scheduling.
        if (Id == sxr_Task.Active && sxr_Task.ScheduleDisable != 1) {
            SX_FATAL("Stop of the head task %s while scheduling", task.Desc->Name);
        }
        if (!sx::Unlink(sxr_Task.Active, Id)) { SX_FATAL("Ready task %s not in the ready list", task.Desc->Name); }
    } else if ((state & SXR_WAIT_MSG_TSK) != 0) {
        // Tested as a bit, because a waiting task that gets suspended stays in its wait list and
        // carries both bits.
        if (!sxr_RmvTaskFromSbx(Id)) { SX_FATAL("Waiting task %s not in a wait list", task.Desc->Name); }
    } else if (state == SXR_SUSPENDED_TSK) {
        if (!sx::Unlink(sxr_Task.Suspended, Id)) {
            SX_FATAL("Suspended task %s not in the suspended list", task.Desc->Name);
        }
    } else if (!running) {
        SX_FATAL("Stop of task %u in state %u", Id, state);
    }
    // Runs with interrupts masked and in the caller's context, which is the stopped task's own
    // only when it stops itself.
    if (task.Desc->TaskExit != nullptr) { task.Desc->TaskExit(task.DataCtx); }
    // Drops any suspension as well. With the running bit gone, Requeue leaves the task out of both
    // lists in the switch below.
    task.State = SXR_STOPPED_TSK;
    if (running) { sxr_RunNextTask(); }
}

extern "C" void sxr_FreeTask(u8 Id)
{
    const u32 caller = SX_CALLER();
    sxr_CheckTaskId(Id);
    CriticalSection cs;
    sxr_TaskCtx_t& task = Task(Id);
    if (!IsStopped(task.State)) { SX_FATAL("Free of task %u, which is not stopped (state %u)", Id, task.State); }
    if (task.Sp != nullptr) { hal_CpuContextDelete(task.Sp); }
    sx::HeapFree(&task.StackMem, caller);
    // Pushed on the front of the free chain: with IdxFree 5, freeing task 2 links 2 to 5, and the
    // next sxr_NewTask returns 2.
    task = FreeContext(sxr_Task.IdxFree);
    sxr_Task.IdxFree = Id;
    --sxr_Task.Load;
}

extern "C" void sxr_CheckTaskId(u8 Id)
{
    if (Id >= SXR_NB_MAX_TASK) { SX_FATAL("Bad task number %u", Id); }
}

extern "C" BOOL sxr_SchedulingStarted(void)
{
    const u8 head = sxr_Task.Active;
    // Until sxr_StartScheduling the head is only marked ready, so the running bit tells the two
    // phases apart.
    return head != sx::kNoTask && (Task(head).State & SXR_RUNNING_TSK) != 0;
}

extern "C" u8 sxr_GetCurrentTaskId(void)
{
    return sxr_SchedulingStarted() ? sxr_Task.Active : sx::kNoTask;
}

extern "C" const sxr_TaskDesc_t* sxr_GetCurrentTaskDesc(void)
{
    return sxr_SchedulingStarted() ? Task(sxr_Task.Active).Desc : nullptr;
}

extern "C" const ascii* sxr_GetTaskName(void)
{
    return sxr_SchedulingStarted() ? Task(sxr_Task.Active).Desc->Name : "No Active Task";
}

extern "C" u8 sxr_GetTaskState(u8 Id)
{
    sxr_CheckTaskId(Id);
    return Task(Id).State;
}
