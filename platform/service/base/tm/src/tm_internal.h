// What the time service's files share. The error code goes to the OS layer (cos.h); the alarms
// run in the system-service tasks and reach the application through the device events (bal.h).
#pragma once

#include "bal.h"
#include "cos.h"
#include "cs_types.h"
#include "tm.h"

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

// The clock's next reading is the first since power-on again: remembered, not saved.
void ForgetClockReading();

}  // namespace tm
