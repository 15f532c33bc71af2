// The network's time for the application: the universal time and zone the network sent, as an
// RTC_Time_t with the zone in hours and minutes, and, when the application asked for it, as the
// module's clock.
#include <cstdio>

#include "cfw_nw.h"
#include "sdk_core.h"
#include "sdk_network_internal.h"
#include "tm.h"

namespace {

// The zone octet as received (semi-octets swapped): tens digit in bits 0-2, units in bits 4-7,
// bit 3 the sign; the value counts quarter hours.
constexpr INT8 QuartersOf(UINT8 zone)
{
    const int quarters = (zone & 0x07) * 10 + (zone >> 4);
    return static_cast<INT8>((zone & 0x08) != 0 ? -quarters : quarters);
}
static_assert(QuartersOf(0x23) == 32 && QuartersOf(0x0A) == -20 && QuartersOf(0x3A) == -23);

void TraceNames(const CFW_NW_NETWORK_INFO& info)
{
    char names[sizeof info.nNwkNames + 1] = {};
    std::memcpy(names, info.nNwkNames, sizeof info.nNwkNames);
    (void)Trace0(2, "network names:%s", names);
}

// The universal time (BCD, tens in the high nibble) as the module's time record.
bool SystemTimeOf(const CFW_NW_NETWORK_INFO& info, TM_SYSTEMTIME& st)
{
    const UINT8* t = info.nUniversalTimeZone;
    char text[18];
    (void)std::snprintf(text, sizeof text, "%02x/%02x/%02x,%02x:%02x:%02x", t[0], t[1], t[2], t[3], t[4], t[5]);
    (void)Trace0(2, "network time:%s", text);
    TM_FILETIME stamp = 0;
    return TM_FormatDateTimeEx(&stamp, reinterpret_cast<const UINT8*>(text)) &&
           TM_FileTimeToSystemTime(stamp, &st);
}

void SetModuleClock(const TM_SYSTEMTIME& st, INT8 quarters)
{
    if (TM_SetSystemTime(&st) && TM_SetTimeZone(quarters)) {
        (void)Trace0(2, "set rtc time success,st.uYear:%d", st.uYear);
    }
}

}  // namespace

// The framework's record is this handler's to free.
void sdk::network::OnNetworkInfo(const CFW_EVENT& ev)
{
    auto* info = reinterpret_cast<CFW_NW_NETWORK_INFO*>(static_cast<uintptr_t>(ev.nParam1));
    (void)Trace0(2, "Get EV_CFW_NW_NETWORKINFO_IND");
    TraceNames(*info);
    const INT8 quarters = QuartersOf(info->nUniversalTimeZone[6]);
    TM_SYSTEMTIME st{};
    const bool valid = SystemTimeOf(*info, st);
    (void)OS_Free(info);
    if (!valid) { return; }
    auto* time = static_cast<RTC_Time_t*>(OS_Malloc(sizeof(RTC_Time_t)));
    if (time == nullptr) {
        (void)Trace0(1, "RTC_Time_t malloc fail");
        Send(API_EVENT_ID_MALLOC_FAILED);
        return;
    }
    *time = RTC_Time_t{.year = st.uYear, .month = st.uMonth, .day = st.uDay, .hour = st.uHour, .minute = st.uMinute,
                       .second = st.uSecond, .timeZone = static_cast<int8_t>(quarters / 4),
                       .timeZoneMinutes = static_cast<int8_t>(quarters % 4 * 15)};
    if (TIME_IsAutoUpdateRtcTime()) { SetModuleClock(st, quarters); }
    Send(API_EVENT_ID_NETWORK_GOT_TIME, 0, 0, time);
}
