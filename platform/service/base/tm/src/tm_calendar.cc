// The calendar from 2000-01-01: file times, system times and their checks.
#include <array>

#include "tm.h"
#include "tm_internal.h"

namespace {

constexpr UINT32 kSecondsPerDay = 86400;
constexpr std::array<UINT8, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

UINT8 DaysInMonth(UINT16 year, UINT8 month)
{
    // month must be 1 to 12, as it indexes the table; 2 is the one month that depends on the year.
    return month == 2 && TM_IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

UINT16 DaysInYear(UINT16 year) { return TM_IsLeapYear(year) ? 366 : 365; }

// Sets the last error and returns FALSE, so that a check can fail in a single statement.
BOOL Refuse(UINT32 error)
{
    COS_SetLastError(error);
    return FALSE;
}

}  // namespace

extern "C" BOOL TM_IsLeapYear(UINT16 year)
{
    // 2000 is a leap year by the 400 rule, and 2100, also within the supported years, is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

extern "C" UINT8 TM_GetDayOfWeek(UINT16 year, UINT8 month, UINT8 day)
{
    UINT32 y = year, m = month;
    if (m < 3) {   // January and February count as months 13 and 14 of the year before
        m += 12;
        y -= 1;
    }
    // Each term adds the weekday shift of days, months or years, leap days included. For
    // 2000-01-01, taken as month 13 of 1999: 1 + 26 + 8 + 1999 + 499 - 19 + 4 = 2518, and 2518 % 7
    // = 5, Saturday when Monday is 0.
    return static_cast<UINT8>((day + 2 * m + (3 * m + 3) / 5 + y + y / 4 - y / 100 + y / 400) % 7);
}

extern "C" UINT8 TM_GetDayOfWeekEX(TM_FILETIME FileTime)
{
    TM_SYSTEMTIME t;
    (void)TM_FileTimeToSystemTime(FileTime, &t);
    // Computed from the date because uDayOfWeek counts from Sunday, while callers of this function
    // expect Monday as 0.
    return TM_GetDayOfWeek(t.uYear, t.uMonth, t.uDay);
}

extern "C" UINT16 TM_GetDayNoInYear(UINT16 year, UINT8 month, UINT8 day)
{
    UINT16 n = day;
    // Adds the full months before this one: 1 March 2001 is 1 + 31 + 28 = 60. The bound of 12
    // keeps the table index in range for a larger month.
    for (UINT8 m = 1; m < month && m <= 12; ++m) { n = static_cast<UINT16>(n + DaysInMonth(year, m)); }
    return n;
}

extern "C" BOOL TM_FileTimeToSystemTime(TM_FILETIME nFileTime, TM_SYSTEMTIME* pSystemTime)
{
    if (pSystemTime == nullptr) { return Refuse(ERR_TM_NULL_ARGUMENT); }
    // A 32-bit count reaches into 2136, so times after TM_LAST_YEAR are still converted here,
    // though TM_IsValidTime refuses the result.
    UINT32 days = nFileTime / kSecondsPerDay;
    const UINT32 secondOfDay = nFileTime % kSecondsPerDay;
    // 2000-01-01 was a Saturday: 6 in a week counted from Sunday.
    pSystemTime->uDayOfWeek = static_cast<UINT8>((days + 6) % 7);
    UINT16 year = TM_FIRST_YEAR;
    for (; days >= DaysInYear(year); ++year) { days -= DaysInYear(year); }
    UINT8 month = 1;
    // days counts from 0 within the year: day 59 of 2000 less January's 31 leaves 28, below
    // February's 29, so the date is 29 February.
    for (; days >= DaysInMonth(year, month); ++month) { days -= DaysInMonth(year, month); }
    pSystemTime->uYear = year;
    pSystemTime->uMonth = month;
    pSystemTime->uDay = static_cast<UINT8>(days + 1);
    pSystemTime->uHour = static_cast<UINT8>(secondOfDay / 3600);
    pSystemTime->uMinute = static_cast<UINT8>(secondOfDay / 60 % 60);
    pSystemTime->uSecond = static_cast<UINT8>(secondOfDay % 60);
    pSystemTime->uMilliseconds = 0;
    return TRUE;
}

extern "C" BOOL TM_SystemTimeToFileTime(const TM_SYSTEMTIME* pSystemTime, TM_FILETIME* pFileTime)
{
    if (pFileTime == nullptr) { return Refuse(ERR_TM_NULL_ARGUMENT); }
    // This also catches a null pSystemTime and sets the last error; *pFileTime is not written on
    // failure.
    if (!TM_IsValidTime(pSystemTime)) { return FALSE; }
    UINT32 days = 0;
    for (UINT16 y = TM_FIRST_YEAR; y < pSystemTime->uYear; ++y) { days += DaysInYear(y); }
    // The day number starts at 1, and 1 January must add no days. The last second of 2127 still
    // fits in 32 bits.
    days += TM_GetDayNoInYear(pSystemTime->uYear, pSystemTime->uMonth, pSystemTime->uDay) - 1u;
    *pFileTime = days * kSecondsPerDay + pSystemTime->uHour * 3600u + pSystemTime->uMinute * 60u + pSystemTime->uSecond;
    return TRUE;
}

extern "C" BOOL TM_IsValidTime(const TM_SYSTEMTIME* pSysTime)
{
    if (pSysTime == nullptr) { return Refuse(ERR_TM_NULL_ARGUMENT); }
    const TM_SYSTEMTIME& t = *pSysTime;
    // The first field out of range decides the last error. Year and month come before the day
    // because DaysInMonth needs a valid month. The weekday and milliseconds are not checked.
    if (t.uYear < TM_FIRST_YEAR || t.uYear > TM_LAST_YEAR) { return Refuse(ERR_TM_YEAR); }
    if (t.uMonth < 1 || t.uMonth > 12) { return Refuse(ERR_TM_MONTH); }
    if (t.uDay < 1 || t.uDay > DaysInMonth(t.uYear, t.uMonth)) { return Refuse(ERR_TM_DAY); }
    if (t.uHour >= 24) { return Refuse(ERR_TM_HOUR); }
    if (t.uMinute >= 60) { return Refuse(ERR_TM_MINUTE); }
    if (t.uSecond >= 60) { return Refuse(ERR_TM_SECOND); }
    return TRUE;
}
