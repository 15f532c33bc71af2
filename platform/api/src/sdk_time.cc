// The time family (slots 116-133): the time service's clock, zone and conversions for the
// application. Time stamps count seconds since 2000-01-01; zones are quarters of an hour; the
// SDK's struct tm holds the full year and the month 1-12.
#include <sys/time.h>

#include <ctime>

#include "sdk_core.h"
#include "tm.h"

namespace {

// Signed, so a zone west of UTC gives a negative offset: zone -14 gives -12600 seconds.
constexpr INT32 kSecondsPerQuarter = 900;

// The SDK's struct tm: the C library's first nine fields, with its own meaning of year and month.
struct SdkTm {
    // The order of the fields is the contract: callers' struct tm is read and written through a
    // cast to this type, and sdk_timelocal fills it by position. Whatever the library's struct
    // holds after these nine stays untouched.
    int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};

bool g_isAutoUpdateRtcTime = false;

// The text goes in as an argument, not as the format, so a percent sign in it would print as it
// is.
void Note(const char* text) { sxs_fprintf(sdk::kTraceLevel11, "%s", text); }

// Filled by position: in both records the weekday stands between month and day, so a reordering
// must be made here and in FromTm together.
TM_SYSTEMTIME ToTm(const TIME_System_t& t)
{
    return {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.milliseconds};
}

TIME_System_t FromTm(const TM_SYSTEMTIME& t)
{
    return {t.uYear, t.uMonth, t.uDayOfWeek, t.uDay, t.uHour, t.uMinute, t.uSecond, t.uMilliseconds};
}

// The local time (system time plus the zone) as a time stamp and a record; false after a trace.
bool LocalNow(TM_FILETIME& stamp, TM_SYSTEMTIME& local)
{
    TM_PARAMETERS params{};
    if (!TIM_GetTimePara(&params)) {
        Note("if(!TIM_GetTimePara(&TM_Parameters))");
        return false;
    }
    TM_FILETIME now = 0;
    if (!TM_GetSystemFileTime(&now)) {
        Note("if(!TM_GetSystemFileTime(&nFileTime))");
        return false;
    }
    // The sum is made in 64 bits, so that a negative offset is subtracted properly from the stamp.
    // Zone 32 adds 28800 seconds. The stamp is already written if the conversion below fails, so
    // callers use it only after true.
    stamp = static_cast<TM_FILETIME>(static_cast<INT64>(now) + params.iZone * kSecondsPerQuarter);
    if (!TM_FileTimeToSystemTime(stamp, &local)) {
        Note("fail file time to sys time");
        return false;
    }
    return true;
}

}  // namespace

extern "C" int sdk_gettimeofday(struct timeval* tv, void* tz) { return gettimeofday(tv, tz); }
extern "C" long sdk_time(long* timer)
{
    const time_t now = time(nullptr);
    if (timer != nullptr) { *timer = static_cast<long>(now); }
    return static_cast<long>(now);
}

extern "C" void TIME_SetIsAutoUpdateRtcTime(bool isAutoUpdate) { g_isAutoUpdateRtcTime = isAutoUpdate; }
extern "C" bool TIME_IsAutoUpdateRtcTime(void) { return g_isAutoUpdateRtcTime; }

extern "C" bool TIME_SetRtcTime(RTC_Time_t* rtcTime)
{
    if (rtcTime == nullptr) { return false; }
    // The record is filled without a weekday or milliseconds; both go in as 0.
    const TM_SYSTEMTIME t = {rtcTime->year, rtcTime->month, 0, rtcTime->day, rtcTime->hour, rtcTime->minute,
                             rtcTime->second, 0};
    // The clock is set before the zone, so a false from the zone step returns with the new time
    // already in place.
    if (!TM_SetSystemTime(&t)) { return false; }
    // Hours and minutes become quarters: 5 h 45 min gives 5 * 4 + 45 / 15 = 23. West of UTC both
    // parts must be negative: -3 and -30 give -14. Minutes short of a full quarter are cut off.
    return TM_SetTimeZone(static_cast<INT8>(rtcTime->timeZone * 4 + rtcTime->timeZoneMinutes / 15)) != FALSE;
}

extern "C" bool TIME_GetRtcTime(RTC_Time_t* rtcTime)
{
    TM_SYSTEMTIME t{};
    if (rtcTime == nullptr || !TM_GetSystemTime(&t)) { return false; }
    // Division and remainder both round toward zero, so the two parts share the sign: -14 splits
    // into -3 hours and -30 minutes, which TIME_SetRtcTime joins to -14 again. The trace below
    // prints the undivided quarters.
    const INT8 zone = TM_GetTimeZone();
    *rtcTime = {t.uYear, t.uMonth, t.uDay, t.uHour, t.uMinute, t.uSecond, static_cast<int8_t>(zone / 4),
                static_cast<int8_t>(zone % 4 * 15)};
    sxs_fprintf(sdk::kTraceLevel11, "rtc time:%02d/%02d/%02d %02d:%02d:%02d %02d", t.uYear, t.uMonth, t.uDay,
                t.uHour, t.uMinute, t.uSecond, zone);
    return true;
}

extern "C" uint32_t sdk_clock(void) { return hal_TimGetUpTime(); }
extern "C" uint32_t TIME_GetTime(void) { return TM_GetTime(); }

extern "C" bool TIME_GetSystemTime(TIME_System_t* sysTime)
{
    TM_SYSTEMTIME t{};
    if (sysTime == nullptr || !TM_GetSystemTime(&t)) { return false; }
    *sysTime = FromTm(t);
    return true;
}

extern "C" bool TIME_SetSystemTime(TIME_System_t* sysTime)
{
    if (sysTime == nullptr) { return false; }
    const TM_SYSTEMTIME t = ToTm(*sysTime);
    return TM_SetSystemTime(&t) != FALSE;
}

// In quarters of an hour, unlike the hours and minutes of RTC_Time_t.
extern "C" int8_t TIME_GetTimeZone(void) { return TM_GetTimeZone(); }
extern "C" bool TIME_SetTimeZone(int8_t timeZone) { return TM_SetTimeZone(timeZone) != FALSE; }

extern "C" bool TIME_GetLocalTime(TIME_System_t* localTime)
{
    if (localTime == nullptr) {
        Note("localTime == NULL");
        return false;
    }
    TM_FILETIME stamp = 0;
    TM_SYSTEMTIME local{};
    // The caller's record is written only after success, so a failure leaves it as it was.
    if (!LocalNow(stamp, local)) { return false; }
    *localTime = FromTm(local);
    return true;
}

extern "C" bool TIME_SetLocalTime(TIME_System_t* localTime)
{
    if (localTime == nullptr) {
        Note("localTime == NULL");
        return false;
    }
    const TM_SYSTEMTIME local = ToTm(*localTime);
    // Checked before anything is converted or set, so a refused time leaves the clock alone.
    if (!TM_IsValidTime(&local)) {
        Note("invalid param");
        return false;
    }
    TM_PARAMETERS params{};
    if (!TIM_GetTimePara(&params)) {
        Note("fail get time para");
        return false;
    }
    TM_FILETIME stamp = 0;
    if (!TM_SystemTimeToFileTime(&local, &stamp)) {
        Note("fail sys time to file time");
        return false;
    }
    TM_SYSTEMTIME system{};
    // The reverse of LocalNow: the zone in force now is taken off, so 08:00 at zone 32 sets the
    // clock to 00:00. A new zone must therefore be set before the local time.
    if (!TM_FileTimeToSystemTime(static_cast<TM_FILETIME>(static_cast<INT64>(stamp) - params.iZone * kSecondsPerQuarter),
                                 &system)) {
        Note("fail file time to sys time");
        return false;
    }
    if (!TM_SetSystemTime(&system)) {
        Note("fail set sys time");
        return false;
    }
    return true;
}

extern "C" uint32_t TIME_SystemTime2TimeStamp(TIME_System_t* sysTime)
{
    if (sysTime == nullptr) { return 0; }
    const TM_SYSTEMTIME t = ToTm(*sysTime);
    TM_FILETIME stamp = 0;
    // 0 reports a failure, but is also the stamp of the first second of 2000.
    return TM_SystemTimeToFileTime(&t, &stamp) ? stamp : 0;
}

extern "C" bool TIME_TimeStamp2SystemTime(uint32_t stamp, TIME_System_t* sysTime)
{
    TM_SYSTEMTIME t{};
    if (sysTime == nullptr || !TM_FileTimeToSystemTime(stamp, &t)) { return false; }
    *sysTime = FromTm(t);
    return true;
}

extern "C" uint32_t sdk_timelocal(struct tm* tmOut)
{
    if (tmOut == nullptr) {
        Note("tm == NULL");
        return 0;
    }
    TM_FILETIME stamp = 0;
    TM_SYSTEMTIME t{};
    // Both results are local: the returned stamp already includes the zone.
    if (!LocalNow(stamp, t)) { return 0; }
    auto* out = reinterpret_cast<SdkTm*>(tmOut);
    *out = {t.uSecond, t.uMinute, t.uHour, t.uDay, t.uMonth, t.uYear, t.uDayOfWeek,
            TM_GetDayNoInYear(t.uYear, t.uMonth, t.uDay), 0};
    return stamp;
}

extern "C" uint32_t sdk_mktime(struct tm* timer)
{
    if (timer == nullptr) { return 0; }
    const auto* in = reinterpret_cast<const SdkTm*>(timer);
    // Checked on the full ints, because the narrowing below would wrap: hour 256 would become 0
    // and pass for midnight. Month 13 fits its byte and is left to the conversion.
    const bool fits = in->tm_year >= 0 && in->tm_year <= 0xFFFF && in->tm_mon >= 0 && in->tm_mon <= 0xFF &&
                      in->tm_mday >= 0 && in->tm_mday <= 0xFF && in->tm_hour >= 0 && in->tm_hour <= 0xFF &&
                      in->tm_min >= 0 && in->tm_min <= 0xFF && in->tm_sec >= 0 && in->tm_sec <= 0xFF;
    const TM_SYSTEMTIME t = {static_cast<UINT16>(in->tm_year), static_cast<UINT8>(in->tm_mon),
                             static_cast<UINT8>(in->tm_wday), static_cast<UINT8>(in->tm_mday),
                             static_cast<UINT8>(in->tm_hour), static_cast<UINT8>(in->tm_min),
                             static_cast<UINT8>(in->tm_sec), 0};
    TM_FILETIME stamp = 0;
    // The range result is tested first, so wrapped values never reach the conversion. No zone is
    // applied: local fields give a local stamp, matching sdk_timelocal.
    if (!fits || !TM_SystemTimeToFileTime(&t, &stamp)) {
        Note("sys time to file time fail");
        return 0;
    }
    return stamp;
}
