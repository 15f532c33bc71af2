// Doubles of the time service's neighbours for its clock and alarm tests: an RTC that holds a
// settable time and the alarm programmed on it, the OS layer's timers and events, the alarm
// delivery, and the storage under the NV record (no file: the record starts from defaults).
#pragma once

#include <vector>

#include "cos.h"
#include "hal_rtc.h"

namespace tm_test {

struct World {
    HAL_TIM_RTC_TIME_T rtc{};
    bool rtcValid = true;
    std::vector<HAL_TIM_RTC_TIME_T> rtcWrites;
    HAL_TIM_RTC_TIME_T alarm{};
    bool alarmEnabled = false;
    bool notProgrammed = false;
    std::vector<COS_EVENT> delivered;   // alarm events handed to the application
    std::vector<UINT32> timers;         // elapse of each COS_SetTimerEX
};
extern World g;

void Reset();
// The RTC at a date and time (weekday left as the RTC would count it: 1 Monday ... 7 Sunday).
void SetRtc(UINT16 year, UINT8 month, UINT8 day, UINT8 hour, UINT8 minute, UINT8 second);

}  // namespace tm_test
