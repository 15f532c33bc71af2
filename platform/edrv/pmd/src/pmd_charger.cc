// The charger manager: while a charger is plugged it measures the battery at rest (pulse stage),
// charges it with the end-of-charge voltage regulated around the board's termination voltage
// (on), waits for the recharge threshold once full (off), and stops on a charger over-voltage or
// an over-temperature (error) until the measurements are back inside their hysteresis. Status
// changes go to the registered handler.
#include <array>

#include "hal_ana_gpadc.h"
#include "hal_assert.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "pmd_charger.h"
#include "pmd_neighbours.h"
#include "pmd_state.h"
#include "sxr_tls.h"
#include "tgt_board.h"

namespace {
enum class Validity : UINT8 { Unknown, Valid, Invalid };

constexpr UINT16 kBad = 0xFFFF;
constexpr UINT32 kManagerPeriod = 8192;        // 0.5 s once both measurements are known
constexpr UINT32 kManagerFastPeriod = 2048;    // 125 ms before
constexpr UINT32 kThresholdWait = 9830400;     // 600 s at the termination voltage
constexpr UINT32 kTimeoutRestart = 32768;      // 2 s of rest after a time-out
constexpr UINT32 kPulsePeriod = 2;
constexpr UINT16 kMinPulseLevel = 3500;
constexpr UINT16 kWellAboveThreshold = 15;
constexpr UINT16 kMaxTermination = 4300;
constexpr unsigned kBatterySamples = 10, kMonitorSamples = 5;
constexpr unsigned kStartAverage = 5;
constexpr UINT16 kSmallCurrentAbove = 5;       // mV over the termination voltage
constexpr UINT16 kHighActivityWindow = 30;
constexpr PMD_CHARGE_CURRENT_T kSmallCurrent = PMD_CHARGER_100MA;
constexpr UINT32 kStartRestTicks = 3276;       // 200 ms with charging stopped
constexpr UINT16 kStartMeasureAbove = 3499;
constexpr UINT32 kWeakStartTicks = 1638;       // 100 ms before switching off

template <unsigned N>
struct History {
    std::array<UINT16, N> v {};
    unsigned count = 0, next = 0;
    void Reset() { count = next = 0; }
    void Push(UINT16 x)
    {
        v[next] = x;
        next = (next + 1) % N;
        if (count < N) { ++count; }
    }
    UINT16 Median() const { return sxr_ComputeMedian_u16(v.data(), static_cast<u16>(count)); }
};

struct Charger {
    PMD_CHARGER_STATUS_T status = PMD_CHARGER_UNKNOWN;
    PMD_CHARGING_STAGE_T stage = PMD_CHARGING_STAGE_OFF;
    PMD_CHARGER_HANDLER_T handler = nullptr;
    bool replayPending = false;
    UINT16 lastLevel = 0;
    History<kBatterySamples> battery;
    History<kMonitorSamples> charger;
    History<kMonitorSamples> temperature;
    Validity chargerValid = Validity::Unknown;
    Validity temperatureValid = Validity::Unknown;
    bool chargerMonitored = false;
    bool temperatureMonitored = false;
    bool stopped = false;
    bool smallCurrent = false;
    UINT32 startTime = 0;
    UINT32 pulseCounter = 0;
    bool thresholdReached = false;
    UINT32 thresholdTime = 0;
    bool firstCheck = false;
    PMD_CHARGE_CURRENT_T maxCurrent = PMD_CHARGER_50MA;
    bool highActivity = false;
    bool offsetValid = false;
    INT16 offset = 0;             // rest minus charging voltage, learnt while charging
    const TGT_BATT_CAP_POINT_T* curve = nullptr;
    UINT8 curveLen = 0;
};
Charger g_chr;

const PMD_CONFIG_T& Cfg() { return *g_pmd.cfg; }

// While charging the higher end-of-charge codes draw less, so less of the offset applies.
UINT16 HighActivityOffset()
{
    if (!g_chr.highActivity) { return 0; }
    const UINT16 offset = Cfg().batteryOffsetHighActivityMV;
    if (g_chr.stage != PMD_CHARGING_STAGE_ON) { return offset; }
    const UINT16 code = pmd_ChargerVfbCode();
    return code < 5 ? static_cast<UINT16>(offset * 7 / 8) : static_cast<UINT16>(offset >> (code - 4));
}

bool PluggedStatus(PMD_CHARGER_STATUS_T s)
{
    return s == PMD_CHARGER_PLUGGED || s == PMD_CHARGER_FAST_CHARGE || s == PMD_CHARGER_FULL_CHARGE;
}

void StartManager(UINT32 period)
{
    _sxr_StopFunctionTimer(pmd_ChargerManager, 0);
    _sxr_StartFunctionTimer(period, pmd_ChargerManager, nullptr, 0, 0);
}

UINT16 Times(HAL_ANA_GPADC_MV_T mv, unsigned k)
{
    return mv == HAL_ANA_GPADC_BAD_VALUE ? kBad : static_cast<UINT16>(mv * k);
}

void SetCurrent(PMD_CHARGE_CURRENT_T current) { pmd_PmuSetChargeCurrent(current); }

void EnterPulse()
{
    g_chr.stage = PMD_CHARGING_STAGE_PULSE;
    g_chr.pulseCounter = 0;
}

// A measurement watched against its upper limit, with the hysteresis of its back-to-normal
// offset on the way back.
template <unsigned N>
Validity Monitor(History<N>& history, UINT16 sample, UINT16 limit, UINT16 backOffset, Validity now, bool monitored)
{
    if (!monitored) { return Validity::Valid; }
    if (sample == kBad) { return now; }
    history.Push(sample);
    if (history.count < kMonitorSamples) { return now; }
    const UINT16 median = history.Median();
    const UINT16 backTo = limit > backOffset ? static_cast<UINT16>(limit - backOffset) : 0;
    Validity next = Validity::Valid;
    if (median >= limit || (now == Validity::Invalid && median >= backTo)) { next = Validity::Invalid; }
    if (next == Validity::Invalid && now != Validity::Invalid) {
        g_chr.battery.Reset();
        g_chr.stage = PMD_CHARGING_STAGE_ERROR;
        pmd_StopCharging(TRUE);
    } else if (next == Validity::Valid && now == Validity::Invalid) {
        g_chr.startTime = hal_TimGetUpTime();
        g_chr.battery.Reset();
        EnterPulse();
    }
    return next;
}

void MonitorCharger()
{
    const Validity before = g_chr.chargerValid;
    g_chr.chargerValid = Monitor(g_chr.charger, pmd_GetGpadcChargerLevel(), Cfg().chargerLevelUpperLimit,
                                 Cfg().chargerOffsetBackToNormal, before, g_chr.chargerMonitored);
    if (before == Validity::Invalid && g_chr.chargerValid == Validity::Valid) { SetCurrent(g_chr.maxCurrent); }
}

void MonitorTemperature()
{
    const UINT16 sample = Cfg().temperatureGpadcChannel < HAL_ANA_GPADC_CHAN_QTY
                              ? hal_AnaGpadcGet(static_cast<HAL_ANA_GPADC_CHAN_T>(Cfg().temperatureGpadcChannel))
                              : kBad;
    g_chr.temperatureValid = Monitor(g_chr.temperature, sample, Cfg().temperatureUpperLimit,
                                     Cfg().temperatureOffsetBackToNormal, g_chr.temperatureValid, g_chr.temperatureMonitored);
}

// The end-of-charge voltage kept around the termination voltage (higher under high activity,
// whose load the reading does not show): first the small current goes, then the VFB code.
void RegulateVfb(UINT16 b)
{
    const UINT16 t = static_cast<UINT16>(Cfg().batteryLevelChargeTermMV + pmd_GetVfbWindowOffset());
    if (b >= t + 20) { (void)pmd_SetChargerVfb(PMD_CHARGER_VFB_INC); }
    if (b + 5 < t) {
        if (g_chr.smallCurrent) {
            pmd_ChargerSmallCurrent(FALSE);
        } else if (b + 25 < t) {
            (void)pmd_SetChargerVfb(PMD_CHARGER_VFB_DEC);
        }
    }
}

// One cycle of measurement and stage decision.
PMD_CHARGER_STATUS_T ChargingState(PMD_CHARGER_STATUS_T status)
{
    const UINT16 r1 = pmd_GetGpadcBatteryLevel();
    const UINT16 r2 = pmd_GetGpadcBatteryLevel();
    if (r1 == kBad || r2 == kBad) { return status; }
    const UINT16 b = static_cast<UINT16>((r1 + r2) / 2);
    const UINT32 now = hal_TimGetUpTime();
    if (g_chr.stage == PMD_CHARGING_STAGE_PULSE) {
        ++g_chr.pulseCounter;
        if (g_chr.pulseCounter % kPulsePeriod != 0) {
            pmd_StopCharging(FALSE);
            return status;
        }
        pmd_StopCharging(TRUE);           // the next sample is taken at rest
    }
    g_chr.battery.Push(static_cast<UINT16>(b + HighActivityOffset()));
    const UINT16 t = Cfg().batteryLevelChargeTermMV;
    if (g_chr.battery.count >= kBatterySamples) {
        const UINT16 level = g_chr.battery.Median();
        g_chr.lastLevel = level;
        if (g_chr.stage == PMD_CHARGING_STAGE_OFF && level < Cfg().batteryLevelRechargeMV) { EnterPulse(); }
        if (g_chr.stage == PMD_CHARGING_STAGE_PULSE && g_chr.pulseCounter % kPulsePeriod == 0) {
            g_chr.thresholdReached = false;
            g_chr.battery.Reset();
            if (level < t + 10) {
                // Just under the termination: the last millivolts at a small current.
                if (level >= t + kSmallCurrentAbove && !g_chr.smallCurrent) { pmd_ChargerSmallCurrent(TRUE); }
                pmd_StopCharging(FALSE);
                g_chr.stage = PMD_CHARGING_STAGE_ON;
                if (status != PMD_CHARGER_FULL_CHARGE) { status = PMD_CHARGER_FAST_CHARGE; }
            } else {
                pmd_StopCharging(TRUE);
                g_chr.stage = PMD_CHARGING_STAGE_OFF;
                status = PMD_CHARGER_FULL_CHARGE;
            }
        } else if (g_chr.stage == PMD_CHARGING_STAGE_ON) {
            RegulateVfb(b);
            if (level >= t) {
                if (!g_chr.thresholdReached) {
                    g_chr.thresholdReached = true;
                    g_chr.thresholdTime = now;
                }
                // Measured at rest on the first check after a plug-in, after 600 s at the
                // threshold, or once well above it.
                const bool wellAbove = level >= t + kWellAboveThreshold;
                if ((g_chr.firstCheck || wellAbove || now - g_chr.thresholdTime > kThresholdWait) && level >= kMinPulseLevel) {
                    g_chr.battery.Reset();
                    EnterPulse();
                }
            }
            g_chr.firstCheck = false;
        }
    }
    if (g_chr.stage != PMD_CHARGING_STAGE_ERROR) {
        const UINT32 elapsed = now - g_chr.startTime;
        if (elapsed > Cfg().batteryChargeTimeout + kTimeoutRestart) {
            g_chr.startTime = now;
            pmd_StopCharging(FALSE);
            g_chr.battery.Reset();
            EnterPulse();
        } else if (elapsed > Cfg().batteryChargeTimeout) {
            pmd_StopCharging(TRUE);
            status = PMD_CHARGER_FULL_CHARGE;
        }
    }
    return status;
}

void Plugin()
{
    g_chr.startTime = hal_TimGetUpTime();
    g_chr.stage = PMD_CHARGING_STAGE_ON;
    g_chr.firstCheck = true;
    g_chr.thresholdReached = false;
    g_chr.battery.Reset();
    g_chr.charger.Reset();
    g_chr.temperature.Reset();
    g_chr.chargerValid = g_chr.temperatureValid = Validity::Unknown;
    if (g_chr.chargerMonitored) {
        hal_AnaGpadcOpen(static_cast<HAL_ANA_GPADC_CHAN_T>(Cfg().chargerGpadcChannel), HAL_ANA_GPADC_ATP_2S);
    }
    SetCurrent(PMD_CHARGER_50MA);
    (void)pmd_SetChargerVfb(PMD_CHARGER_VFB_MAX);
    g_chr.stopped = true;
    pmd_StopCharging(FALSE);
    pmd_PmuChargerPlugin();
}

void Plugout()
{
    g_chr.stage = PMD_CHARGING_STAGE_OFF;
    g_chr.battery.Reset();
    g_chr.charger.Reset();
    g_chr.temperature.Reset();
    if (g_chr.chargerMonitored && Cfg().chargerGpadcChannel != Cfg().temperatureGpadcChannel) {
        hal_AnaGpadcClose(static_cast<HAL_ANA_GPADC_CHAN_T>(Cfg().chargerGpadcChannel));
    }
    g_chr.smallCurrent = false;
    g_chr.offsetValid = false;
    SetCurrent(PMD_CHARGER_50MA);
    (void)pmd_SetChargerVfb(PMD_CHARGER_VFB_MAX);
    g_chr.stopped = false;
    pmd_PmuChargerPlugout();
    pmd_ChargerIrqEnable(true);        // the next charger is seen when it is plugged in
}

void Report(PMD_CHARGER_STATUS_T status)
{
    if (status == g_chr.status) { return; }
    g_chr.status = status;
    if (g_chr.handler != nullptr) { g_chr.handler(status); }
}

void CheckCurve(const PMD_CONFIG_T& cfg)
{
    if (tgt_GetPmdBattCapCurve == nullptr) { return; }
    tgt_GetPmdBattCapCurve(&g_chr.curve, &g_chr.curveLen);
    if (g_chr.curve == nullptr || g_chr.curveLen == 0) { g_chr.curveLen = 0; return; }
    const TGT_BATT_CAP_POINT_T* c = g_chr.curve;
    const UINT8 n = g_chr.curveLen;
    if (c[0].mV != cfg.powerDownVoltageMV || c[0].percent != 0 || c[n - 1].mV != cfg.batteryLevelFullMV ||
        c[n - 1].percent != 100) {
        pmd_Misuse();
    }
    for (UINT8 i = 1; i < n; ++i) {
        if (c[i].mV <= c[i - 1].mV || c[i].percent < c[i - 1].percent) { pmd_Misuse(); }
    }
}
}  // namespace

bool pmd_ChargerVoltageUsable() { return g_chr.chargerValid != Validity::Invalid; }

extern "C" void pmd_InitCharger(void)
{
    const PMD_CONFIG_T& cfg = Cfg();
    const UINT16 t = cfg.batteryLevelChargeTermMV;
    if (cfg.batteryChargeCurrent == 0 || cfg.batteryChargeCurrent < cfg.batteryChargeCurrentOnUsb ||
        cfg.batteryLevelRechargeMV == 0 || t < cfg.batteryLevelRechargeMV || t < cfg.batteryLevelFullMV ||
        t > kMaxTermination) {
        pmd_Misuse();
    }
    const PMD_CHARGER_HANDLER_T handler = g_chr.handler;
    g_chr = Charger{};
    g_chr.handler = handler;
    g_chr.chargerMonitored = cfg.chargerGpadcChannel < HAL_ANA_GPADC_CHAN_QTY && cfg.chargerLevelUpperLimit != 0;
    g_chr.temperatureMonitored = cfg.temperatureGpadcChannel < HAL_ANA_GPADC_CHAN_QTY && cfg.temperatureUpperLimit != 0;
    if (g_chr.temperatureMonitored) {
        hal_AnaGpadcOpen(static_cast<HAL_ANA_GPADC_CHAN_T>(cfg.temperatureGpadcChannel), HAL_ANA_GPADC_ATP_2S);
    }
    CheckCurve(cfg);
    const UINT8 usb = cfg.batteryChargeCurrentOnUsb != 0 ? cfg.batteryChargeCurrentOnUsb : cfg.batteryChargeCurrent;
    g_chr.maxCurrent = static_cast<PMD_CHARGE_CURRENT_T>(cfg.batteryChargeCurrent < usb ? cfg.batteryChargeCurrent : usb);
    const QOZ_PMU_CHR_STATUS_T hw = pmd_PmuInitCharger();
    SetCurrent(PMD_CHARGER_50MA);
    (void)pmd_SetChargerVfb(PMD_CHARGER_VFB_MAX);
    UINT16 level = pmd_GetAverageGpadcBatteryLevel(kStartAverage);
    if (hw == CHR_STATUS_AC_ON) {
        g_chr.stage = PMD_CHARGING_STAGE_ON;
        g_chr.replayPending = true;
        g_chr.status = PMD_CHARGER_PLUGGED;
        // What the charger adds to the reading: measured at rest when the battery is not too
        // low to stop charging, else the board's estimate.
        INT32 offset = static_cast<INT16>(cfg.batteryOffsetPowerDownChargeMV);
        if (level != kBad && level + offset > kStartMeasureAbove) {
            pmd_StopCharging(TRUE);
            hal_TimDelay(kStartRestTicks);
            const UINT16 rest = pmd_GetAverageGpadcBatteryLevel(kStartAverage);
            offset = rest != kBad && rest < level ? rest - level : 0;
            pmd_StopCharging(FALSE);
        }
        if (level != kBad) { level = static_cast<UINT16>(level + offset); }
    } else {
        g_chr.status = PMD_CHARGER_UNPLUGGED;
    }
    if (level != kBad) { level = static_cast<UINT16>(level + HighActivityOffset()); }
    g_chr.lastLevel = level;
    // Without a charger a battery below the power-on voltage cannot run the module.
    if (hw != CHR_STATUS_AC_ON && level != kBad && level < cfg.powerOnVoltageMV) {
        hal_TimDelay(kWeakStartTicks);
        hal_SysShutdown();
    }
}

extern "C" void pmd_SetChargerStatusHandler(PMD_CHARGER_HANDLER_T handler)
{
    g_chr.handler = handler;
    if (g_chr.replayPending) {
        g_chr.replayPending = false;
        pmd_DcOnHandler(TRUE);
    }
}

extern "C" PMD_CHARGER_STATUS_T pmd_GetChargerStatus(void) { return g_chr.status; }
extern "C" PMD_CHARGING_STAGE_T pmd_GetChargingStage(void) { return g_chr.stage; }

extern "C" void pmd_DcOnHandler(BOOL on)
{
    if (!on) { return; }
    Plugin();
    StartManager(kManagerFastPeriod);
}

extern "C" void pmd_ChargerManager(void*)
{
    PMD_CHARGER_STATUS_T status = g_chr.status;
    if (pmd_GetChargerHwStatus() == CHR_STATUS_AC_OFF) {
        Plugout();
        _sxr_StopFunctionTimer(pmd_ChargerManager, 0);
        Report(PMD_CHARGER_UNPLUGGED);
        return;
    }
    if (status == PMD_CHARGER_UNKNOWN || status == PMD_CHARGER_UNPLUGGED) {
        status = PMD_CHARGER_PLUGGED;
    } else {
        MonitorCharger();
        MonitorTemperature();
        if (g_chr.chargerValid == Validity::Valid && g_chr.temperatureValid == Validity::Valid) {
            if (status == PMD_CHARGER_PLUGGED) {
                SetCurrent(g_chr.maxCurrent);
                g_chr.battery.Reset();
            }
            status = ChargingState(status);
            if (status == PMD_CHARGER_PLUGGED) { status = PMD_CHARGER_FAST_CHARGE; }
        } else if (g_chr.chargerValid == Validity::Invalid) {
            status = PMD_CHARGER_VOLTAGE_ERROR;
        } else if (g_chr.temperatureValid == Validity::Invalid) {
            status = PMD_CHARGER_TEMPERATURE_ERROR;
        }
    }
    const bool known = g_chr.chargerValid != Validity::Unknown && g_chr.temperatureValid != Validity::Unknown;
    StartManager(known ? kManagerPeriod : kManagerFastPeriod);
    Report(status);
}

extern "C" void pmd_StopCharging(BOOL stop)
{
    if (g_chr.stopped == (stop != FALSE)) { return; }
    g_chr.stopped = stop != FALSE;
    pmd_ForceChargerFinished(stop);
}

extern "C" UINT16 pmd_GetGpadcBatteryLevel(void)
{
    if (g_pmd.cfg == nullptr || Cfg().batteryGpadcChannel >= HAL_ANA_GPADC_CHAN_QTY) { return kBad; }
    return Times(hal_AnaGpadcGet(static_cast<HAL_ANA_GPADC_CHAN_T>(Cfg().batteryGpadcChannel)), 3);
}

extern "C" UINT16 pmd_GetGpadcChargerLevel(void)
{
    if (g_pmd.cfg == nullptr || Cfg().chargerGpadcChannel >= HAL_ANA_GPADC_CHAN_QTY) { return kBad; }
    return Times(hal_AnaGpadcGet(static_cast<HAL_ANA_GPADC_CHAN_T>(Cfg().chargerGpadcChannel)), 6);
}

extern "C" UINT8 pmd_BatteryLevelToPercent(UINT16 mv)
{
    const PMD_CONFIG_T& cfg = Cfg();
    if (mv <= cfg.powerDownVoltageMV) { return 0; }
    if (mv >= cfg.batteryLevelFullMV) { return 100; }
    if (g_chr.curveLen == 0) {
        return static_cast<UINT8>(100u * (mv - cfg.powerDownVoltageMV) / (cfg.batteryLevelFullMV - cfg.powerDownVoltageMV));
    }
    const TGT_BATT_CAP_POINT_T* c = g_chr.curve;
    UINT8 i = 1;
    while (i < g_chr.curveLen - 1 && mv >= c[i].mV) { ++i; }
    return static_cast<UINT8>(c[i - 1].percent + (c[i].percent - c[i - 1].percent) * (mv - c[i - 1].mV) / (c[i].mV - c[i - 1].mV));
}

extern "C" UINT16 pmd_GetAverageGpadcBatteryLevel(UINT32 count)
{
    UINT32 sum = 0;
    UINT32 valid = 0;
    for (UINT32 tries = 0; valid < count && tries < 4 * count; ++tries) {
        const UINT16 mv = pmd_GetGpadcBatteryLevel();
        if (mv != kBad) {
            sum += mv;
            ++valid;
        }
    }
    return valid == 0 ? kBad : static_cast<UINT16>(sum / valid);
}

extern "C" UINT16 pmd_GetRealTimeBatteryLevel(UINT8* pPercent)
{
    const UINT16 read = pmd_GetGpadcBatteryLevel();
    if (read == kBad) { return kBad; }
    const UINT16 atRest = static_cast<UINT16>(read + HighActivityOffset());
    UINT16 level = atRest;
    if (PluggedStatus(g_chr.status) && g_chr.stage == PMD_CHARGING_STAGE_PULSE) {
        level = kBad;
    } else if (PluggedStatus(g_chr.status) && g_chr.stage == PMD_CHARGING_STAGE_ON && !g_chr.stopped) {
        level = g_chr.offsetValid ? static_cast<UINT16>(atRest + g_chr.offset) : kBad;
    } else if (g_chr.status == PMD_CHARGER_UNPLUGGED) {
        g_chr.battery.Push(atRest);
    }
    if (level == kBad) { return kBad; }
    g_chr.lastLevel = level;
    if (pPercent != nullptr) { *pPercent = pmd_BatteryLevelToPercent(level); }
    return level;
}

extern "C" UINT16 pmd_GetBatteryLevel(UINT8* pPercent)
{
    UINT16 level = pmd_GetRealTimeBatteryLevel(nullptr);
    if (level == kBad) { level = g_chr.lastLevel; }
    if (pPercent != nullptr) { *pPercent = pmd_BatteryLevelToPercent(level); }
    return level;
}

extern "C" UINT8 pmd_GetPowerOnVoltPercent(void) { return pmd_BatteryLevelToPercent(Cfg().powerOnVoltageMV); }
extern "C" UINT8 pmd_GetPowerDownVoltPercent(void) { return pmd_BatteryLevelToPercent(Cfg().powerDownVoltageMV); }

extern "C" void pmd_ChargerSmallCurrent(BOOL on)
{
    g_chr.smallCurrent = on != FALSE;
    SetCurrent(on ? kSmallCurrent : g_chr.maxCurrent);
}

extern "C" UINT16 pmd_GetVfbWindowOffset(void) { return g_chr.highActivity ? kHighActivityWindow : 0; }

extern "C" void pmd_SetHighActivity(BOOL on) { g_chr.highActivity = on != FALSE; }
extern "C" BOOL pmd_GetHighActivity(void) { return g_chr.highActivity ? TRUE : FALSE; }
extern "C" UINT16 pmd_GetHighActivityVoltOffset(void) { return HighActivityOffset(); }
