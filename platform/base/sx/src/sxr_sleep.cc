// Sleeping: a function timer on the tick base resumes the task, which suspends itself.
#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_sched.h"
#include "sxr_tim.h"

namespace {
void WakeSleeper(void* id)
{
    sxr_ResumeTask(static_cast<u8>(reinterpret_cast<uintptr_t>(id)));
}
}

extern "C" void sxr_Sleep(u32 Period)
{
    if (Period == 0) { return; }
    sx::CheckBlockingCall("sxr_Sleep");
    CriticalSection cs;   // the timer cannot expire before the task is suspended
    if (sxr_Task.ScheduleDisable != 0) { SX_FATAL("sxr_Sleep with the scheduling lock held"); }
    const u8 self = sxr_Task.Active;
    _sxr_StartFunctionTimer(Period, WakeSleeper, reinterpret_cast<void*>(uintptr_t{self}), 0, SXR_REGULAR_TIMER);
    sxr_SuspendTask(self);
}
