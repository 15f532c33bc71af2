// The charger manager: while a charger is plugged it measures the battery at rest (pulse stage),
// charges it with the end-of-charge voltage regulated around the board's termination voltage
// (on), waits for the recharge threshold once full (off), and stops on a charger over-voltage or
// an over-temperature (error) until the measurements are back inside their hysteresis. Status
// changes go to the registered handler.
#include "hal_ana_gpadc.h"
#include "hal_assert.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "pmd_charger.h"
#include "pmd_charger_data.h"
#include "pmd_neighbours.h"
#include "pmd_state.h"
#include "tgt_board.h"

using namespace pmd_chr;

pmd_chr::Charger pmd_chr::g_chr;

namespace {
constexpr UINT32 kManagerPeriod = 8192;        // 0.5 s once both measurements are known
constexpr UINT32 kManagerFastPeriod = 2048;    // 125 ms before
constexpr UINT16 kMaxTermination = 4300;
constexpr unsigned kStartAverage = 5;
constexpr PMD_CHARGE_CURRENT_T kSmallCurrent = PMD_CHARGER_100MA;
constexpr UINT32 kStartRestTicks = 3276;       // 200 ms with charging stopped
constexpr UINT16 kStartMeasureAbove = 3499;
constexpr UINT32 kWeakStartTicks = 1638;       // 100 ms before switching off

// Stopping the timer first leaves a single pending run, counted from now. The manager calls this
// at the end of each run that still finds a charger.
void StartManager(UINT32 period)
{
    _sxr_StopFunctionTimer(pmd_ChargerManager, 0);
    _sxr_StartFunctionTimer(period, pmd_ChargerManager, nullptr, 0, 0);
}

UINT16 Times(HAL_ANA_GPADC_MV_T mv, unsigned k)
{
    // A bad value has to be caught before scaling, as its multiple would pass for a real voltage.
    return mv == HAL_ANA_GPADC_BAD_VALUE ? kBad : static_cast<UINT16>(mv * k);
}


// The millivolts of the board's channel for a measurement, behind its divider.
UINT16 ReadChannel(UINT8 PMD_CONFIG_T::*channel, unsigned divider)
{
    // The member pointer picks which of the board's channels to read. A missing configuration or a
    // channel number out of range reads as bad, so callers need no check of their own.
    if (g_pmd.cfg == nullptr || Cfg().*channel >= HAL_ANA_GPADC_CHAN_QTY) { return kBad; }
    return Times(hal_AnaGpadcGet(static_cast<HAL_ANA_GPADC_CHAN_T>(Cfg().*channel)), divider);
}

// A measurement watched against its upper limit, with the hysteresis of its back-to-normal
// offset on the way back. An invalid sample is skipped.
template <typename T, unsigned N, T none>
PMD_CHARGER_VALIDITY_T Monitor(History<T, N, none>& history, T sample, UINT16 limit, UINT16 backOffset,
                               PMD_CHARGER_VALIDITY_T now, bool monitored)
{
    // A measurement the board does not watch counts as valid at once, so it never holds back
    // charging.
    if (!monitored) { return PMD_CHARGER_VALIDITY_VALID; }
    if (sample == none) { return now; }
    history.Push(sample);
    // Until enough samples are in, the old verdict stands, which after a plug-in is unknown.
    if (history.count < kMonitorSamples) { return now; }
    const INT32 median = history.Median();
    const INT32 backTo = INT32 {limit} - backOffset;
    // With a limit of 6500 and an offset of 200, a median of 6500 is invalid and stays so until it
    // falls below 6300. A median of 6400 is therefore valid on the way up but still invalid on the
    // way down.
    const bool invalid = median >= limit || (now == PMD_CHARGER_VALIDITY_INVALID && median >= backTo);
    const PMD_CHARGER_VALIDITY_T next = invalid ? PMD_CHARGER_VALIDITY_INVALID : PMD_CHARGER_VALIDITY_VALID;
    // Runs only on the change to invalid, not on each further bad sample.
    if (next == PMD_CHARGER_VALIDITY_INVALID && now != PMD_CHARGER_VALIDITY_INVALID) {
        g_chr.battery.Reset();
        g_chr.stage = PMD_CHARGING_STAGE_ERROR;
        pmd_StopCharging(TRUE);
    } else if (next == PMD_CHARGER_VALIDITY_VALID && now == PMD_CHARGER_VALIDITY_INVALID) {
        // Coming back from an error starts again with the battery measured at rest, with its
        // history emptied and the start time renewed. A first verdict of valid, coming from
        // unknown, skips this.
        g_pmdChargerState.startTime = hal_TimGetUpTime();
        g_chr.battery.Reset();
        pmd_ChargerEnterPulseStage();
    }
    return next;
}

// The battery as it reads before charging: what the learnt offset is measured from.
void NoteRestLevel(UINT32 now)
{
    // The median of the unplugged samples is preferred, then a fresh reading corrected for high
    // activity, and last the stored level.
    UINT16 mv = pmd_CalculateMeanBatteryLevel();
    if (mv == kBad) {
        const UINT16 read = pmd_GetGpadcBatteryLevel();
        mv = read != kBad ? static_cast<UINT16>(read + HighActivityOffset()) : g_pmdChargerState.batteryLevel;
    }
    g_chr.restMv = mv;
    g_chr.restTime = now;
}

void Report(PMD_CHARGER_STATUS_T status)
{
    if (status == g_pmdChargerState.status) { return; }
    // The status is stored before the call, so a handler that asks pmd_GetChargerStatus gets the
    // new one.
    g_pmdChargerState.status = status;
    if (g_pmdChargerState.handler != nullptr) { g_pmdChargerState.handler(status); }
}

void CheckCurve(const PMD_CONFIG_T& cfg)
{
    const PMD_BOARD_T* board = pmd_Board();
    if (board == nullptr || board->getBattCapCurve == nullptr) { return; }
    board->getBattCapCurve(&g_chr.curve, &g_chr.curveLen);
    // An empty curve sets the length to zero, which makes pmd_BatteryLevelToPercent use its
    // straight line.
    if (g_chr.curve == nullptr || g_chr.curveLen == 0) { g_chr.curveLen = 0; return; }
    const TGT_BATT_CAP_POINT_T* c = g_chr.curve;
    const UINT8 n = g_chr.curveLen;
    // The curve's ends have to match the board's limits, because the percent lookup answers 0 and
    // 100 at those limits without consulting the curve.
    if (c[0].mV != cfg.powerDownVoltageMV || c[0].percent != 0 || c[n - 1].mV != cfg.batteryLevelFullMV ||
        c[n - 1].percent != 100) {
        pmd_Misuse();
    }
    for (UINT8 i = 1; i < n; ++i) {
        // Equal voltages would make the percent lookup divide by zero. Equal percents are allowed
        // and give a flat stretch.
        if (c[i].mV <= c[i - 1].mV || c[i].percent < c[i - 1].percent) { pmd_Misuse(); }
    }
}
}  // namespace

extern "C" void pmd_ChargerPlugin(void)
{
    const UINT32 now = hal_TimGetUpTime();
    // This has to come before the battery history is reset below, since the rest level is taken
    // from that history.
    if (!g_chr.offsetValid) { NoteRestLevel(now); }
    g_pmdChargerState.startTime = now;
    g_chr.stage = PMD_CHARGING_STAGE_ON;
    g_chr.firstCheck = true;
    g_chr.thresholdReached = false;
    g_chr.battery.Reset();
    g_chr.charger.Reset();
    g_chr.temperature.Reset();
    // Unknown verdicts keep the manager on its fast period until both measurements have been
    // judged.
    g_chr.chargerValid = g_chr.temperatureValid = PMD_CHARGER_VALIDITY_UNKNOWN;
    if (g_chr.chargerMonitored) {
        hal_AnaGpadcOpen(static_cast<HAL_ANA_GPADC_CHAN_T>(Cfg().chargerGpadcChannel), HAL_ANA_GPADC_ATP_2S);
    }
    pmd_InitMaxChargeCurrent();
    // The current stays at this low value until the manager finds both measurements valid and
    // applies the full one.
    pmd_SetChargeCurrent(PMD_CHARGER_50MA);
    (void)pmd_SetChargerVfb(PMD_CHARGER_VFB_MAX);
    // pmd_StopCharging ignores a request for the state it already holds. Marking charging as
    // stopped makes the next call go through to the hardware.
    g_chr.stopped = true;
    pmd_StopCharging(FALSE);
    pmd_PmuChargerPlugin();
}

extern "C" void pmd_ChargerPlugout(void)
{
    g_chr.stage = PMD_CHARGING_STAGE_OFF;
    g_chr.battery.Reset();
    g_chr.charger.Reset();
    g_chr.temperature.Reset();
    // When both measurements share a channel it stays open, as the temperature side opened it in
    // pmd_InitCharger.
    if (g_chr.chargerMonitored && Cfg().chargerGpadcChannel != Cfg().temperatureGpadcChannel) {
        hal_AnaGpadcClose(static_cast<HAL_ANA_GPADC_CHAN_T>(Cfg().chargerGpadcChannel));
    }
    g_chr.smallCurrent = false;
    // Forgetting the learnt offset makes the next plug-in note a new rest level.
    g_chr.offsetValid = false;
    pmd_SetChargeCurrent(PMD_CHARGER_50MA);
    (void)pmd_SetChargerVfb(PMD_CHARGER_VFB_MAX);
    g_chr.stopped = false;
    pmd_PmuChargerPlugout();
    pmd_ChargerIrqEnable(true);        // the next charger is seen when it is plugged in
}

extern "C" PMD_CHARGER_VALIDITY_T pmd_ChargerMonChargerVolt(void)
{
    const PMD_CHARGER_VALIDITY_T before = g_chr.chargerValid;
    g_chr.chargerValid = Monitor(g_chr.charger, pmd_GetGpadcChargerLevel(), Cfg().chargerLevelUpperLimit,
                                 Cfg().chargerOffsetBackToNormal, before, g_chr.chargerMonitored);
    // After a voltage error the status is no longer plugged, so the manager's own current update
    // does not run and the current is set again here.
    if (before == PMD_CHARGER_VALIDITY_INVALID && g_chr.chargerValid == PMD_CHARGER_VALIDITY_VALID) {
        pmd_UpdateChargeCurrentInternal();
    }
    return g_chr.chargerValid;
}

extern "C" PMD_CHARGER_VALIDITY_T pmd_ChargerMonBattTemperature(void)
{
    g_chr.temperatureValid = Monitor(g_chr.temperature, pmd_GetGpadcTemperatureSW(), Cfg().temperatureUpperLimit,
                                     Cfg().temperatureOffsetBackToNormal, g_chr.temperatureValid,
                                     g_chr.temperatureMonitored);
    return g_chr.temperatureValid;
}

// An unknown verdict counts as valid here; only a proven over-voltage answers FALSE.
extern "C" BOOL pmd_GetChargerVoltageValidity(void)
{
    return g_chr.chargerValid != PMD_CHARGER_VALIDITY_INVALID ? TRUE : FALSE;
}


extern "C" void pmd_InitMaxChargeCurrent(void)
{
    const PMD_CONFIG_T& cfg = Cfg();
    // A board without a USB current charges from USB at the charger's.
    const UINT8 usb = cfg.batteryChargeCurrentOnUsb != 0 ? cfg.batteryChargeCurrentOnUsb : cfg.batteryChargeCurrent;
    // The smaller setting wins: 8 for the charger and 4 for USB give 4, while 8 and 0 give 8.
    g_chr.maxCurrent = static_cast<PMD_CHARGE_CURRENT_T>(cfg.batteryChargeCurrent < usb ? cfg.batteryChargeCurrent : usb);
}

extern "C" void pmd_SetChargeCurrent(PMD_CHARGE_CURRENT_T current) { pmd_PmuSetChargeCurrent(current); }

extern "C" void pmd_UpdateChargeCurrentInternal(void)
{
    pmd_SetChargeCurrent(g_chr.smallCurrent ? kSmallCurrent : g_chr.maxCurrent);
}

extern "C" void pmd_ChargerEnterPulseStage(void)
{
    g_chr.stage = PMD_CHARGING_STAGE_PULSE;
    g_pmdChargerState.pulseCounter = 0;
}

// The flag outlasts this call: while it is set, pmd_StopCharging turns every request to resume
// into a stop.
extern "C" void pmd_CutOffCharger(void)
{
    g_chr.cutOff = true;
    pmd_StopCharging(TRUE);
}

extern "C" void pmd_InitCharger(void)
{
    const PMD_CONFIG_T& cfg = Cfg();
    const UINT16 t = cfg.batteryLevelChargeTermMV;
    // The termination voltage may not lie below the recharge or full level, nor above
    // kMaxTermination. The charge current must be set and may not be smaller than the USB one.
    if (cfg.batteryChargeCurrent == 0 || cfg.batteryChargeCurrent < cfg.batteryChargeCurrentOnUsb ||
        cfg.batteryLevelRechargeMV == 0 || t < cfg.batteryLevelRechargeMV || t < cfg.batteryLevelFullMV ||
        t > kMaxTermination) {
        pmd_Misuse();
    }
    // The registered handler is carried over the reset of both state structures.
    const PMD_CHARGER_HANDLER_T handler = g_pmdChargerState.handler;
    g_chr = Charger{};
    g_pmdChargerState = PMD_MAP_CHARGER_STATE_T{};
    g_pmdChargerState.handler = handler;
    // A board turns a measurement off with a channel number out of range or a limit of zero.
    g_chr.chargerMonitored = cfg.chargerGpadcChannel < HAL_ANA_GPADC_CHAN_QTY && cfg.chargerLevelUpperLimit != 0;
    g_chr.temperatureMonitored = cfg.temperatureGpadcChannel < HAL_ANA_GPADC_CHAN_QTY && cfg.temperatureUpperLimit != 0;
    if (g_chr.temperatureMonitored) {
        hal_AnaGpadcOpen(static_cast<HAL_ANA_GPADC_CHAN_T>(cfg.temperatureGpadcChannel), HAL_ANA_GPADC_ATP_2S);
    }
    CheckCurve(cfg);
    pmd_InitMaxChargeCurrent();
    const QOZ_PMU_CHR_STATUS_T hw = pmd_PmuInitCharger();
    pmd_SetChargeCurrent(PMD_CHARGER_50MA);
    (void)pmd_SetChargerVfb(PMD_CHARGER_VFB_MAX);
    UINT16 level = pmd_GetAverageGpadcBatteryLevel(kStartAverage);
    if (hw == CHR_STATUS_AC_ON) {
        g_chr.stage = PMD_CHARGING_STAGE_ON;
        // The plug-in sequence and the manager's timer are left until pmd_SetChargerStatusHandler
        // is called.
        g_chr.replayPending = true;
        g_pmdChargerState.status = PMD_CHARGER_PLUGGED;
        // What the charger adds to the reading: measured at rest when the battery is not too
        // low to stop charging, else the board's estimate.
        INT32 offset = static_cast<INT16>(cfg.batteryOffsetPowerDownChargeMV);
        // With an estimate of -50, a reading of 3600 gives 3550 and is measured at rest, while
        // 3520 gives 3470 and keeps the estimate.
        if (level != kBad && level + offset > kStartMeasureAbove) {
            pmd_StopCharging(TRUE);
            // The battery voltage needs time to settle after charging stops before it reads as at
            // rest.
            hal_TimDelay(kStartRestTicks);
            const UINT16 rest = pmd_GetAverageGpadcBatteryLevel(kStartAverage);
            // A reading of 4100 while charging and 4050 at rest gives -50. A failed or higher rest
            // reading gives 0, so the offset can never raise the level here.
            offset = rest != kBad && rest < level ? rest - level : 0;
            pmd_StopCharging(FALSE);
        } else {
            g_chr.initOnForMeasure = true;    // measured once charging has settled
        }
        g_chr.offset = static_cast<INT16>(offset);
        if (level != kBad) { level = static_cast<UINT16>(level + offset); }
    } else {
        g_pmdChargerState.status = PMD_CHARGER_UNPLUGGED;
    }
    if (level != kBad) { level = static_cast<UINT16>(level + HighActivityOffset()); }
    g_pmdChargerState.batteryLevel = level;
    // Without a charger a battery below the power-on voltage cannot run the module.
    if (hw != CHR_STATUS_AC_ON && level != kBad && level < cfg.powerOnVoltageMV) {
        hal_TimDelay(kWeakStartTicks);
        hal_SysShutdown();
    }
}

extern "C" void pmd_SetChargerStatusHandler(PMD_CHARGER_HANDLER_T handler)
{
    g_pmdChargerState.handler = handler;
    if (g_chr.replayPending) {
        // Cleared first, so the replay happens once however often a handler is registered.
        g_chr.replayPending = false;
        pmd_DcOnHandler(TRUE);
    }
}

extern "C" PMD_CHARGER_STATUS_T pmd_GetChargerStatus(void) { return g_pmdChargerState.status; }
extern "C" PMD_CHARGING_STAGE_T pmd_GetChargingStage(void) { return g_chr.stage; }

extern "C" void pmd_DcOnHandler(BOOL on)
{
    // Removal is not handled here: the manager notices it by polling the hardware status.
    if (!on) { return; }
    pmd_ChargerPlugin();
    StartManager(kManagerFastPeriod);
}

extern "C" void pmd_ChargerManager(void*)
{
    PMD_CHARGER_STATUS_T status = g_pmdChargerState.status;
    // Removal is checked before anything else. The state is cleared and the timer stopped before
    // the handler hears of it, and this return leaves the timer unarmed.
    if (pmd_GetChargerHwStatus() == CHR_STATUS_AC_OFF) {
        pmd_ChargerPlugout();
        _sxr_StopFunctionTimer(pmd_ChargerManager, 0);
        Report(PMD_CHARGER_UNPLUGGED);
        return;
    }
    // The first run after a plug-in only reports the charger; sampling starts with the next run.
    if (status == PMD_CHARGER_UNKNOWN || status == PMD_CHARGER_UNPLUGGED) {
        status = PMD_CHARGER_PLUGGED;
    } else {
        const PMD_CHARGER_VALIDITY_T charger = pmd_ChargerMonChargerVolt();
        const PMD_CHARGER_VALIDITY_T temperature = pmd_ChargerMonBattTemperature();
        // Both verdicts must be valid to go on charging. If one is still unknown and neither is
        // invalid, the status stays as it was.
        if (charger == PMD_CHARGER_VALIDITY_VALID && temperature == PMD_CHARGER_VALIDITY_VALID) {
            // This is the first pass with both verdicts valid: the current rises from its plug-in
            // value, and battery samples taken at the old current are dropped.
            if (status == PMD_CHARGER_PLUGGED) {
                pmd_UpdateChargeCurrentInternal();
                g_chr.battery.Reset();
            }
            status = pmd_ChargerChargingState(nullptr, nullptr);
            if (status == PMD_CHARGER_PLUGGED) { status = PMD_CHARGER_FAST_CHARGE; }
        } else if (charger == PMD_CHARGER_VALIDITY_INVALID) {
            status = PMD_CHARGER_VOLTAGE_ERROR;
        } else if (temperature == PMD_CHARGER_VALIDITY_INVALID) {
            status = PMD_CHARGER_TEMPERATURE_ERROR;
        }
    }
    const bool known = g_chr.chargerValid != PMD_CHARGER_VALIDITY_UNKNOWN &&
                       g_chr.temperatureValid != PMD_CHARGER_VALIDITY_UNKNOWN;
    // The next run is armed before the handler is called.
    StartManager(known ? kManagerPeriod : kManagerFastPeriod);
    Report(status);
}

extern "C" void pmd_StopCharging(BOOL stop)
{
    // The cut-off is applied before the comparison, so a request to resume counts as a stop and
    // cannot undo it.
    if (g_chr.cutOff) { stop = TRUE; }
    if (g_chr.stopped == (stop != FALSE)) { return; }
    g_chr.stopped = stop != FALSE;
    pmd_ForceChargerFinished(stop);
}

extern "C" UINT16 pmd_GetGpadcBatteryLevel(void)
{
    // A pin reading of 1300 stands for a battery at 3900.
    return ReadChannel(&PMD_CONFIG_T::batteryGpadcChannel, 3);
}

extern "C" UINT16 pmd_GetGpadcChargerLevel(void)
{
    // A pin reading of 850 stands for a charger at 5100, the scale in which the board's upper
    // limit is compared.
    return ReadChannel(&PMD_CONFIG_T::chargerGpadcChannel, 6);
}

extern "C" UINT16 pmd_GetGpadcTemperatureLevel(void)
{
    return ReadChannel(&PMD_CONFIG_T::temperatureGpadcChannel, 1);
}

extern "C" void pmd_ChargerSmallCurrent(BOOL on)
{
    // The choice is remembered, so later current updates keep to it until it is turned off or the
    // charger is unplugged.
    g_chr.smallCurrent = on != FALSE;
    pmd_UpdateChargeCurrentInternal();
}
