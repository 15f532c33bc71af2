// The real-time clock driver: the calendar (seconds to year, and the week day) and one alarm.
// The clock keeps running across resets and while the module is off; its alarm switches the
// module on.
#pragma once

#include "cs_types.h"
#include "hal_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    UINT8 sec;       // 0-59
    UINT8 min;       // 0-59
    UINT8 hour;      // 0-23
    UINT8 day;       // 1-31, within the month
    UINT8 month;     // 1-12
    UINT8 year;      // years since 2000, 0-127
    UINT8 wDay;      // week day, 0-7 as the caller counts them
} HAL_TIM_RTC_TIME_T;

typedef void (*HAL_TIM_RTC_IRQ_HANDLER_T)(void);

// HAL_ERR_BAD_PARAMETER for NULL or a field out of range (nothing is loaded);
// HAL_ERR_RESOURCE_BUSY while a load is pending. Returns once the clock runs the new time;
// HAL_ERR_RESOURCE_TIMEOUT when the clock has not taken the load within 8 ticks.
HAL_ERR_T hal_TimRtcSetTime(const HAL_TIM_RTC_TIME_T* rtcTime);
// HAL_ERR_TIM_RTC_NOT_VALID until the clock has been set; HAL_ERR_BAD_PARAMETER for NULL. The
// first read since start may wait for the clock's first tick, up to 1.2 s of up time.
HAL_ERR_T hal_TimRtcGetTime(HAL_TIM_RTC_TIME_T* rtcTime);
BOOL hal_TimRtcNotProgrammed(void);
// Turns the once-a-second interrupt on or off.
void hal_TimRtcIrqSetMask(BOOL enable);
// As hal_TimRtcSetTime, for the alarm's date and time.
HAL_ERR_T hal_TimRtcSetAlarm(const HAL_TIM_RTC_TIME_T* alarmTime);
void hal_TimRtcAlarmEnable(void);
// Handlers called in interrupt context: the alarm's, and the once-a-second one's.
void hal_TimRtcAlarmIrqSetHandler(HAL_TIM_RTC_IRQ_HANDLER_T handler);
void hal_TimRtcIrqSetHandler(HAL_TIM_RTC_IRQ_HANDLER_T handler);
void hal_TimRtcIrqHandler(UINT8 interruptId);

#ifdef __cplusplus
}
#endif
