// The calendar beside Python's datetime for every day of 2000-2127, the checks with their last
// errors, and the date and time texts.
#include <gtest/gtest.h>

#include <cstring>

#include "tm.h"

namespace {
UINT32 g_lastError = 0;
}
// Stands in for the OS layer's function at link time, so that the tests can read which error a
// check reported.
extern "C" void COS_SetLastError(UINT32 nErrCode) { g_lastError = nErrCode; }

namespace {

// The week day counts from 0 for Sunday to 6 for Saturday, as in TM_SYSTEMTIME; the week-day
// functions count from Monday instead.
struct CalendarCase {
    UINT32 fileTime;
    UINT16 year;
    UINT8 month, day, hour, minute, second, sundayBased;
    UINT16 yearDay;
};
#include "tm_calendar_cases.inc"

// Each row goes from file time to date and back, so an error in either direction shows even when
// the other one is right.
TEST(TmCalendar, EveryDayAgreesWithPython)
{
    for (const CalendarCase& c : kDays) {
        TM_SYSTEMTIME t{};
        ASSERT_TRUE(TM_FileTimeToSystemTime(c.fileTime, &t));
        const bool same = t.uYear == c.year && t.uMonth == c.month && t.uDay == c.day && t.uHour == c.hour &&
                          t.uMinute == c.minute && t.uSecond == c.second && t.uDayOfWeek == c.sundayBased &&
                          t.uMilliseconds == 0;
        // The unary plus prints the octets as numbers; a UINT8 would otherwise be printed as a
        // character.
        ASSERT_TRUE(same) << c.fileTime << " read as " << t.uYear << "-" << +t.uMonth << "-" << +t.uDay;
        TM_FILETIME back = 0;
        ASSERT_TRUE(TM_SystemTimeToFileTime(&t, &back));
        ASSERT_EQ(back, c.fileTime);
        // Turns the Sunday-based day into the Monday-based one: Sunday 0 becomes 6, Monday 1
        // becomes 0.
        ASSERT_EQ(TM_GetDayOfWeek(c.year, c.month, c.day), (c.sundayBased + 6) % 7);   // Monday 0
        ASSERT_EQ(TM_GetDayOfWeekEX(c.fileTime), (c.sundayBased + 6) % 7);
        ASSERT_EQ(TM_GetDayNoInYear(c.year, c.month, c.day), c.yearDay);
    }
    // 128 * 365 is 46720, plus 31 leap days: 32 years divide by 4, but 2100 is not a leap year.
    EXPECT_EQ(std::size(kDays), 46751u);   // 128 years
}

TEST(TmCalendar, ValidTimesAndTheErrorOfEachField)
{
    // The limits of the range lie on both sides: 2000 has a 29 February and 2100 has none, 2127 is
    // the last year, and 1999 and 2128 are refused.
    const struct { TM_SYSTEMTIME t; UINT32 error; } kCases[] = {
        {{2000, 2, 0, 29, 0, 0, 0, 0}, 0},
        {{2127, 12, 0, 31, 23, 59, 59, 0}, 0},
        {{2100, 2, 0, 29, 0, 0, 0, 0}, ERR_TM_DAY},
        {{2128, 1, 0, 1, 0, 0, 0, 0}, ERR_TM_YEAR},
        {{1999, 12, 0, 31, 0, 0, 0, 0}, ERR_TM_YEAR},
        {{2017, 13, 0, 1, 0, 0, 0, 0}, ERR_TM_MONTH},
        {{2017, 4, 0, 31, 0, 0, 0, 0}, ERR_TM_DAY},
        {{2017, 4, 0, 0, 0, 0, 0, 0}, ERR_TM_DAY},
        {{2017, 4, 0, 1, 24, 0, 0, 0}, ERR_TM_HOUR},
        {{2017, 4, 0, 1, 0, 60, 0, 0}, ERR_TM_MINUTE},
        {{2017, 4, 0, 1, 0, 0, 60, 0}, ERR_TM_SECOND},
    };
    for (const auto& c : kCases) {
        // Cleared for each case, so a valid time must also leave the error at 0.
        g_lastError = 0;
        EXPECT_EQ(TM_IsValidTime(&c.t), c.error == 0) << c.t.uYear << "-" << +c.t.uMonth << "-" << +c.t.uDay;
        EXPECT_EQ(g_lastError, c.error);
    }
    EXPECT_FALSE(TM_IsValidTime(nullptr));
    EXPECT_EQ(g_lastError, ERR_TM_NULL_ARGUMENT);
    TM_SYSTEMTIME t{};
    // File time 0 is 2000-01-01 00:00:00.
    ASSERT_TRUE(TM_FileTimeToSystemTime(0, &t));
    EXPECT_EQ(t.uDayOfWeek, 6);   // a Saturday
}

TEST(TmCalendar, FormatsNeedOneBitInEachGroup)
{
    EXPECT_TRUE(TM_IsValidFormat(TM_DEFAULT_FORMAT_EX));
    // 0x21A sets bits 1, 3, 4 and 9, one in each group. It passes here though it lacks bit 6,
    // which TM_FormatDateTime demands in addition.
    EXPECT_TRUE(TM_IsValidFormat(0x21A));
    EXPECT_FALSE(TM_IsValidFormat(0x24B));   // two bits in 0-1
    EXPECT_FALSE(TM_IsValidFormat(0x249 & ~0x1));
    EXPECT_FALSE(TM_IsValidFormat(0x06A));   // none in 7-10
    EXPECT_FALSE(TM_IsValidFormat(0x25A));   // two in 4-6
}

TEST(TmCalendar, DateAndTimeTexts)
{
    // 2018-07-03 is 6758 days after 2000-01-01: 6758 * 86400 + 45000 seconds for 12:30 gives
    // 583936200. The same value from the two-digit year and from other separators shows that
    // neither changes the result.
    const struct { const char* text; BOOL ok; UINT32 fileTime; } kCases[] = {
        {"2018/07/03 12:30", TRUE, 583936200u},
        {"2018/07/03 12:30:15", TRUE, 583936215u},
        {"18/07/03 12:30", TRUE, 583936200u},
        {"18-07-03,12:30:15", TRUE, 583936215u},
        {"2018/07/03 1:30", FALSE, 0},            // 15 characters
        {"2018/02/29 12:30", FALSE, 0},
        {"2128/01/01 00:00", FALSE, 0},
        {"2018/07/03 24:00", FALSE, 0},
        {"2018/0x/03 12:30", FALSE, 0},
        {"", FALSE, 0},
    };
    for (const auto& c : kCases) {
        TM_FILETIME ft = 0;
        EXPECT_EQ(TM_FormatDateTimeEx(&ft, reinterpret_cast<const UINT8*>(c.text)), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ(ft, c.fileTime) << c.text; }
    }
    TM_FILETIME ft = 0;
    const auto* date = reinterpret_cast<const UINT8*>("2018/07/03");
    const auto* time = reinterpret_cast<const UINT8*>("12:30");
    g_lastError = 0;
    EXPECT_FALSE(TM_FormatDateTime(&ft, 0x20A, 0, date, 10, time, 5));   // no date bit
    EXPECT_EQ(g_lastError, ERR_TM_FORMAT);
    EXPECT_FALSE(TM_FormatDateTime(&ft, TM_DEFAULT_FORMAT_EX, 0, date, 9, time, 5));
    // The same texts with the right date size pass, so the refusal above came from the size 9
    // alone.
    EXPECT_TRUE(TM_FormatDateTime(&ft, TM_DEFAULT_FORMAT_EX, 0, date, 10, time, 5));
}

}  // namespace
