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

#ifdef __cplusplus
}
#endif
