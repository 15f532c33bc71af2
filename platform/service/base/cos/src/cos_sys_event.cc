// Events for the system task "BAL_SysTask", whose handle the bring-up keeps.
#include "cos_internal.h"

extern "C" HANDLE g_BalTasks[4];

extern "C" BOOL COS_SendSysEvent(COS_EVENT* pEvent, UINT16 nOption)
{
    return COS_SendEvent(g_BalTasks[0], pEvent, COS_WAIT_FOREVER, nOption);
}
