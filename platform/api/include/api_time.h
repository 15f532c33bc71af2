/* The RTC date and time with its zone, local time and time stamps: seconds since
 * 2000-01-01 00:00:00, not since 1970. Zones are in quarters of an hour. */
#ifndef API_TIME_H
#define API_TIME_H

#include "api_types.h"

typedef struct {
    uint16_t year;
    uint8_t month;
    uint8_t dayOfWeek;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t milliseconds;
} TIME_System_t;

typedef struct {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    int8_t timeZone;          /* hours */
    int8_t timeZoneMinutes;
} RTC_Time_t;

/* The SDK's calendar record: tm_year is the full year and tm_mon the month 1-12. The firmware,
 * which has the C library's own struct tm, only passes it on. */
#ifdef SDK_APPLICATION
struct tm {
    int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};
#else
struct tm;
#endif

#ifdef __cplusplus
static_assert(sizeof(TIME_System_t) == 10 && sizeof(RTC_Time_t) == 10);
#endif

#endif
