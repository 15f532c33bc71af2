// The time family (slots 116-133), with the POSIX layer's time of day, needs the time service,
// which is not in this build: each call answers the family's failure and traces it. The family
// fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" int sdk_gettimeofday(struct timeval* tv, void* tz) { return sdk::NotSupported("time", "gettimeofday", -1); }

extern "C" void TIME_SetIsAutoUpdateRtcTime(bool isAutoUpdate)
{
    sdk::NotSupported("time", "TIME_SetIsAutoUpdateRtcTime");
}

extern "C" bool TIME_IsAutoUpdateRtcTime(void) { return sdk::NotSupported("time", "TIME_IsAutoUpdateRtcTime", false); }

extern "C" bool TIME_SetRtcTime(RTC_Time_t* rtcTime) { return sdk::NotSupported("time", "TIME_SetRtcTime", false); }

extern "C" bool TIME_GetRtcTime(RTC_Time_t* rtcTime) { return sdk::NotSupported("time", "TIME_GetRtcTime", false); }

extern "C" uint32_t sdk_clock(void) { return sdk::NotSupported("time", "clock", uint32_t{0}); }

extern "C" uint32_t TIME_GetTime(void) { return sdk::NotSupported("time", "TIME_GetTime", uint32_t{0}); }

extern "C" bool TIME_GetSystemTime(TIME_System_t* sysTime)
{
    return sdk::NotSupported("time", "TIME_GetSystemTime", false);
}

extern "C" bool TIME_SetSystemTime(TIME_System_t* sysTime)
{
    return sdk::NotSupported("time", "TIME_SetSystemTime", false);
}

extern "C" int8_t TIME_GetTimeZone(void) { return sdk::NotSupported("time", "TIME_GetTimeZone", int8_t{0}); }

extern "C" bool TIME_SetTimeZone(int8_t timeZone) { return sdk::NotSupported("time", "TIME_SetTimeZone", false); }

extern "C" bool TIME_GetLocalTime(TIME_System_t* localTime)
{
    return sdk::NotSupported("time", "TIME_GetLocalTime", false);
}

extern "C" bool TIME_SetLocalTime(TIME_System_t* localTime)
{
    return sdk::NotSupported("time", "TIME_SetLocalTime", false);
}

extern "C" uint32_t TIME_SystemTime2TimeStamp(TIME_System_t* sysTime)
{
    return sdk::NotSupported("time", "TIME_SystemTime2TimeStamp", uint32_t{0});
}

extern "C" bool TIME_TimeStamp2SystemTime(uint32_t stamp, TIME_System_t* sysTime)
{
    return sdk::NotSupported("time", "TIME_TimeStamp2SystemTime", false);
}

extern "C" long sdk_time(long* timer) { return sdk::NotSupported("time", "time", -1L); }

extern "C" uint32_t sdk_timelocal(struct tm* tm) { return sdk::NotSupported("time", "timelocal", uint32_t{0}); }

extern "C" uint32_t sdk_mktime(struct tm* timer) { return sdk::NotSupported("time", "mktime", uint32_t{0}); }
