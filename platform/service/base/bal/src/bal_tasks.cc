// The three system-service tasks: "BAL_SysTask" (alarms, key repeat, device notifications),
// "BAL_DevMonitorTask" (power-on check, battery, audio and tone requests, buzzer melodies, DTMF
// steps, the trace-to-file pump) and "BAL_BackgroundTask" (an event loop with nothing of its own to do).
#include <initializer_list>

#include "bal_internal.h"
#include "cfw_events.h"
#include "dm.h"
#include "dm_audio.h"
#include "dm_buzzer.h"
#include "dtmf.h"
#include "pm.h"
#include "tm_events.h"

namespace {

constexpr UINT32 kDeviceNotifications = 16;
constexpr UINT32 kEvent62 = 62;
constexpr UINT32 kEvent41 = 41;

HANDLE TaskAt(UINT8 index) { return g_BalTasks[index]; }

// A device event for its handler, or else as event `forMain` with `param1` for the main task.
void Deliver(UINT32 handler, COS_EVENT& ev, UINT32 forMain, UINT32 param1)
{
    COS_EVENT main{.nEventId = forMain, .nParam1 = param1, .nParam2 = 0, .nParam3 = 0};
    (void)bal::ToHandlerOrMainTask(handler, &ev, &main);
}

void SysTask(void*)
{
    COS_EVENT ev{};
    for (;;) {
        if (!COS_WaitEvent(TaskAt(0), &ev, COS_WAIT_FOREVER)) { continue; }
        switch (ev.nEventId) {
        case EV_TIM_ALRAM_IND:
            tm_AlramProc(&ev);
            break;
        case EV_DM_EXTI_IND:
            (void)bal::ToHandlerOrMainTask(BAL_DEV_HANDLER_EXTI, &ev, &ev);
            break;
        case EV_TIMER: {
            // The key-repeat timer: the last key again, as a press. It goes the keys' way, so a
            // flooded main task loses the repeat rather than holding this task.
            COS_EVENT press{.nEventId = EV_KEY_PRESS, .nParam1 = DM_GetStdKey(DM_GetLastKeyCode()), .nParam2 = 0,
                            .nParam3 = 0};
            (void)DM_SendKeyMessage(&press);
            break;
        }
        case BAL_SYS_EV_DEVICE_NOTIFY:
            if (ev.nParam1 < kDeviceNotifications) {
                COS_EVENT copy = ev;
                Deliver(ev.nParam1, copy, EV_DM_GPIO_IND, ev.nParam1);
            }
            break;
        case BAL_SYS_EV_RECORD_END:
            Deliver(BAL_DEV_HANDLER_RECORD, ev, EV_DM_RECORD_END_IND, 0);
            break;
        case BAL_SYS_EV_62:
            Deliver(BAL_DEV_HANDLER_EV62, ev, kEvent62, 0);
            break;
        case BAL_SYS_EV_41:
            Deliver(BAL_DEV_HANDLER_EV41, ev, kEvent41, 0);
            break;
        default:
            break;
        }
    }
}

void DevMonitorTask(void*)
{
    (void)DM_Init();
    DM_PowerOnCheck();
    (void)pm_BatteryInit();
    (void)TM_PowerOn();
    COS_EVENT ev{};
    for (;;) {
        if (!COS_WaitEvent(TaskAt(2), &ev, COS_WAIT_FOREVER)) { continue; }
        if (ev.nEventId == EV_TIMER && ev.nParam1 == TM_ALARM_TIMER_ID) {
            tm_AlramProc(&ev);
            continue;
        }
        if (ev.nEventId == PM_EV_LOW_POWER || (ev.nEventId == EV_TIMER && ev.nParam1 == PM_BATTERY_TIMER_ID)) {
            pm_BatteryMonitorProc(&ev);
            continue;
        }
        if (ev.nEventId == EV_TIMER && ev.nParam1 == BAL_FS_TRACE_TIMER_ID) {
            bal_fsTraceProcess();
            continue;
        }
        if (ev.nEventId == DTMF_EV_PROCESS) {
            (void)DTMF_Detect_Process();
            continue;
        }
        if (DM_AudioEventProc(&ev)) { continue; }
        if (DM_BuzzerEventProc(&ev)) { continue; }
        sxs_fprintf(bal::kTrace, "BAL_DevMonitorTask: event 0x%x has no handler in this build", ev.nEventId);
    }
}

void BackgroundTask(void*)
{
    COS_EVENT ev{};
    for (;;) { (void)COS_WaitEvent(TaskAt(3), &ev, COS_WAIT_FOREVER); }
}

HANDLE Start(void (*body)(void*), UINT8 priority, const char* name)
{
    const HANDLE h = COS_CreateTask(body, nullptr, nullptr, BAL_TASK_STACK_WORDS, priority, COS_CREATE_SUSPENDED, 0, name);
    COS_Assert(h != 0, "BAL: no handle for %s", name);
    return h;
}

}  // namespace

// Created first and started together, so that each finds the others' handles.
void bal::StartSystemTasks()
{
    g_BalTasks[0] = Start(SysTask, BAL_SYS_TASK_PRIORITY, "BAL_SysTask");
    COS_SetSysTask(g_BalTasks[0]);
    g_BalTasks[1] = 0;
    g_BalTasks[2] = Start(DevMonitorTask, BAL_DEV_MONITOR_TASK_PRIORITY, "BAL_DevMonitorTask");
    g_BalTasks[3] = Start(BackgroundTask, BAL_BACKGROUND_TASK_PRIORITY, "BAL_BackgroundTask");
    for (HANDLE h : {g_BalTasks[0], g_BalTasks[2], g_BalTasks[3]}) {
        COS_StartTask(reinterpret_cast<TASK_HANDLE*>(static_cast<uintptr_t>(h)), nullptr);
    }
}
