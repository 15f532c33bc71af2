// What the time service takes from its neighbours.
#pragma once

#include "cs_types.h"
#include "tm.h"

extern "C" {
void COS_SetLastError(UINT32 nErrCode);
// Bring-up's tasks.
HANDLE bal_GetTaskHandle(UINT8 type);
}

namespace tm {
constexpr UINT8 kSysTask = 0;          // "BAL_SysTask"
constexpr UINT8 kDevMonitorTask = 2;   // "BAL_DevMonitorTask"
}

namespace tm {

// The RTC's own week-day numbering: 1 Monday ... 7 Sunday.
inline UINT8 RtcWeekDay(UINT16 year, UINT8 month, UINT8 day)
{
    return static_cast<UINT8>(TM_GetDayOfWeek(year, month, day) + 1);
}

// The service's buffer: its parameters, the alarms and those to be removed from the NV record.
struct Buffer {
    TM_PARAMETERS params;
    TIM_ALARM_EX alarms[TM_ALARM_SLOTS + 1];   // slot 0 unused
    UINT16 toRemove;
    bool loaded;
};
extern Buffer g_tm;

// Loads the alarms and settings from the NV record when that was not done yet.
void LoadFromNv();

}  // namespace tm
