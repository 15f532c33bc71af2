// Task traces for diagnosis: names, priorities, states and stack use.
#include "sx_kernel.h"
#include "sxr_sched.h"

using sx::Task;

extern "C" void sxr_ChkTask(u8 TkNb)
{
    sxr_CheckTaskId(TkNb);
    const sxr_TaskCtx_t& task = Task(TkNb);
    if (task.State == SXR_FREE_TSK) { return; }
    // A trace record carries six arguments at most.
    SX_TRACE("Task %u %s: priority %u, state %u, stack %u of %u bytes used", TkNb, task.Desc->Name,
             task.Desc->Priority, task.State, sxr_GetStackMaxUsage(TkNb), task.StackBytes);
}

extern "C" void sxr_CheckTask(void)
{
    SX_TRACE("%u tasks, running %u, idle %u, lock %u", sxr_Task.Load, sxr_Task.Active, sxr_Task.Idle,
             sxr_Task.ScheduleDisable);
    for (u8 id = 0; id < SXR_NB_MAX_TASK; ++id) { sxr_ChkTask(id); }
}

extern "C" BOOL sxs_CheckStkTk(u32 Sp)
{
    for (u8 id = 0; id < SXR_NB_MAX_TASK; ++id) {
        const sxr_TaskCtx_t& task = Task(id);
        if (task.State == SXR_FREE_TSK || task.StackTop == nullptr) { continue; }
        const u32 base = AddressWord(task.StackTop);
        if (Sp >= base && Sp - base < task.StackBytes) {
            sxr_ChkTask(id);
            return TRUE;
        }
    }
    return FALSE;
}

extern "C" void sxs_CheckPendingTk(void)
{
    for (u8 id = 0; id < SXR_NB_MAX_TASK; ++id) {
        if ((Task(id).State & (SXR_ACTIVE_TSK | SXR_RUNNING_TSK)) != 0) { sxr_ChkTask(id); }
    }
}
