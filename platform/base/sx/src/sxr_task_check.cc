// Task traces for diagnosis: names, priorities, states and stack use.
#include "sx_kernel.h"
#include "sxr_sched.h"

using sx::Task;

// A task that was never started shows 0 of 0 bytes, as the stack measure returns 0 for a null
// stack.
extern "C" void sxr_ChkTask(u8 TkNb)
{
    sxr_CheckTaskId(TkNb);
    const sxr_TaskCtx_t& task = Task(TkNb);
    // A free context has no descriptor to take the name and priority from.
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
        // StackTop is null until the first start; a stopped task keeps it, so its stack can still
        // match until the task is freed.
        if (task.State == SXR_FREE_TSK || task.StackTop == nullptr) { continue; }
        const u32 base = AddressWord(task.StackTop);
        // The first test keeps the unsigned subtraction from wrapping. With base 0x1000 and 0x400
        // bytes, 0x13FF matches and 0x1400 does not.
        if (Sp >= base && Sp - base < task.StackBytes) {
            sxr_ChkTask(id);
            return TRUE;
        }
    }
    return FALSE;
}

extern "C" u32 sxr_GetTkPcInStack(HAL_CPU_CONTEXT_T* Sp)
{
    UINT32 sp = 0;
    UINT32 pc = 0;
    hal_CpuContextSaved(Sp, &sp, &pc);
    return pc;
}

extern "C" void sxs_CheckPendingTk(void)
{
    for (u8 id = 0; id < SXR_NB_MAX_TASK; ++id) {
        const sxr_TaskCtx_t& task = Task(id);
        // Waiting tasks are passed over: what is wanted here is where the ready and running ones
        // resume.
        if ((task.State & (SXR_ACTIVE_TSK | SXR_RUNNING_TSK)) == 0 || task.Sp == nullptr) { continue; }
        sxr_ChkTask(id);
        UINT32 sp = 0;
        UINT32 pc = 0;
        hal_CpuContextSaved(task.Sp, &sp, &pc);
        SX_TRACE("  resumes at 0x%08x, stack 0x%08x", pc, sp);
        sx::TraceStackCode(task.Sp, reinterpret_cast<const u32*>(static_cast<uintptr_t>(sp)));
    }
}
