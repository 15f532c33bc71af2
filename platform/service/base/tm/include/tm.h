// The time service: calendar time in the real-time clock, file times (seconds since
// 2000-01-01 00:00:00), date and time texts, the time zone and format settings, and up to 15
// alarms kept in the framework's NV record and programmed on the clock.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UINT32 TM_FILETIME;   // seconds since 2000-01-01 00:00:00

typedef struct {
    UINT16 uYear;
    UINT8 uMonth;       // 1-12
    UINT8 uDayOfWeek;   // 0 Sunday ... 6 Saturday
    UINT8 uDay;
    UINT8 uHour;
    UINT8 uMinute;
    UINT8 uSecond;
    UINT16 uMilliseconds;   // always 0
} TM_SYSTEMTIME;

typedef struct {
    UINT32 iBase;
    UINT16 iFormat;
    INT8 iZone;      // quarters of an hour
    UINT32 iRtcBase;
} TM_PARAMETERS;

// Last errors the checks set.
enum : UINT32 {
    ERR_TM_NULL_ARGUMENT = 5,
    ERR_TM_NO_ALARM = 9,
    ERR_TM_YEAR = 14,
    ERR_TM_MONTH = 15,
    ERR_TM_DAY = 16,
    ERR_TM_HOUR = 17,
    ERR_TM_MINUTE = 19,
    ERR_TM_SECOND = 20,
    ERR_TM_FORMAT = 21,
};

enum : UINT16 {
    TM_FIRST_YEAR = 2000,
    TM_LAST_YEAR = 2127,
    TM_DEFAULT_FORMAT_EX = 0x24A,   // what TM_FormatDateTimeEx parses with
};

// Calendar.
BOOL TM_IsLeapYear(UINT16 year);
// 0 Monday ... 6 Sunday.
UINT8 TM_GetDayOfWeek(UINT16 year, UINT8 month, UINT8 day);
UINT8 TM_GetDayOfWeekEX(TM_FILETIME FileTime);
// 1 for 1 January.
UINT16 TM_GetDayNoInYear(UINT16 year, UINT8 month, UINT8 day);
BOOL TM_FileTimeToSystemTime(TM_FILETIME nFileTime, TM_SYSTEMTIME* pSystemTime);
BOOL TM_SystemTimeToFileTime(const TM_SYSTEMTIME* pSystemTime, TM_FILETIME* pFileTime);
BOOL TM_IsValidTime(const TM_SYSTEMTIME* pSysTime);

// Formats and texts.
BOOL TM_IsValidFormat(UINT16 uFormat);
BOOL TM_FormatDateTime(TM_FILETIME* pFileTime, UINT16 uFormat, UINT32 nResFormatID, const UINT8* pDateString,
                       UINT8 uDateStringSize, const UINT8* pTimeString, UINT8 uTimeStringSize);
BOOL TM_FormatDateTimeEx(TM_FILETIME* pFileTime, const UINT8* pString);

// Clock and settings.
BOOL TM_GetSystemTime(TM_SYSTEMTIME* pSystemTime);
BOOL TM_GetSystemFileTime(TM_FILETIME* pFileTime);
UINT32 TM_GetTime(void);   // 0 on failure
BOOL TM_SetSystemTime(const TM_SYSTEMTIME* pSystemTime);
INT8 TM_GetTimeZone(void);
BOOL TM_SetTimeZone(INT8 TimeZone);
BOOL TIM_GetTimePara(TM_PARAMETERS* pPara);
BOOL TIM_SetTimePara(const TM_PARAMETERS* pPara);
UINT32 csw_TMGetTick(void);
BOOL TM_PowerOff(void);
UINT32 TM_PowerOnPatch(void);

// Alarms: slots 1 to 15, each kept in the NV record at the same index.
enum : UINT8 {
    TM_ALARM_SLOTS = 15,
    TM_ALARM_ONE_SHOT = 1,
    TM_ALARM_EVERY_DAY = 0,
    TM_ALARM_EVERY_DAY_ALT = 254,
};
enum : UINT16 {
    TM_ALARM_TIMER_ID = 1054,
    TM_ALARM_POWER_OFF_INDEX = 17,   // an alarm of this index switches the module off
};

typedef struct {
    UINT8 pText[32];
    UINT32 nFileTime;    // the next occurrence; 0: the slot is free
    UINT16 nIndex;
    UINT16 nType;
    UINT8 nTextLength;
    UINT8 nRecurrent;    // 1 one-shot; 0 or 254 every day; else bit n for weekday n (Monday 1 ... Sunday 7)
    UINT8 padding[2];
} TIM_ALARM_EX;

typedef struct {
    UINT32 nFileTime;
    UINT8* pText;
    UINT8 nTextLength;
    UINT8 nRecurrent;
    UINT16 nIndex;
    UINT16 nType;
} TM_ALARM;

typedef struct {
    UINT16 validIdxBit;   // bit i: slot i is set
    UINT8 alarmNum;
    UINT8 minAlarmIndx;   // the slot due first
    UINT16 totalTxtlen;
} TIM_MAIN_ALARM_INFO;

BOOL TIM_GetGloAlarmInfo(UINT8 index, TIM_ALARM_EX* pAlarmEX);
BOOL TIM_SetGloAlarmInfo(UINT8 alarmNum, const TIM_ALARM_EX* pAlarmEX);
BOOL TIM_ReadAlarmSet(UINT8 index);
BOOL TIM_WriteAlarmSet(UINT8 index);
BOOL TIM_GetAllAlmIdxAndNmm(TIM_MAIN_ALARM_INFO* pAlarmMainInfo);
UINT8 TIM_GetValidIdx(UINT16 map);   // 0 when no slot is set
// Days from weekday `today` to the next chosen weekday (both Monday 1 ... Sunday 7), today
// counting only when `todayAllowed`; 0xFF when none is chosen.
UINT8 TIM_CheckAlarmOfWeek(UINT8 recurrent, UINT8 today, BOOL todayAllowed);
BOOL TIM_UpdateAlarmTime(TIM_ALARM_EX* pAlarmEX, TM_FILETIME NowTime, UINT8 TodayDay);
BOOL TIM_ResetAlarmTime(void);
BOOL TIM_SetFutureAlmRTC(void);
BOOL TIM_KillFlashAlarm(UINT8 nIndex);
BOOL TIM_DelOverdueAlarm(void);
BOOL TIM_GetEqualTimeAlmIdx(UINT16* pAlarmIndex);
BOOL TIM_EXInfoToAlarm(TM_ALARM* pAlarm, const TIM_ALARM_EX* pAlarmEX);
BOOL TM_PowerOn(void);

#ifdef __cplusplus
}
static_assert(sizeof(TIM_ALARM_EX) == 44, "the NV record's alarm slot");
#endif
