// The alarm service's events, for the tasks that receive them: the RTC alarm (56) in
// "BAL_SysTask", the removal round's timer in "BAL_DevMonitorTask".
#pragma once

#include "cos.h"
#include "tm.h"

extern "C" {
void tm_AlramProc(COS_EVENT* pEv);
BOOL DM_AlarmDisposeInEvt(UINT8 nCause, COS_EVENT* pEvent);
void DM_AlmRegTimerServ(void);
}
