// Headset (earpiece) detection in the battery monitor: the detect pin's confirmed states, told
// by the power driver, and the microphone line's voltage read on the GPADC, debounced over
// successive monitoring steps. Both reach the main task as EV_DM_GPADC_IND {value, earon}.
#include "hal_ana_gpadc.h"
#include "hal_aud.h"
#include "pm.h"
#include "pm_internal.h"

PM_EAR_DETECT_T g_pmEarDetect;
UINT32 g_pmEarPieceDetTime = PM_EAR_DETECT_OFF;
UINT32 g_EarPieceDet_INT_Idle_Time = 0x4000;   // 1 s

namespace {

constexpr UINT8 kInterruptMode = 3;
constexpr UINT16 kConfirmMv = 200;      // two readings this close agree
constexpr UINT16 kSettlingMv = 500;     // closer than this, the line is still moving
constexpr UINT32 kInCallTicks = 3276;   // 200 ms
constexpr UINT32 kDebounceTicks = 491;  // 30 ms
constexpr UINT32 kInterruptIdleTicks = 0x4000;   // 1 s

bool g_earonReported = false;   // the detect pin's state last told to the main task
UINT32 g_lastStep = 0;          // up-time of the last detection step

void Tell(UINT16 value)
{
    const HANDLE main = bal_GetTaskHandle(BAL_TASK_MAIN);
    if (main == 0) { return; }
    COS_EVENT ev{.nEventId = EV_DM_GPADC_IND, .nParam1 = value, .nParam2 = static_cast<UINT32>(g_pmEarDetect.earon),
                 .nParam3 = 0};
    (void)COS_SendEvent(main, &ev, COS_WAIT_FOREVER, 0);
}

// Called in the driver's timer context: an edge makes the state unsure until the pin settles.
void PinStatus(PMD_EAR_STATUS_T status)
{
    g_pmEarDetect.mode = kInterruptMode;
    if (status == PMD_EAR_STATUS_UNKNOWN) {
        g_pmEarDetect.stateStable = FALSE;
        return;
    }
    g_pmEarDetect.earon = status == PMD_EAR_STATUS_IN ? TRUE : FALSE;
    g_pmEarDetect.stateStable = TRUE;
    if ((g_pmEarDetect.earon != FALSE) == g_earonReported) { return; }
    g_earonReported = g_pmEarDetect.earon != FALSE;
    Tell(g_pmEarDetect.prevValue);
}

UINT16 Difference(UINT16 a, UINT16 b) { return a > b ? a - b : b - a; }

// One reading of the microphone line: a change starts debouncing, which ends when two readings
// agree (their mean) or jump apart (the lower one), and is then told.
void Debounce(UINT16 value)
{
    PM_EAR_DETECT_T& e = g_pmEarDetect;
    const UINT16 d = Difference(value, e.prevValue);
    if (!e.debouncing) {
        if (e.prevValue == 0 || d > kConfirmMv) {
            e.debouncing = TRUE;
            e.prevValue = value;
        }
        return;
    }
    if (d < kSettlingMv && d > kConfirmMv) {
        e.prevValue = value;
        return;
    }
    e.prevValue = d <= kConfirmMv ? static_cast<UINT16>((value + e.prevValue) / 2) : (value < e.prevValue ? value : e.prevValue);
    e.debouncing = FALSE;
    Tell(e.prevValue);
}

bool HasChannel() { return pmd_GetEarpieceGpadcChannel() < HAL_ANA_GPADC_CHAN_QTY; }
HAL_ANA_GPADC_CHAN_T Channel() { return static_cast<HAL_ANA_GPADC_CHAN_T>(pmd_GetEarpieceGpadcChannel()); }

}  // namespace

void pm::EarpieceStart()
{
    g_pmEarDetect = PM_EAR_DETECT_T{};
    g_pmEarPieceDetTime = PM_EAR_DETECT_OFF;
    g_earonReported = false;
    g_lastStep = hal_TimGetUpTime();
    pmd_SetEarDetectHandler(PinStatus);
}

void pm::EarpieceStep(bool full)
{
    const UINT32 now = hal_TimGetUpTime();
    if (!full && (g_pmEarPieceDetTime == PM_EAR_DETECT_OFF || now - g_lastStep < g_pmEarPieceDetTime)) { return; }
    g_lastStep = now;
    if (!HasChannel()) { return; }
    PM_EAR_DETECT_T& e = g_pmEarDetect;
    if (e.mode != kInterruptMode && !hal_AudVMicValid() && !e.gpadcMonStarted) {
        pmd_EnablePower(PMD_POWER_EARPIECE, TRUE);
        hal_AnaGpadcOpen(Channel(), HAL_ANA_GPADC_ATP_100MS);
        e.gpadcMonStarted = TRUE;
    }
    if (hal_AudVMicValid()) {
        if (const UINT16 v = hal_AnaGpadcGet(Channel()); v != HAL_ANA_GPADC_BAD_VALUE) { Debounce(v); }
    }
    if (full && e.gpadcMonStarted) {
        hal_AnaGpadcClose(Channel());
        pmd_EnablePower(PMD_POWER_EARPIECE, FALSE);
        e.gpadcMonStarted = FALSE;
    }
}

UINT32 pm::EarpiecePeriod(bool inCall)
{
    const PM_EAR_DETECT_T& e = g_pmEarDetect;
    if (e.mode == kInterruptMode) {
        g_pmEarPieceDetTime = inCall ? kInCallTicks : kInterruptIdleTicks;
    } else if (e.debouncing) {
        g_pmEarPieceDetTime = kDebounceTicks;
    } else if (hal_AudVMicValid()) {
        g_pmEarPieceDetTime = inCall ? kInCallTicks : g_EarPieceDet_INT_Idle_Time;
    } else {
        g_pmEarPieceDetTime = PM_EAR_DETECT_OFF;
    }
    return g_pmEarPieceDetTime;
}
