// The clock in the RTC (fallback time, the RTC's weekday numbering, saving to the NV record)
// and the alarms (next occurrences, the start, ringing and removal).
#include <gtest/gtest.h>

#include <cstring>

#include "cfw_events.h"
#include "cfw_nv.h"
#include "tm_doubles.h"
#include "tm_events.h"

namespace {

using tm_test::g;

// A date that does not convert is reported as a failure of the calling test, which still goes on
// with 0.
TM_FILETIME FileTime(UINT16 y, UINT8 mo, UINT8 d, UINT8 h, UINT8 mi, UINT8 s = 0)
{
    const TM_SYSTEMTIME t = {y, mo, 0, d, h, mi, s, 0};
    TM_FILETIME ft = 0;
    EXPECT_TRUE(TM_SystemTimeToFileTime(&t, &ft));
    return ft;
}

// The record holds the time lowest octet first. The top octet is widened before its shift, as a
// value from 128 up would otherwise reach the sign bit of an int.
UINT32 NvTime()
{
    return g_CfwNv.tm_time.data[0] | g_CfwNv.tm_time.data[1] << 8 | g_CfwNv.tm_time.data[2] << 16 |
           static_cast<UINT32>(g_CfwNv.tm_time.data[3]) << 24;
}

// Every test starts with a fresh World and a newly set up NV record. The service's own variables
// are not touched by this, so tests that depend on them call TM_PowerOn first.
class TmTest : public ::testing::Test {
protected:
    void SetUp() override { tm_test::Reset(); }
};

TEST_F(TmTest, AClockWithoutAValidTimeRestartsAtTheFallback)
{
    tm_test::SetRtc(2017, 2, 28, 8, 0, 0);
    // SetRtc needs a real date to work out the week day, so the impossible day is put in
    // afterwards. The RTC then answers without error, and it is the calendar check that refuses
    // the reading.
    g.rtc.day = 30;   // 2017-02-30
    TM_SYSTEMTIME t{};
    ASSERT_TRUE(TM_GetSystemTime(&t));
    EXPECT_EQ(t.uYear, 2017);
    EXPECT_EQ(t.uMonth, 1);
    EXPECT_EQ(t.uDay, 1);
    EXPECT_EQ(t.uHour, 10);
    EXPECT_EQ(t.uDayOfWeek, 0);   // a Sunday
    // One write is enough, because the second reading finds the fallback and succeeds.
    ASSERT_EQ(g.rtcWrites.size(), 1u);
    EXPECT_EQ(g.rtcWrites[0].wDay, 7);   // Sunday, as the RTC counts
    g.rtcValid = false;
    // TM_GetTime answers 0 on failure, so any other value means that the fallback was written. The
    // double's set function makes the clock readable again.
    EXPECT_NE(TM_GetTime(), 0u);       // an unreadable clock is set too
}

TEST_F(TmTest, SettingTheTimeWritesTheRtcsOwnWeekDayAndSavesTheTime)
{
    // The days cover both ends of the year range, a leap day, and Monday and Sunday as the ends of
    // the RTC's numbering.
    const struct { UINT16 y; UINT8 m, d, rtcWeekDay; } kCases[] = {
        {2000, 1, 1, 6}, {2017, 1, 1, 7}, {2018, 7, 2, 1}, {2024, 2, 29, 4}, {2127, 12, 31, 3},
    };
    for (const auto& c : kCases) {
        const TM_SYSTEMTIME t = {c.y, c.m, 0, c.d, 12, 30, 5, 0};
        ASSERT_TRUE(TM_SetSystemTime(&t));
        EXPECT_EQ(g.rtcWrites.back().wDay, c.rtcWeekDay) << c.y << "-" << +c.m << "-" << +c.d;
        // The RTC holds the year as an offset from 2000, so 2127 is stored as 127.
        EXPECT_EQ(g.rtcWrites.back().year, c.y - 2000);
        EXPECT_EQ(NvTime(), FileTime(c.y, c.m, c.d, 12, 30, 5));
    }
    const TM_SYSTEMTIME bad = {2128, 1, 0, 1, 0, 0, 0, 0};
    // The time is converted before the record or the RTC is touched, so a refused one must add no
    // write.
    const size_t writes = g.rtcWrites.size();
    EXPECT_FALSE(TM_SetSystemTime(&bad));
    EXPECT_EQ(g.rtcWrites.size(), writes);
}

// The limit is strict: a reading exactly 7200 s after the remembered one saves nothing, and one
// second more saves the new time.
TEST_F(TmTest, ReadingTheClockSavesItAtMostEveryTwoHours)
{
    tm_test::SetRtc(2020, 5, 1, 8, 0, 0);
    ASSERT_TRUE(TM_PowerOn());           // the first reading since this start comes next
    TM_SYSTEMTIME t{};
    ASSERT_TRUE(TM_GetSystemTime(&t));   // remembered
    // The first reading only sets the starting point, so the record is noted here to show that it
    // stays as it was.
    const UINT32 before = NvTime();
    tm_test::SetRtc(2020, 5, 1, 10, 0, 0);   // 7200 s later
    ASSERT_TRUE(TM_GetSystemTime(&t));
    EXPECT_EQ(NvTime(), before);
    tm_test::SetRtc(2020, 5, 1, 10, 0, 1);
    ASSERT_TRUE(TM_GetSystemTime(&t));
    EXPECT_EQ(NvTime(), FileTime(2020, 5, 1, 10, 0, 1));
}

TEST_F(TmTest, TheZoneIsKeptInTheRecord)
{
    EXPECT_TRUE(TM_SetTimeZone(-23));
    EXPECT_EQ(TM_GetTimeZone(), -23);
    // The record keeps the zone as a plain octet, -23 as 233, and the cast brings the sign back.
    EXPECT_EQ(static_cast<INT8>(g_CfwNv.tm_zone.data[0]), -23);
}

// An alarm keeps its time of day and moves to the first allowed day on which that time is still
// ahead of now.
TEST_F(TmTest, RecurringAlarmsMoveToTheirNextOccurrence)
{
    // The bit number is the RTC's week day, so bit 1 is Monday, bit 5 Friday and bit 7 Sunday.
    constexpr UINT8 kMonday = 1 << 1, kFriday = 1 << 5;
    const TM_FILETIME fridayNine = FileTime(2018, 7, 6, 9, 0);   // a Friday
    // In the first row 08:00 has passed on Friday 6 July, so Monday the 9th is next; in the second
    // 10:00 is still to come the same day. The last row starts on a Monday and crosses the year's
    // end.
    const struct { UINT8 recurrent; TM_FILETIME set; TM_FILETIME now; TM_FILETIME next; } kCases[] = {
        {kMonday | kFriday, FileTime(2018, 7, 2, 8, 0), fridayNine, FileTime(2018, 7, 9, 8, 0)},
        {kMonday | kFriday, FileTime(2018, 7, 2, 10, 0), fridayNine, FileTime(2018, 7, 6, 10, 0)},   // later today
        {kFriday, FileTime(2018, 7, 6, 8, 0), fridayNine, FileTime(2018, 7, 13, 8, 0)},              // a week on
        {TM_ALARM_EVERY_DAY, FileTime(2018, 1, 1, 8, 0), fridayNine, FileTime(2018, 7, 7, 8, 0)},
        {TM_ALARM_EVERY_DAY_ALT, FileTime(2018, 1, 1, 22, 15), fridayNine, FileTime(2018, 7, 6, 22, 15)},
        {1 << 7, FileTime(2018, 1, 1, 7, 0), FileTime(2018, 12, 31, 7, 0), FileTime(2019, 1, 6, 7, 0)},   // Sunday
    };
    for (const auto& c : kCases) {
        TIM_ALARM_EX a{};
        a.nFileTime = c.set;
        a.nRecurrent = c.recurrent;
        // The week day is passed in the RTC's numbering, hence the 1 added to the Monday-based 0
        // to 6.
        ASSERT_TRUE(TIM_UpdateAlarmTime(&a, c.now, static_cast<UINT8>(TM_GetDayOfWeekEX(c.now) + 1)));
        EXPECT_EQ(a.nFileTime, c.next) << +c.recurrent;
    }
}

TEST_F(TmTest, AtStartAPastOneShotIsRemovedAndTheNextAlarmIsProgrammed)
{
    TIM_ALARM_EX past{}, daily{}, later{};
    past.nFileTime = FileTime(2020, 5, 1, 7, 0);
    past.nRecurrent = TM_ALARM_ONE_SHOT;
    daily.nFileTime = FileTime(2019, 1, 1, 6, 45);
    daily.nRecurrent = TM_ALARM_EVERY_DAY;
    later.nFileTime = FileTime(2020, 5, 3, 9, 0);
    later.nRecurrent = TM_ALARM_ONE_SHOT;
    // The alarms are written straight to the record before the start, as if left there by an
    // earlier run. The slots have gaps, so a mix-up of slot number and position would show.
    for (auto [slot, a] : {std::pair{2, past}, std::pair{5, daily}, std::pair{9, later}}) {
        ASSERT_EQ(NV_SetTmAlarml(static_cast<UINT8>(slot), reinterpret_cast<UINT8*>(&a), sizeof a), NV_OK);
    }
    tm_test::SetRtc(2020, 5, 2, 8, 0, 0);   // a Saturday
    ASSERT_TRUE(TM_PowerOn());

    TIM_MAIN_ALARM_INFO info{};
    ASSERT_TRUE(TIM_GetAllAlmIdxAndNmm(&info));
    // Slot 2 no longer counts as valid, although its entry stays in the record until the timer
    // round below.
    EXPECT_EQ(info.validIdxBit, 1u << 5 | 1u << 9);
    // At 08:00 today's 06:45 has passed, so slot 5 rings on 3 May at 06:45, before slot 9 at 09:00
    // that day.
    EXPECT_EQ(info.minAlarmIndx, 5);
    // The daily one at 06:45 tomorrow comes first, with the RTC's Sunday.
    EXPECT_TRUE(g.alarmEnabled);
    EXPECT_EQ(g.alarm.day, 3);
    EXPECT_EQ(g.alarm.hour, 6);
    EXPECT_EQ(g.alarm.min, 45);
    EXPECT_EQ(g.alarm.wDay, 7);
    ASSERT_EQ(g.timers.size(), 1u);
    EXPECT_EQ(g.timers[0], 819200u);

    // The 50 s round removes the past one from the record.
    EXPECT_NE(reinterpret_cast<TIM_ALARM_EX*>(g_CfwNv.tm_alarml[2].data)->nFileTime, 0u);
    // The timer double only notes the elapse and never fires, so the test calls the round itself.
    DM_AlmRegTimerServ();
    EXPECT_EQ(reinterpret_cast<TIM_ALARM_EX*>(g_CfwNv.tm_alarml[2].data)->nFileTime, 0u);
    EXPECT_NE(reinterpret_cast<TIM_ALARM_EX*>(g_CfwNv.tm_alarml[9].data)->nFileTime, 0u);
}

TEST_F(TmTest, ARingingAlarmIsDeliveredWithItsTextAndTheNextOneProgrammed)
{
    TIM_ALARM_EX wake{};
    wake.nFileTime = FileTime(2020, 5, 2, 8, 0);
    wake.nRecurrent = TM_ALARM_ONE_SHOT;
    wake.nIndex = 3;
    std::memcpy(wake.pText, "wake up", 7);
    wake.nTextLength = 7;
    // The copy keeps the time and the text, so both alarms are due at the same moment and one call
    // must deliver both.
    TIM_ALARM_EX weekday = wake;
    weekday.nRecurrent = 1 << 6;   // Saturdays
    weekday.nIndex = 4;
    ASSERT_EQ(NV_SetTmAlarml(1, reinterpret_cast<UINT8*>(&wake), sizeof wake), NV_OK);
    ASSERT_EQ(NV_SetTmAlarml(2, reinterpret_cast<UINT8*>(&weekday), sizeof weekday), NV_OK);
    // One minute early, so that the start does not take the one-shot for a past alarm and drop it.
    tm_test::SetRtc(2020, 5, 2, 7, 59, 0);
    ASSERT_TRUE(TM_PowerOn());

    tm_test::SetRtc(2020, 5, 2, 8, 0, 1);   // the RTC alarm fired
    COS_EVENT ev{.nEventId = EV_TIM_ALRAM_IND, .nParam1 = 0, .nParam2 = 0, .nParam3 = 0};
    // Called directly, because the RTC double stores an alarm but never rings.
    tm_AlramProc(&ev);
    ASSERT_EQ(g.delivered.size(), 2u);
    auto* first = reinterpret_cast<TM_ALARM*>(g.delivered[0].nParam1);
    EXPECT_EQ(first->nIndex, 3);
    // The text is read by its length, so the check does not rely on a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first->pText), first->nTextLength), "wake up");
    // The delivery double keeps the events without freeing what nParam1 points to, so the test
    // releases the messages in the receiver's place.
    for (const COS_EVENT& d : g.delivered) { CSW_Free(reinterpret_cast<void*>(d.nParam1)); }
    // The one-shot is gone from the record; the weekly one rings next Saturday.
    EXPECT_EQ(reinterpret_cast<TIM_ALARM_EX*>(g_CfwNv.tm_alarml[1].data)->nFileTime, 0u);
    // The weekly alarm moves on by seven days, from 2 May to 9 May.
    EXPECT_EQ(g.alarm.day, 9);
    EXPECT_EQ(g.alarm.hour, 8);
}

}  // namespace
