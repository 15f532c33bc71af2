// The clock in the RTC, the time zone and the settings. The clock's time is saved in the NV
// record when set, and at most every two hours while it is read, so that a module whose RTC
// lost its time finds a recent one.
#include "cfw_cfg.h"
#include "hal_rtc.h"
#include "hal_timers.h"
#include "tm_internal.h"

tm::Buffer tm::g_tm;

namespace {

constexpr UINT32 kSaveInterval = 7200;   // seconds
constexpr HAL_TIM_RTC_TIME_T kFallback = {0, 0, 10, 1, 1, 17, 7};   // 2017-01-01 10:00:00, a Sunday

UINT32 g_savedAt = 0;       // file time of the last reading remembered
bool g_haveReading = false;

bool ReadRtc(TM_SYSTEMTIME& t)
{
    HAL_TIM_RTC_TIME_T rtc{};
    if (hal_TimRtcGetTime(&rtc) != HAL_ERR_NO) { return false; }
    t = {static_cast<UINT16>(rtc.year + TM_FIRST_YEAR), rtc.month, 0, rtc.day, rtc.hour, rtc.min, rtc.sec, 0};
    return TM_IsValidTime(&t) != FALSE;
}

// The clock's time; a clock that reads no valid time is set to the fallback first.
bool ReadClock(TM_FILETIME& ft)
{
    TM_SYSTEMTIME t{};
    if (!ReadRtc(t)) {
        if (hal_TimRtcSetTime(&kFallback) != HAL_ERR_NO || !ReadRtc(t)) { return false; }
    }
    return TM_SystemTimeToFileTime(&t, &ft) != FALSE;
}

}  // namespace

void tm::ForgetClockReading()
{
    g_haveReading = false;
    g_savedAt = 0;
}

extern "C" BOOL TM_GetSystemFileTime(TM_FILETIME* pFileTime)
{
    if (pFileTime == nullptr) {
        COS_SetLastError(ERR_TM_NULL_ARGUMENT);
        return FALSE;
    }
    return ReadClock(*pFileTime) ? TRUE : FALSE;
}

extern "C" BOOL TM_GetSystemTime(TM_SYSTEMTIME* pSystemTime)
{
    TM_FILETIME ft = 0;
    if (pSystemTime == nullptr || !ReadClock(ft)) { return FALSE; }
    if (!g_haveReading) {
        g_haveReading = true;
        g_savedAt = ft;
    } else if (ft > g_savedAt + kSaveInterval) {
        (void)CFW_CfgSetTimeParam(&ft);
        g_savedAt = ft;
    }
    return TM_FileTimeToSystemTime(ft, pSystemTime);
}

extern "C" UINT32 TM_GetTime(void)
{
    TM_FILETIME ft = 0;
    return ReadClock(ft) ? ft : 0;
}

extern "C" BOOL TM_SetSystemTime(const TM_SYSTEMTIME* pSystemTime)
{
    TM_FILETIME ft = 0;
    if (!TM_SystemTimeToFileTime(pSystemTime, &ft)) { return FALSE; }
    (void)CFW_CfgSetTimeParam(&ft);
    const TM_SYSTEMTIME& t = *pSystemTime;
    const HAL_TIM_RTC_TIME_T rtc = {t.uSecond, t.uMinute, t.uHour, t.uDay, t.uMonth,
                                    static_cast<UINT8>(t.uYear - TM_FIRST_YEAR), tm::RtcWeekDay(t.uYear, t.uMonth, t.uDay)};
    if (hal_TimRtcSetTime(&rtc) != HAL_ERR_NO) { return FALSE; }
    g_haveReading = true;
    g_savedAt = ft;
    return TRUE;
}

extern "C" INT8 TM_GetTimeZone(void) { return tm::g_tm.params.iZone; }

extern "C" BOOL TM_SetTimeZone(INT8 TimeZone)
{
    const INT8 old = tm::g_tm.params.iZone;
    tm::g_tm.params.iZone = TimeZone;
    UINT8 byte = static_cast<UINT8>(TimeZone);
    if (NV_SetTmZone(&byte, 1) != NV_OK) {
        tm::g_tm.params.iZone = old;
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL TIM_GetTimePara(TM_PARAMETERS* pPara)
{
    if (pPara == nullptr) { return FALSE; }
    *pPara = tm::g_tm.params;
    return TRUE;
}

extern "C" BOOL TIM_SetTimePara(const TM_PARAMETERS* pPara)
{
    if (pPara == nullptr) { return FALSE; }
    tm::g_tm.params = *pPara;
    return TRUE;
}

extern "C" UINT32 csw_TMGetTick(void) { return hal_TimGetUpTime(); }
extern "C" BOOL TM_PowerOff(void) { return TRUE; }
extern "C" UINT32 TM_PowerOnPatch(void) { return 0; }
