// The real-time clock: an always-on calendar counting seconds from the 32 kHz clock, with one
// alarm. Loads cross into the 32 kHz domain: a command bit reads as set until it has been taken.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_RTC_T {
    Reg32 reserved00;     // 0x00
    Reg32 cmd;            // 0x04 w: RTC_CMD_*; r: the load and alarm commands still pending
    Reg32 status;         // 0x08 r: RTC_STATUS_*
    Reg32 loadTime;       // 0x0C time to load (RTC_TIME word)
    Reg32 loadDate;       // 0x10 date to load (RTC_DATE word)
    Reg32 curTime;        // 0x14 r: current time
    Reg32 curDate;        // 0x18 r: current date
    Reg32 alarmTime;      // 0x1C alarm time to load
    Reg32 alarmDate;      // 0x20 alarm date to load
};
static_assert(offsetof(HWP_RTC_T, cmd) == 0x04);
static_assert(offsetof(HWP_RTC_T, alarmDate) == 0x20);

#define hwp_rtc HX_BLOCK(HWP_RTC_T, REG_RTC_BASE)

constexpr uint32_t RTC_CMD_LOAD_TIME      = 1u << 0;
constexpr uint32_t RTC_CMD_LOAD_ALARM     = 1u << 4;
constexpr uint32_t RTC_CMD_ALARM_ENABLE   = 1u << 5;
constexpr uint32_t RTC_CMD_ALARM_BUSY     = 0x70u;      // bits 4-6: an alarm command pending
constexpr uint32_t RTC_CMD_CLR_ALARM      = 0x100u;
constexpr uint32_t RTC_CMD_CLR_PERIODIC   = 0x200u;
constexpr uint32_t RTC_CMD_PERIODIC_ON    = 0x10000u;   // the periodic cause comes each second
constexpr uint32_t RTC_CMD_PERIODIC_OFF   = 0x20000u;

constexpr uint32_t RTC_STATUS_PERIODIC    = 1u << 0;
constexpr uint32_t RTC_STATUS_ALARM       = 1u << 1;
constexpr uint32_t RTC_STATUS_WAKEUP_DONE = 1u << 8;    // the power-on hold is taken
constexpr uint32_t RTC_STATUS_NOT_PROG    = 1u << 31;

// Time word: seconds in bits 0-5, minutes 8-13, hours 16-20.
// Date word: day in bits 0-4, month 8-11, year since 2000 in 16-22, week day in 24-26.
constexpr uint32_t RtcTimeWord(uint32_t hour, uint32_t min, uint32_t sec)
{
    return (sec & 0x3Fu) | (min & 0x3Fu) << 8 | (hour & 0x1Fu) << 16;
}
constexpr uint32_t RtcDateWord(uint32_t year, uint32_t month, uint32_t day, uint32_t wDay)
{
    return (day & 0x1Fu) | (month & 0xFu) << 8 | (year & 0x7Fu) << 16 | (wDay & 7u) << 24;
}
static_assert(RtcTimeWord(23, 59, 58) == 0x173B3Au && RtcDateWord(24, 2, 29, 4) == 0x0418021Du);
