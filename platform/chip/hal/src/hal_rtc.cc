// The real-time clock driver over the RTC block.
#include "hal_rtc.h"

#include "hal_critical_section.h"
#include "hal_neighbours.h"
#include "hal_os_port.h"
#include "hal_timers.h"
#include "hal_wait.h"
#include "rtc.h"
#include "sys_ctrl.h"

namespace {
constexpr UINT32 kFirstTickSleep = 327;        // 20 ms
constexpr UINT32 kFirstTickDeadline = 19660;   // 1.2 s of up time: the clock has ticked by then
constexpr UINT32 kMaxYear = 127;
// A command crosses into the clock's 32768 Hz domain within a couple of its periods (one tick);
// eight ticks is a clock that no longer runs.
constexpr UINT32 kCommandTicks = 8;

HAL_TIM_RTC_IRQ_HANDLER_T g_halRtcAlarmHandler = nullptr;
HAL_TIM_RTC_IRQ_HANDLER_T g_halRtcTickHandler = nullptr;
// Since start, the time registers have been seen to tick or were loaded by us.
bool g_halRtcTimeValid = false;

bool LeapYear(UINT32 year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

UINT32 DaysIn(UINT32 month, UINT32 year)
{
    constexpr UINT8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(2000 + year) ? 29 : kDays[month - 1];
}

// The clock's counters cannot hold anything else: a 13th month or a 31st of April would run on
// into nonsense.
bool Valid(const HAL_TIM_RTC_TIME_T* t)
{
    if (t == nullptr) { return false; }
    if (t->sec > 59 || t->min > 59 || t->hour > 23 || t->year > kMaxYear || t->wDay > 7) { return false; }
    if (t->month < 1 || t->month > 12) { return false; }
    return t->day >= 1 && t->day <= DaysIn(t->month, t->year);
}

UINT32 TimeWord(const HAL_TIM_RTC_TIME_T& t) { return RtcTimeWord(t.hour, t.min, t.sec); }
UINT32 DateWord(const HAL_TIM_RTC_TIME_T& t) { return RtcDateWord(t.year, t.month, t.day, t.wDay); }

void Unpack(UINT32 time, UINT32 date, HAL_TIM_RTC_TIME_T& t)
{
    t.sec = time & 0x3F;
    t.min = (time >> 8) & 0x3F;
    t.hour = (time >> 16) & 0x1F;
    t.day = date & 0x1F;
    t.month = (date >> 8) & 0xF;
    t.year = (date >> 16) & 0x7F;
    t.wDay = (date >> 24) & 0x7;
}
}  // namespace

extern "C" HAL_ERR_T hal_TimRtcSetTime(const HAL_TIM_RTC_TIME_T* rtcTime)
{
    if (!Valid(rtcTime)) { return HAL_ERR_BAD_PARAMETER; }
    if (hwp_rtc->cmd & RTC_CMD_LOAD_TIME) { return HAL_ERR_RESOURCE_BUSY; }
    hwp_rtc->loadTime = TimeWord(*rtcTime);
    hwp_rtc->loadDate = DateWord(*rtcTime);
    hwp_rtc->cmd = RTC_CMD_LOAD_TIME;
    // Until the load has crossed into the clock's domain the registers still count the old
    // time, programmed or not: a read right after would see it.
    const bool loaded = hal_WaitFor("RTC command: time loaded", kCommandTicks, [] {
        return (hwp_rtc->cmd & RTC_CMD_LOAD_TIME) == 0 && (hwp_rtc->status & RTC_STATUS_NOT_PROG) == 0;
    });
    if (!loaded) { return HAL_ERR_RESOURCE_TIMEOUT; }
    g_halRtcTimeValid = true;
    return HAL_ERR_NO;
}

extern "C" HAL_ERR_T hal_TimRtcGetTime(HAL_TIM_RTC_TIME_T* rtcTime)
{
    if (rtcTime == nullptr) { return HAL_ERR_BAD_PARAMETER; }
    if (hal_TimRtcNotProgrammed()) { return HAL_ERR_TIM_RTC_NOT_VALID; }
    UINT32 date = hwp_rtc->curDate;
    UINT32 time = hwp_rtc->curTime;
    if (!g_halRtcTimeValid) {
        // After a start the registers show the time only from the clock's first tick on.
        while (hal_TimGetUpTime() < kFirstTickDeadline && hwp_rtc->curTime == time && hwp_rtc->curDate == date) {
            hal_OsSleep(kFirstTickSleep);
        }
        g_halRtcTimeValid = true;
        date = hwp_rtc->curDate;
        time = hwp_rtc->curTime;
    }
    // Midnight between the two reads: the date and the time may come from different days.
    if (hwp_rtc->curDate != date) {
        date = hwp_rtc->curDate;
        time = hwp_rtc->curTime;
    }
    Unpack(time, date, *rtcTime);
    return HAL_ERR_NO;
}

extern "C" BOOL hal_TimRtcNotProgrammed(void)
{
    return (hwp_rtc->status & RTC_STATUS_NOT_PROG) != 0 ? TRUE : FALSE;
}

extern "C" void hal_TimRtcIrqSetMask(BOOL enable)
{
    hwp_rtc->cmd = enable ? RTC_CMD_PERIODIC_ON : RTC_CMD_PERIODIC_OFF;
}

extern "C" HAL_ERR_T hal_TimRtcSetAlarm(const HAL_TIM_RTC_TIME_T* alarmTime)
{
    if (!Valid(alarmTime)) { return HAL_ERR_BAD_PARAMETER; }
    if (hwp_rtc->cmd & RTC_CMD_LOAD_ALARM) { return HAL_ERR_RESOURCE_BUSY; }
    hwp_rtc->alarmTime = TimeWord(*alarmTime);
    hwp_rtc->alarmDate = DateWord(*alarmTime);
    hwp_rtc->cmd = RTC_CMD_LOAD_ALARM;
    return HAL_ERR_NO;
}

extern "C" void hal_TimRtcAlarmEnable(void)
{
    hal_WaitOrDie("RTC command: alarm not busy", kCommandTicks, [] { return (hwp_rtc->cmd & RTC_CMD_ALARM_BUSY) == 0; });
    hwp_rtc->cmd = RTC_CMD_ALARM_ENABLE;
}

extern "C" void hal_TimRtcAlarmIrqSetHandler(HAL_TIM_RTC_IRQ_HANDLER_T handler)
{
    CriticalSection cs;   // read by hal_TimRtcIrqHandler
    g_halRtcAlarmHandler = handler;
}

extern "C" void hal_TimRtcIrqSetHandler(HAL_TIM_RTC_IRQ_HANDLER_T handler)
{
    CriticalSection cs;
    g_halRtcTickHandler = handler;
}

// An alarm may have switched the module on: the power-on hold keeps it on once the handler has
// run, and the clock confirms the wake-up before its cause is cleared.
extern "C" void hal_TimRtcIrqHandler(UINT8 interruptId)
{
    const UINT32 status = hwp_rtc->status;
    const bool alarm = (status & RTC_STATUS_ALARM) != 0;
    const bool tick = (status & RTC_STATUS_PERIODIC) != 0;
    if (alarm) {
        hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
        hwp_sysCtrl->wakeup = 1;
        hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
        hal_WaitOrDie("RTC status: wake-up done", kCommandTicks,
                      [] { return (hwp_rtc->status & RTC_STATUS_WAKEUP_DONE) != 0; });
    }
    hwp_rtc->cmd = (alarm ? RTC_CMD_CLR_ALARM : 0u) | (tick ? RTC_CMD_CLR_PERIODIC : 0u);
    if (tick && g_halRtcTickHandler != nullptr) { g_halRtcTickHandler(); }
    if (alarm && g_halRtcAlarmHandler != nullptr) { g_halRtcAlarmHandler(); }
}
