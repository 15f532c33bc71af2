// The battery service's start, its monitoring step and the charge reports.
#include "cfw_cc.h"
#include "pm.h"
#include "pm_internal.h"
#include "reg_wait.h"

namespace {

constexpr UINT16 kInvalid = 0xFFFF;
// The driver has its first battery reading and charger status within a few converter rounds;
// none after 2 s of asking every 10 ms is a converter or power die that does not answer, and the
// battery service stays off (FALSE) instead of holding its task for ever.
constexpr UINT32 kDriverPollMs = 10;
constexpr UINT32 kDriverPolls = 200;
constexpr UINT32 kWeakAtPowerOnEvent = 0xDEADBA40;
constexpr UINT32 kWeakBatteryEvent = 0xDEADBA44;
constexpr UINT32 kFirstStepTicks = 1638;     // 100 ms
constexpr UINT32 kFastTicks = 0x8000;        // 2 s
constexpr UINT32 kSlowTicks = 0x10000;       // 4 s
constexpr UINT32 kLowPowerMinTicks = 0xC000; // 3 s
constexpr UINT16 kLowVoltage = 3620;
constexpr UINT16 kChargingCheckBelow = 3800;
constexpr UINT32 kStartupPhaseTicks = 0x50000;   // 20 s
constexpr UINT32 kSettleWindowTicks = 0x3C000;   // 15 s

PM_BATTERY_STABLE_T g_pmBatteryStable;
bool g_filterEnabled = true;
bool g_filterRan = false;
UINT32 g_lastCharger = pm::kChargerUnknown;
UINT32 g_pmBatMonTime = kFastTicks;
bool g_reminded = false;    // a monitoring step has made its charge report
UINT32 g_lastRemind = 0;    // up-time of that report

// A charger pulled soon after start leaves readings raised by the charge current in the ring; the
// filter, which would creep down from them, is set aside while the battery settles at rest.
enum class StartupCheck : UINT8 { NotStarted = 0, Running = 1, Done = 2 };
StartupCheck g_startupCheck = StartupCheck::NotStarted;
UINT32 g_startTime = 0;
UINT32 g_windowStart = 0;

bool SettleWindowRunning() { return g_startupCheck == StartupCheck::Running; }

// Ends the window or the start-up phase once their time is up; starts the window at an unplug
// within the phase.
void StartupStabilityCheck(bool unplugged, bool& filterEnabled)
{
    const UINT32 now = hal_TimGetUpTime();
    if (g_startupCheck == StartupCheck::Running && now - g_windowStart >= kSettleWindowTicks) {
        g_startupCheck = StartupCheck::Done;
        filterEnabled = true;
    }
    if (g_startupCheck != StartupCheck::NotStarted) { return; }
    if (now - g_startTime >= kStartupPhaseTicks) {
        g_startupCheck = StartupCheck::Done;
    } else if (unplugged) {
        g_startupCheck = StartupCheck::Running;
        g_windowStart = now;
        filterEnabled = false;
    }
}

HANDLE Task() { return bal_GetTaskHandle(BAL_TASK_DEV_MONITOR); }

// Run by the low-power synchroniser in the idle task after each deep sleep: the monitor's task
// takes a full step (the post does not wait).
void AfterDeepSleep()
{
    COS_EVENT ev{.nEventId = PM_EV_LOW_POWER, .nParam1 = 0, .nParam2 = 0, .nParam3 = 0};
    (void)COS_SendEvent(Task(), &ev, COS_WAIT_FOREVER, 0);
}
bool Charging(UINT32 status) { return status >= pm::kChargerPlugged; }

UINT32 ChargeState(UINT32 status)
{
    switch (status) {
    case pm::kChargerUnknown:
    case pm::kChargerUnplugged: return 0;
    case pm::kChargerPlugged: return 1;
    case pm::kChargerFull: return 3;
    case pm::kChargerTemperatureError: return 4;
    case pm::kChargerVoltageError: return 5;
    default: return status >= pm::kChargerPrecharge && status <= pm::kChargerPulsedChargeWait ? 2 : 9;
    }
}

// Through the device manager's switch-off: the network detached, the soft-reset value stored
// and the flash store flushed before the power goes.
void SwitchOff(UINT32 event)
{
    (void)hal_HstSendEvent(event);
    DM_DeviceSwithOff(FALSE);
}

}  // namespace

// Reports the charge state and level to the application; a battery at the power-down level
// without a charger switches the module off.
extern "C" void pm_BattChargeRemind(UINT32 status, BOOL fromHandler)
{
    const UINT32 previous = g_lastCharger;
    g_lastCharger = status;
    if (!fromHandler) {
        UINT8 percent = 0;
        if (pm::FilterStep(g_pmBatteryStable, pmd_GetRealTimeBatteryLevel(&percent), Charging(status), g_filterEnabled)) {
            g_filterRan = true;
        }
        g_pmBatteryStable.percent = pmd_BatteryLevelToPercent(g_pmBatteryStable.stable);
        xcv_SetStableVolt(g_pmBatteryStable.stable);
    }
    const bool unplugged = status == pm::kChargerUnplugged;
    const bool weak = g_pmBatteryStable.percent <= pmd_GetPowerDownVoltPercent();
    if (weak && unplugged && (!fromHandler || Charging(previous))) { SwitchOff(kWeakBatteryEvent); }
    const bool changed = Charging(status) != Charging(previous);
    StartupStabilityCheck(changed && !Charging(status), g_filterEnabled);
    if (changed && !SettleWindowRunning()) { g_filterEnabled = true; }
    UINT8 percent = g_pmBatteryStable.percent;
    UINT8 state = 0;
    pm_BatteryLevel2State(g_pmBatteryStable.stable, &percent, &state);
    if (state == 4) { return; }
    COS_EVENT ev{.nEventId = EV_PM_BC_IND, .nParam1 = ChargeState(status) << 16 | percent, .nParam2 = 0,
                 .nParam3 = g_pmBatteryStable.stable};
    (void)DM_SendPMMessage(&ev);
}

namespace {

bool InCall()
{
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        if (CFW_CcGetCallStatus(sim) != 0) { return true; }
    }
    return false;
}

UINT32 BatteryPeriod(bool inCall)
{
    UINT8 percent = g_pmBatteryStable.percent;
    UINT8 state = 0;
    pm_BatteryLevel2State(g_pmBatteryStable.stable, &percent, &state);
    const UINT16 v = g_pmBatteryStable.stable;
    const bool fast = inCall || (state >= 1 && state <= 3) || v <= kLowVoltage ||
                      (Charging(g_lastCharger) && v < kChargingCheckBelow);
    g_pmBatMonTime = fast ? kFastTicks : kSlowTicks;
    return g_pmBatMonTime;
}

void ChargerChanged(PMD_CHARGER_STATUS_T status) { pm_ChargerHandler(status); }

}  // namespace

extern "C" BOOL pm_BatteryInit(void)
{
    UINT16 first = kInvalid;
    const bool read = hx_WaitPolls(kDriverPolls, [&first] {
        if ((first = pmd_GetRealTimeBatteryLevel(nullptr)) != kInvalid) { return true; }
        (void)COS_Sleep(kDriverPollMs);
        return false;
    });
    if (!read) { return FALSE; }
    pm::FilterStart(g_pmBatteryStable, first);
    g_pmBatteryStable.percent = pmd_BatteryLevelToPercent(first);
    g_filterEnabled = true;
    g_filterRan = false;
    g_startupCheck = StartupCheck::NotStarted;
    g_startTime = hal_TimGetUpTime();
    UINT32 status = pm::kChargerUnknown;
    const bool known = hx_WaitPolls(kDriverPolls, [&status] {
        if ((status = pmd_GetChargerStatus()) != pm::kChargerUnknown) { return true; }
        (void)COS_Sleep(kDriverPollMs);
        return false;
    });
    if (!known) { return FALSE; }
    if (status == pm::kChargerUnplugged && g_pmBatteryStable.percent <= pmd_GetPowerOnVoltPercent()) {
        SwitchOff(kWeakAtPowerOnEvent);
    }
    g_lastCharger = status;
    g_reminded = false;
    pm::EarpieceStart();
    (void)COS_SetTimerEX(Task(), PM_BATTERY_TIMER_ID, 0, kFirstStepTicks);
    pm_ChargerHandler(status);
    pmd_SetChargerStatusHandler(ChargerChanged);
    hal_LpsSetCallback(AfterDeepSleep);
    return TRUE;
}

extern "C" void pm_ChargerHandler(UINT32 status) { pm_BattChargeRemind(status, TRUE); }

extern "C" UINT32 pm_doMonitoring(BOOL full)
{
    const UINT32 now = hal_TimGetUpTime();
    if (!g_reminded || now - g_lastRemind >= g_pmBatMonTime) {
        g_reminded = true;
        g_lastRemind = now;
        pm_BattChargeRemind(pmd_GetChargerStatus(), FALSE);
    }
    pm::EarpieceStep(full != FALSE);
    const bool inCall = InCall();
    const UINT32 battery = BatteryPeriod(inCall);
    const UINT32 earpiece = pm::EarpiecePeriod(inCall);
    return earpiece < battery ? earpiece : battery;
}

extern "C" void pm_BatteryMonitorProc(COS_EVENT* ev)
{
    if (ev == nullptr) { return; }
    if (ev->nEventId == PM_EV_LOW_POWER) {
        (void)COS_KillTimerEX(Task(), PM_BATTERY_TIMER_ID);
        const UINT32 period = pm_doMonitoring(TRUE);
        (void)COS_SetTimerEX(Task(), PM_BATTERY_TIMER_ID, 0, period > kLowPowerMinTicks ? period : kLowPowerMinTicks);
    } else if (ev->nEventId == EV_TIMER && ev->nParam1 == PM_BATTERY_TIMER_ID) {
        (void)COS_SetTimerEX(Task(), PM_BATTERY_TIMER_ID, 0, pm_doMonitoring(FALSE));
    }
}

extern "C" BOOL PM_GetBatteryInfo(UINT8* pBcs, UINT8* pBcl, UINT16* pMpc)
{
    if (pBcs == nullptr || pBcl == nullptr || pMpc == nullptr) { return FALSE; }
    *pBcs = pmd_GetChargerStatus() > PMD_CHARGER_UNPLUGGED ? 1 : 0;
    if (g_filterRan) {
        *pBcl = g_pmBatteryStable.percent;
        *pMpc = g_pmBatteryStable.stable;
    } else {
        *pMpc = pmd_GetBatteryLevel(pBcl);
    }
    return TRUE;
}

extern "C" void pm_BatteryLevel2State(UINT16 level, UINT8* percent, UINT8* state)
{
    if (level == kInvalid) {
        *percent = 0;
        *state = 4;
        return;
    }
    const UINT32 p = pmd_GetPowerDownVoltPercent();
    *state = *percent <= p ? 3 : *percent <= p + 5 ? 2 : *percent <= p + 10 ? 1 : 0;
}

extern "C" BOOL PM_CheckValidPowerOnVoltage(UINT16) { return TRUE; }
