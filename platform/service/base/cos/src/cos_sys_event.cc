// Events for the system task "BAL_SysTask", whose handle bring-up hands over when it creates it.
#include "cos_internal.h"

namespace {
HANDLE g_sysTask = 0;
}  // namespace

extern "C" void COS_SetSysTask(HANDLE task)
{
    g_sysTask = task;
}

extern "C" BOOL COS_SendSysEvent(COS_EVENT* pEvent, UINT16 nOption)
{
    return COS_SendEvent(g_sysTask, pEvent, COS_WAIT_FOREVER, nOption);
}
