// The idle task: the work nobody else waits for, and the processor's halt when none is left.
#include "hal_critical_section.h"
#include "hal_host_trace.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "sxs_idle.h"
#include "sxs_spy.h"
#include "sxs_task.h"
#include "sys_irq.h"

namespace {

void (*g_idleSleep)(void) = nullptr;

bool FeedWatchdog()
{
    return !watchdogDoNotFeedInIdle;
}

}  // namespace

extern "C" void sxs_RegisterIdleSleep(void (*sleep)(void)) { g_idleSleep = sleep; }

extern "C" void sxs_FreeUsrInitTasks(void)
{
    for (u8& id : sxs_usrInitTaskId) {
        if (id != SXS_NO_TASK_ID && (sxr_GetTaskState(id) & ~SXR_SUSPENDED_TSK) == SXR_STOPPED_TSK) {
            sxr_FreeTask(id);
            id = SXS_NO_TASK_ID;
        }
    }
}

extern "C" void sxs_TaskIdle(void*)
{
    for (;;) {
        sxs_FreeUsrInitTasks();
        sxs_FsIdleHook();
        const BOOL hostPending = hal_HstTraceIdleCheck();
        const BOOL halPending = hal_SysProcessIdle();
        if (FeedWatchdog()) { (void)hal_TimWatchDogKeepAlive(); }
        sxs_SpyData();
        if (!hostPending && !halPending && g_idleSleep != nullptr) {
            g_idleSleep();
        } else if (!hostPending && !halPending) {
            // Halts until the next interrupt, or until the host sends on the debug UART, whose
            // line no handler serves: a PC tool must reach a sleeping module.
            CriticalSection cs;
            hwp_sysIrq->wakeupMask = hwp_sysIrq->maskSet | (1u << SYS_IRQ_LINE_DEBUG_UART);
            hwp_sysIrq->cpuSleep = 1;
        }
        sxs_DebugIdleHook();
    }
}
