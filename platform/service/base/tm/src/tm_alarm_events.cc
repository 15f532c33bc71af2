// The alarm service at run time: its start, the RTC alarm's event and the 50 s round that
// removes overdue alarms from the NV record.
#include <cstring>

#include "cfw_events.h"
#include "cfw_nv.h"
#include "cos.h"
#include "hal_assert.h"
#include "hal_rtc.h"
#include "hal_sys.h"
#include "tm_events.h"
#include "tm_internal.h"

namespace {

// That is 16384 ticks to the second.
constexpr UINT32 kRoundTicks = 819200;   // 50 s
constexpr UINT32 kDefaultBase = 946684800u;
constexpr UINT32 kPowerOffAlarmEvent = 0xDEADA1A5;
constexpr HAL_TIM_RTC_TIME_T kFirstTime = {0, 0, 0, 1, 1, 17, 7};   // 2017-01-01, a Sunday

// Lowest byte first: 1, 2, 0, 0 gives 0x201. The top byte is cast before its shift, since a value
// of 0x80 or more would otherwise run into the sign bit of an int.
UINT32 Word(const UINT8* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<UINT32>(b[3]) << 24; }

void StartRound()
{
    (void)COS_SetTimerEX(bal_GetTaskHandle(BAL_TASK_DEV_MONITOR), TM_ALARM_TIMER_ID, 0, kRoundTicks);
}

// Hands one ringing alarm to the alarm handler or the application's main task, which frees it.
void Deliver(const TIM_ALARM_EX& a)
{
    // The alarm and its text share one block, so the receiver releases both with a single free.
    auto* alarm = static_cast<TM_ALARM*>(CSW_Malloc(sizeof(TM_ALARM) + sizeof(a.pText)));
    if (alarm == nullptr) { return; }
    alarm->pText = reinterpret_cast<UINT8*>(alarm + 1);
    (void)TIM_EXInfoToAlarm(alarm, &a);
    COS_EVENT ev{.nEventId = EV_TIM_ALRAM_IND, .nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(alarm)),
                 .nParam2 = 0, .nParam3 = 0};
    // Ownership passes with the message; if it is not sent, the block is still ours to free.
    if (!DM_SendArlarmMessage(&ev)) { (void)CSW_Free(alarm); }
}

}  // namespace

void tm::LoadFromNv()
{
    for (UINT8 slot = 1; slot <= TM_ALARM_SLOTS; ++slot) {
        // A slot whose record cannot be read is emptied, so it counts as free and not as whatever
        // the buffer held before.
        if (!TIM_ReadAlarmSet(slot)) { g_tm.alarms[slot] = TIM_ALARM_EX{}; }
    }
    UINT8 bytes[4] = {};
    UINT32 len = sizeof bytes;
    g_tm.params.iFormat = NV_GetTmFormat(bytes, &len) == NV_OK ? static_cast<UINT16>(bytes[0] | bytes[1] << 8) : 0;
    // The calls take len by pointer and the checks below read it back, so it is set to the
    // buffer's size again before each one.
    len = sizeof bytes;
    g_tm.params.iBase = NV_GetTmBase(bytes, &len) == NV_OK && len == 4 ? Word(bytes) : kDefaultBase;
    len = sizeof bytes;
    // The zone is a single signed byte; a record of another length falls back to 0, as a failed
    // read does.
    g_tm.params.iZone = NV_GetTmZone(bytes, &len) == NV_OK && len == 1 ? static_cast<INT8>(bytes[0]) : 0;
    g_tm.toRemove = 0;
    g_tm.loaded = true;
}

extern "C" BOOL TM_PowerOn(void)
{
    if (hal_TimRtcNotProgrammed()) {
        (void)hal_TimRtcSetTime(&kFirstTime);
        COS_EVENT ev{.nEventId = EV_TIM_ALRAM_IND, .nParam1 = 0, .nParam2 = 0, .nParam3 = 0};
        (void)COS_SendEvent(bal_GetTaskHandle(BAL_TASK_SYS), &ev, COS_WAIT_FOREVER, 0);
    }
    tm::g_tm = {};
    // A restart in the same process keeps host data: this start's first reading is remembered anew.
    tm::ForgetClockReading();
    // The order matters: the slots must be in the buffer before their times are moved on, and
    // moved on before the earliest is picked for the RTC.
    tm::LoadFromNv();
    (void)TIM_ResetAlarmTime();
    (void)TIM_SetFutureAlmRTC();
    StartRound();
    return TRUE;
}

extern "C" void DM_AlmRegTimerServ(void)
{
    (void)TIM_DelOverdueAlarm();
    // Armed after the removal, so the next 50 s start once the NV writes are done.
    StartRound();
}

extern "C" BOOL DM_AlarmDisposeInEvt(UINT8 nCause, COS_EVENT* pEvent)
{
    // The event may come before TM_PowerOn has filled the buffer; the slots are then loaded here,
    // or none would match.
    if (!tm::g_tm.loaded) { tm::LoadFromNv(); }
    // The ringing slots are collected and delivered before TIM_ResetAlarmTime, which frees due
    // one-shots and moves repeating alarms to their next day; afterwards they would no longer
    // match the current time.
    UINT16 ringing = 0;
    (void)TIM_GetEqualTimeAlmIdx(&ringing);
    StartRound();
    // The power-off is held back until the loop ends, so that other alarms of the same minute are
    // still delivered and the next one is programmed on the RTC before the shutdown.
    bool powerOff = false;
    for (UINT8 slot = 1; slot <= TM_ALARM_SLOTS; ++slot) {
        if ((ringing & 1u << slot) == 0) { continue; }
        Deliver(tm::g_tm.alarms[slot]);
        powerOff = powerOff || tm::g_tm.alarms[slot].nIndex == TM_ALARM_POWER_OFF_INDEX;
    }
    (void)TIM_ResetAlarmTime();
    (void)TIM_SetFutureAlmRTC();
    if (powerOff) {
        (void)hal_HstSendEvent(kPowerOffAlarmEvent);
        hal_SysShutdown();
    }
    (void)TIM_DelOverdueAlarm();
    return TRUE;
}

extern "C" void tm_AlramProc(COS_EVENT* pEv)
{
    if (pEv == nullptr) { return; }
    // The one handler serves both tasks' events; a timer event with a different id is ignored.
    if (pEv->nEventId == EV_TIM_ALRAM_IND) {
        (void)DM_AlarmDisposeInEvt(4, pEv);
    } else if (pEv->nEventId == EV_TIMER && pEv->nParam1 == TM_ALARM_TIMER_ID) {
        DM_AlmRegTimerServ();
    }
}
