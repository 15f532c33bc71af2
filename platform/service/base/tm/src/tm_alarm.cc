// The alarm slots: kept in the service's buffer and in the NV record, moved on to their next
// occurrence, and the earliest one programmed on the RTC.
#include <cstring>

#include "cfw_nv.h"
#include "hal_rtc.h"
#include "tm_internal.h"

namespace {

constexpr UINT32 kDay = 86400;

// A time of 0 is what marks a slot free, so clearing nFileTime alone takes an alarm out of each
// scan that asks here.
bool Set(UINT8 slot) { return tm::g_tm.alarms[slot].nFileTime != 0; }
// Slot 0 is refused here, though the buffer and NV accessors below accept index 0.
bool ValidSlot(UINT8 slot) { return slot >= 1 && slot <= TM_ALARM_SLOTS; }
// 254 has the bits of all seven weekdays, 1 to 7, so it means the same as 0 and needs no weekday
// search.
bool EveryDay(UINT8 recurrent) { return recurrent == TM_ALARM_EVERY_DAY || recurrent == TM_ALARM_EVERY_DAY_ALT; }

// Today's weekday, Monday 1 ... Sunday 7.
UINT8 WeekDayOf(TM_FILETIME t) { return static_cast<UINT8>(TM_GetDayOfWeekEX(t) + 1); }

}  // namespace

extern "C" BOOL TIM_GetGloAlarmInfo(UINT8 index, TIM_ALARM_EX* pAlarmEX)
{
    if (pAlarmEX == nullptr || index > TM_ALARM_SLOTS) { return FALSE; }
    *pAlarmEX = tm::g_tm.alarms[index];
    return TRUE;
}

// Changes the buffer alone. The slot reaches NV through TIM_WriteAlarmSet, and the clock through
// TIM_SetFutureAlmRTC.
extern "C" BOOL TIM_SetGloAlarmInfo(UINT8 alarmNum, const TIM_ALARM_EX* pAlarmEX)
{
    if (pAlarmEX == nullptr || alarmNum > TM_ALARM_SLOTS) { return FALSE; }
    tm::g_tm.alarms[alarmNum] = *pAlarmEX;
    return TRUE;
}

extern "C" BOOL TIM_ReadAlarmSet(UINT8 index)
{
    if (index > TM_ALARM_SLOTS) { return FALSE; }
    // The record is read into a local first, so a failed read leaves the buffered slot as it was.
    TIM_ALARM_EX record{};
    UINT32 len = sizeof record;
    if (NV_GetTmAlarml(index, reinterpret_cast<UINT8*>(&record), &len) != NV_OK) { return FALSE; }
    tm::g_tm.alarms[index] = record;
    return TRUE;
}

extern "C" BOOL TIM_WriteAlarmSet(UINT8 index)
{
    if (index > TM_ALARM_SLOTS) { return FALSE; }
    return NV_SetTmAlarml(index, reinterpret_cast<UINT8*>(&tm::g_tm.alarms[index]), sizeof(TIM_ALARM_EX)) == NV_OK;
}

extern "C" BOOL TIM_GetAllAlmIdxAndNmm(TIM_MAIN_ALARM_INFO* pAlarmMainInfo)
{
    if (pAlarmMainInfo == nullptr) { return FALSE; }
    TIM_MAIN_ALARM_INFO info{};
    for (UINT8 slot = 1; slot <= TM_ALARM_SLOTS; ++slot) {
        if (!Set(slot)) { continue; }
        const TIM_ALARM_EX& a = tm::g_tm.alarms[slot];
        info.validIdxBit = static_cast<UINT16>(info.validIdxBit | 1u << slot);
        ++info.alarmNum;
        info.totalTxtlen = static_cast<UINT16>(info.totalTxtlen + a.nTextLength);
        // Index 0 means that no alarm has been found yet, as slots start at 1. The strict compare
        // leaves the lower slot in place when two are due at the same time.
        if (info.minAlarmIndx == 0 || a.nFileTime < tm::g_tm.alarms[info.minAlarmIndx].nFileTime) {
            info.minAlarmIndx = slot;
        }
    }
    *pAlarmMainInfo = info;
    return TRUE;
}

extern "C" UINT8 TIM_GetValidIdx(UINT16 map)
{
    // Bit 0 is passed over: a map of 0x0001 gives 0, and 0x000C gives slot 2.
    for (UINT8 slot = 1; slot <= TM_ALARM_SLOTS; ++slot) {
        if ((map & 1u << slot) != 0) { return slot; }
    }
    return 0;
}

extern "C" UINT8 TIM_CheckAlarmOfWeek(UINT8 recurrent, UINT8 today, BOOL todayAllowed)
{
    // The search runs up to 7 days so that an alarm whose one weekday is today, but whose time has
    // passed, lands a week later. With today 3, recurrent 0x08 and todayAllowed FALSE, the result
    // is 7.
    for (UINT8 days = todayAllowed ? 0 : 1; days <= 7; ++days) {
        // Weekdays are shifted to 0-6 for the wrap and back again: from Saturday, 6, two days on
        // is (5 + 2) % 7 + 1 = 1, Monday.
        const UINT8 weekDay = static_cast<UINT8>((today - 1 + days) % 7 + 1);
        if ((recurrent & 1u << weekDay) != 0) { return days; }
    }
    return 0xFF;
}

extern "C" BOOL TIM_UpdateAlarmTime(TIM_ALARM_EX* pAlarmEX, TM_FILETIME NowTime, UINT8 TodayDay)
{
    if (pAlarmEX == nullptr || pAlarmEX->nRecurrent == TM_ALARM_ONE_SHOT) { return FALSE; }
    // Today's midnight plus the alarm's own time of day; its old date is dropped. With NowTime
    // 100000 and nFileTime 10000 this is 86400 + 10000 = 96400, already past, so a daily alarm
    // moves to 182800.
    const UINT32 atToday = NowTime / kDay * kDay + pAlarmEX->nFileTime % kDay;
    // A time equal to now counts as past, so an alarm due this very second moves on to its next
    // day.
    const bool aheadToday = atToday > NowTime;
    UINT32 days;
    if (EveryDay(pAlarmEX->nRecurrent)) {
        days = aheadToday ? 0 : 1;
    } else {
        days = TIM_CheckAlarmOfWeek(pAlarmEX->nRecurrent, TodayDay, aheadToday ? TRUE : FALSE);
        if (days == 0xFF) { return FALSE; }
    }
    pAlarmEX->nFileTime = atToday + days * kDay;
    return TRUE;
}

extern "C" BOOL TIM_ResetAlarmTime(void)
{
    const TM_FILETIME now = TM_GetTime();
    // 0 is a failed clock reading; going on would recompute the repeating alarms from a day in
    // 2000.
    if (now == 0) { return FALSE; }
    for (UINT8 slot = 1; slot <= TM_ALARM_SLOTS; ++slot) {
        if (!Set(slot)) { continue; }
        TIM_ALARM_EX& a = tm::g_tm.alarms[slot];
        if (a.nRecurrent == TM_ALARM_ONE_SHOT) {
            if (a.nFileTime <= now) {
                // The slot is free in the buffer from here on, but its NV record still stands. The
                // toRemove bit carries that over to TIM_DelOverdueAlarm, which could no longer
                // recognise the slot by its time.
                a.nFileTime = 0;
                tm::g_tm.toRemove = static_cast<UINT16>(tm::g_tm.toRemove | 1u << slot);
            }
        } else {
            (void)TIM_UpdateAlarmTime(&a, now, WeekDayOf(now));
        }
    }
    return TRUE;
}

extern "C" BOOL TIM_SetFutureAlmRTC(void)
{
    const TM_FILETIME now = TM_GetTime();
    UINT32 next = 0;
    for (UINT8 slot = 1; slot <= TM_ALARM_SLOTS; ++slot) {
        const UINT32 t = tm::g_tm.alarms[slot].nFileTime;
        // Free slots hold 0 and so fail t > now without a separate test.
        if (t > now && (next == 0 || t < next)) { next = t; }
    }
    // With no clock reading or no later alarm, the RTC is left untouched.
    if (now == 0 || next == 0) { return FALSE; }
    TM_SYSTEMTIME s{};
    (void)TM_FileTimeToSystemTime(next, &s);
    // The clock counts years from 2000, so 2017 is written as 17.
    const HAL_TIM_RTC_TIME_T at = {s.uSecond, s.uMinute, s.uHour, s.uDay, s.uMonth,
                                   static_cast<UINT8>(s.uYear - TM_FIRST_YEAR), tm::RtcWeekDay(s.uYear, s.uMonth, s.uDay)};
    if (hal_TimRtcSetAlarm(&at) != HAL_ERR_NO) { return FALSE; }
    // Enabled after the time is accepted, so a refused time does not switch the alarm on.
    hal_TimRtcAlarmEnable();
    return TRUE;
}

extern "C" BOOL TIM_KillFlashAlarm(UINT8 nIndex)
{
    if (!ValidSlot(nIndex) || !Set(nIndex)) {
        COS_SetLastError(ERR_TM_NO_ALARM);
        return FALSE;
    }
    // Kept to put the slot back if the NV write fails, so that buffer and record still agree.
    const TIM_ALARM_EX before = tm::g_tm.alarms[nIndex];
    tm::g_tm.alarms[nIndex] = TIM_ALARM_EX{};
    if (!TIM_WriteAlarmSet(nIndex)) {
        tm::g_tm.alarms[nIndex] = before;
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL TIM_DelOverdueAlarm(void)
{
    const TM_FILETIME now = TM_GetTime();
    BOOL ok = TRUE;
    for (UINT8 slot = 1; slot <= TM_ALARM_SLOTS; ++slot) {
        TIM_ALARM_EX& a = tm::g_tm.alarms[slot];
        // Two kinds of slot are removed: one-shots still in the buffer whose time has come, and
        // slots that TIM_ResetAlarmTime has already freed and marked. The marked ones are handled
        // even when the clock cannot be read.
        const bool dueOneShot = Set(slot) && a.nRecurrent == TM_ALARM_ONE_SHOT && now != 0 && a.nFileTime <= now;
        if (!dueOneShot && (tm::g_tm.toRemove & 1u << slot) == 0) { continue; }
        // The whole slot is emptied first because TIM_WriteAlarmSet stores what the buffer holds.
        a = TIM_ALARM_EX{};
        if (TIM_WriteAlarmSet(slot)) {
            tm::g_tm.toRemove = static_cast<UINT16>(tm::g_tm.toRemove & ~(1u << slot));
        } else {
            ok = FALSE;   // stays marked: the next round tries again
        }
    }
    return ok;
}

extern "C" BOOL TIM_GetEqualTimeAlmIdx(UINT16* pAlarmIndex)
{
    if (pAlarmIndex == nullptr) { return FALSE; }
    *pAlarmIndex = 0;
    // The result map is cleared before the clock is read, so a failure leaves it at 0.
    const TM_FILETIME now = TM_GetTime();
    if (now == 0) { return FALSE; }
    const UINT8 today = WeekDayOf(now);
    for (UINT8 slot = 1; slot <= TM_ALARM_SLOTS; ++slot) {
        if (!Set(slot)) { continue; }
        const TIM_ALARM_EX& a = tm::g_tm.alarms[slot];
        // Compared by minute, so an event handled some seconds late still finds its alarm:
        // 07:00:00 and 07:00:42 are 25200 and 25242 seconds, and both give minute 420.
        const bool sameMinute = a.nFileTime % kDay / 60 == now % kDay / 60;
        bool rings = sameMinute;
        if (a.nRecurrent == TM_ALARM_ONE_SHOT) {
            // A one-shot must also match the date; the repeating kinds go by time of day, and by
            // the weekday bit where weekdays are chosen.
            rings = rings && a.nFileTime / kDay == now / kDay;
        } else if (!EveryDay(a.nRecurrent)) {
            rings = rings && (a.nRecurrent & 1u << today) != 0;
        }
        if (rings) { *pAlarmIndex = static_cast<UINT16>(*pAlarmIndex | 1u << slot); }
    }
    return TRUE;
}

extern "C" BOOL TIM_EXInfoToAlarm(TM_ALARM* pAlarm, const TIM_ALARM_EX* pAlarmEX)
{
    if (pAlarm == nullptr || pAlarmEX == nullptr) { return FALSE; }
    // A stored length above the 32 bytes of pText is cut to 32, so the copy below stays inside the
    // slot.
    const UINT8 length = pAlarmEX->nTextLength <= sizeof(pAlarmEX->pText) ? pAlarmEX->nTextLength : sizeof(pAlarmEX->pText);
    pAlarm->nFileTime = pAlarmEX->nFileTime;
    pAlarm->nTextLength = length;
    pAlarm->nRecurrent = pAlarmEX->nRecurrent;
    pAlarm->nIndex = pAlarmEX->nIndex;
    pAlarm->nType = pAlarmEX->nType;
    // The caller sets pAlarm->pText beforehand, with room for up to 32 bytes, or to null to leave
    // the text out. No terminator is added; nTextLength tells where the text ends.
    if (pAlarm->pText != nullptr && length != 0) { std::memcpy(pAlarm->pText, pAlarmEX->pText, length); }
    return TRUE;
}
