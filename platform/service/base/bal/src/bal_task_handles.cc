// The system-service tasks' handles, which the services that post to those tasks read.
#include "bal.h"

// Lookups by priority or by task type read this one table, which bal::StartSystemTasks fills; a
// slot reads 0 until then, and slot 1 is left at 0.
HANDLE g_BalTasks[4];

extern "C" HANDLE BAL_TH(UINT8 prio)
{
    if (prio == BAL_BACKGROUND_TASK_PRIORITY) { return g_BalTasks[3]; }
    // The subtraction is done in int, so a priority below BAL_SYS_TASK_PRIORITY gives a negative
    // index and yields 0 instead of wrapping.
    const int index = prio - BAL_SYS_TASK_PRIORITY;
    return index >= 0 && index < 4 ? g_BalTasks[index] : 0;
}

extern "C" HANDLE bal_GetTaskHandle(UINT8 type)
{
    switch (type) {
    case BAL_TASK_SYS:         return g_BalTasks[0];
    case BAL_TASK_DEV_MONITOR: return g_BalTasks[2];
    case BAL_TASK_MAIN:        return g_hCosMmiTask;
    case BAL_TASK_BACKGROUND:  return g_BalTasks[3];
    default:                   return 0;
    }
}

extern "C" HANDLE CFW_bal_GetTaskHandle(UINT8 type)
{
    return bal_GetTaskHandle(type);
}
