// The application's main task, which the SDK names.
#include "cos_internal.h"

HANDLE g_hCosMmiTask;

extern "C" HANDLE COS_GetDefaultMmiTaskHandle(UINT16)
{
    COS_Assert(g_hCosMmiTask != 0, "MMITask can not be NULL");
    return g_hCosMmiTask;
}
