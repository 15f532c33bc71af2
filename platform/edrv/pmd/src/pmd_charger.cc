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
constexpr UINT16 kBad = 0xFFFF;
constexpr INT16 kNoTemperature = -32768;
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
constexpr UINT32 kInvalidMean = 0x7FFF;         // a mean of two readings this high had a bad one
constexpr UINT16 kStableSamples = 10;           // samples since the charger's settings last changed
constexpr UINT16 kFullAbove = 10;               // mV over the termination that reads as full at rest
constexpr UINT32 kOffsetLearnAge = 0x77FFF;     // 30 s of charging after the reading at rest
constexpr UINT32 kRestReadingMaxAge = 0x95FFFF; // about 10 min: measured at rest again
constexpr UINT16 kDynamicHighMv = 3800;         // the current reduced above, restored below
constexpr UINT16 kDynamicLowMv = 3600;
constexpr PMD_CHARGE_CURRENT_T kDynamicCurrent = PMD_CHARGER_100MA;

UINT16 MedianOf(const UINT16* v, unsigned n) { return sxr_ComputeMedian_u16(v, static_cast<u16>(n)); }
INT16 MedianOf(const INT16* v, unsigned n) { return sxr_ComputeMedian_s16(v, static_cast<u16>(n)); }

// The last N samples; their median is the mean the manager works with (`none` while empty).
template <typename T, unsigned N, T none>
struct History {
    std::array<T, N> v {};
    unsigned count = 0, next = 0;
    void Reset() { count = next = 0; }
    void Push(T x)
    {
        v[next] = x;
        next = (next + 1) % N;
        if (count < N) { ++count; }
    }
    T Median() const { return count == 0 ? none : MedianOf(v.data(), count); }
};

struct Charger {
    PMD_CHARGER_STATUS_T status = PMD_CHARGER_UNKNOWN;
    PMD_CHARGING_STAGE_T stage = PMD_CHARGING_STAGE_OFF;
    PMD_CHARGER_HANDLER_T handler = nullptr;
    bool replayPending = false;
    UINT16 lastLevel = 0;
    History<UINT16, kBatterySamples, kBad> battery;
    History<UINT16, kMonitorSamples, kBad> charger;
    History<INT16, kMonitorSamples, kNoTemperature> temperature;
    PMD_CHARGER_VALIDITY_T chargerValid = PMD_CHARGER_VALIDITY_UNKNOWN;
    PMD_CHARGER_VALIDITY_T temperatureValid = PMD_CHARGER_VALIDITY_UNKNOWN;
    bool chargerMonitored = false;
    bool temperatureMonitored = false;
    bool stopped = false;
    bool smallCurrent = false;
    bool cutOff = false;          // charging stopped for good
    UINT32 startTime = 0;
    UINT32 pulseCounter = 0;
    bool thresholdReached = false;
    UINT32 thresholdTime = 0;
    bool firstCheck = false;
    PMD_CHARGE_CURRENT_T maxCurrent = PMD_CHARGER_50MA;
    bool highActivity = false;
    bool offsetValid = false;
    INT16 offset = 0;             // rest minus charging voltage, learnt while charging
    UINT32 readFailures = 0;      // battery readings the charging state found invalid
    UINT32 pulsePeriod = kPulsePeriod;
    UINT16 stableSamples = 0;
    UINT16 restMv = kBad;         // the battery at rest before charging (unknown: 0xFFFF)
    UINT32 restTime = 0;
    bool initOnForMeasure = false;   // charging since start-up, too low then to stop for a reading
    bool reduceCurrentDynamic = false;   // nothing sets it yet: the current follows the board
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

// A fused reference reading: an exponent n in bits 10-13 adds 1 << (n - 1); 10 bits kept.
UINT16 Reference(UINT16 fused)
{
    const unsigned n = (fused >> 10) & 0xF;
    return static_cast<UINT16>((n > 0 ? fused | 1u << (n - 1) : fused) & 0x3FF);
}

UINT16 Times(HAL_ANA_GPADC_MV_T mv, unsigned k)
{
    return mv == HAL_ANA_GPADC_BAD_VALUE ? kBad : static_cast<UINT16>(mv * k);
}

void SetCurrent(PMD_CHARGE_CURRENT_T current) { pmd_PmuSetChargeCurrent(current); }

// The millivolts of the board's channel for a measurement, behind its divider.
UINT16 ReadChannel(UINT8 PMD_CONFIG_T::*channel, unsigned divider)
{
    if (g_pmd.cfg == nullptr || Cfg().*channel >= HAL_ANA_GPADC_CHAN_QTY) { return kBad; }
    return Times(hal_AnaGpadcGet(static_cast<HAL_ANA_GPADC_CHAN_T>(Cfg().*channel)), divider);
}

// A measurement watched against its upper limit, with the hysteresis of its back-to-normal
// offset on the way back. An invalid sample is skipped.
template <typename T, unsigned N, T none>
PMD_CHARGER_VALIDITY_T Monitor(History<T, N, none>& history, T sample, UINT16 limit, UINT16 backOffset,
                               PMD_CHARGER_VALIDITY_T now, bool monitored)
{
    if (!monitored) { return PMD_CHARGER_VALIDITY_VALID; }
    if (sample == none) { return now; }
    history.Push(sample);
    if (history.count < kMonitorSamples) { return now; }
    const INT32 median = history.Median();
    const INT32 backTo = INT32 {limit} - backOffset;
    const bool invalid = median >= limit || (now == PMD_CHARGER_VALIDITY_INVALID && median >= backTo);
    const PMD_CHARGER_VALIDITY_T next = invalid ? PMD_CHARGER_VALIDITY_INVALID : PMD_CHARGER_VALIDITY_VALID;
    if (next == PMD_CHARGER_VALIDITY_INVALID && now != PMD_CHARGER_VALIDITY_INVALID) {
        g_chr.battery.Reset();
        g_chr.stage = PMD_CHARGING_STAGE_ERROR;
        pmd_StopCharging(TRUE);
    } else if (next == PMD_CHARGER_VALIDITY_VALID && now == PMD_CHARGER_VALIDITY_INVALID) {
        g_chr.startTime = hal_TimGetUpTime();
        g_chr.battery.Reset();
        pmd_ChargerEnterPulseStage();
    }
    return next;
}

// The end-of-charge voltage kept around the termination voltage (higher under high activity,
// whose load the reading does not show): first the small current goes, then the VFB code. How
// far a reading may stray depends on what charging adds to it: with a small known offset the
// reading is nearly the battery's own voltage, so the code follows it closely. TRUE when a
// setting changed.
bool RegulateVfb(UINT16 b)
{
    const INT32 t = Cfg().batteryLevelChargeTermMV + pmd_GetVfbWindowOffset();
    const INT16 offset = g_chr.offset;
    const bool smallOffset = offset >= -99 && offset <= -1;
    bool changed = false;
    if (b >= t + 20 && (b >= t + 40 || offset == 0 || offset < -100)) {
        changed = pmd_SetChargerVfb(PMD_CHARGER_VFB_INC) != FALSE;
    }
    if (b < t - 5) {
        if (g_chr.smallCurrent) {
            pmd_ChargerSmallCurrent(FALSE);
            changed = true;
        } else if (smallOffset || b < t - 25) {
            changed = pmd_SetChargerVfb(PMD_CHARGER_VFB_DEC) != FALSE || changed;
        }
    }
    return changed;
}

// Stores a sample unless the charger is on in a pulse; TRUE when the cycle ends there, with the
// charger switched on. On the pulse's other cycles the charger goes off so that the next sample
// is taken at rest.
bool SampleAndPulse(UINT16 b)
{
    const bool pulse = g_chr.stage == PMD_CHARGING_STAGE_PULSE;
    if (!pulse || g_chr.stopped) {
        g_chr.battery.Push(static_cast<UINT16>(b + HighActivityOffset()));
        if (g_chr.stableSamples < kStableSamples) { ++g_chr.stableSamples; }
    }
    if (!pulse) { return false; }
    if (g_chr.pulsePeriod < kPulsePeriod) { g_chr.pulsePeriod = kPulsePeriod; }
    ++g_chr.pulseCounter;
    if (g_chr.pulseCounter % g_chr.pulsePeriod != 0) {
        pmd_StopCharging(FALSE);
        return true;
    }
    pmd_StopCharging(TRUE);
    return false;
}

// The battery measured at rest: charged on when under the termination, else full.
PMD_CHARGER_STATUS_T DecideAtRest(UINT16 level, PMD_CHARGER_STATUS_T status, UINT32 now)
{
    const UINT16 t = Cfg().batteryLevelChargeTermMV;
    g_chr.restMv = level;
    g_chr.restTime = now;
    g_chr.initOnForMeasure = false;
    g_chr.offsetValid = false;
    g_chr.thresholdReached = false;
    g_chr.battery.Reset();
    if (level >= t + kFullAbove) {
        pmd_StopCharging(TRUE);
        g_chr.stage = PMD_CHARGING_STAGE_OFF;
        return PMD_CHARGER_FULL_CHARGE;
    }
    // Just under the termination: the last millivolts at a small current.
    if (level >= t + kSmallCurrentAbove && !g_chr.smallCurrent) { pmd_ChargerSmallCurrent(TRUE); }
    pmd_StopCharging(FALSE);
    g_chr.stage = PMD_CHARGING_STAGE_ON;
    return status != PMD_CHARGER_FULL_CHARGE ? PMD_CHARGER_FAST_CHARGE : status;
}

// What charging adds to the reading, learnt once the settings held for ten samples and the
// reading at rest is 30 s old. TRUE when the battery must be measured at rest again first:
// that reading is unknown or too old to compare with.
bool LearnOffset(UINT16 level, UINT32 now)
{
    if (g_chr.offsetValid) { return false; }
    const UINT32 age = now - g_chr.restTime;
    if (g_chr.restMv == kBad || age > kRestReadingMaxAge) { return true; }
    if (g_chr.stableSamples >= kStableSamples && age > kOffsetLearnAge) {
        g_chr.offsetValid = true;
        g_chr.offset = g_chr.restMv < level ? static_cast<INT16>(g_chr.restMv - level) : 0;
    }
    return false;
}

// Charging: the VFB regulation, the offset, and when to stop for a measurement at rest.
void Charge(UINT16 b, UINT16 level, UINT32 now)
{
    if (RegulateVfb(b)) {
        g_chr.stableSamples = 0;
        g_chr.offsetValid = false;
    }
    const bool remeasure = LearnOffset(level, now);
    const UINT16 t = Cfg().batteryLevelChargeTermMV;
    bool measure = remeasure || (g_chr.initOnForMeasure && g_chr.stableSamples >= kStableSamples);
    if (level >= t) {
        if (!g_chr.thresholdReached) {
            g_chr.thresholdReached = true;
            g_chr.thresholdTime = now;
        }
        // On the first check after a plug-in, after 600 s at the threshold, or once the battery
        // itself is well above it.
        measure = measure || g_chr.firstCheck || now - g_chr.thresholdTime > kThresholdWait ||
                  (g_chr.offsetValid && level + g_chr.offset >= t + kWellAboveThreshold);
    }
    if (measure && level >= kMinPulseLevel) {
        g_chr.battery.Reset();
        pmd_ChargerEnterPulseStage();
    }
    g_chr.firstCheck = false;
}

// Charging too long: stopped, and 2 s later measured at rest again.
PMD_CHARGER_STATUS_T CheckTimeout(PMD_CHARGER_STATUS_T status, UINT32 now)
{
    if (g_chr.stage == PMD_CHARGING_STAGE_ERROR) { return status; }
    const UINT64 elapsed = now - g_chr.startTime;
    const UINT64 timeout = Cfg().batteryChargeTimeout;
    if (elapsed > timeout + kTimeoutRestart) {
        g_chr.startTime = now;
        pmd_StopCharging(FALSE);
        g_chr.battery.Reset();
        pmd_ChargerEnterPulseStage();
    } else if (elapsed > timeout) {
        pmd_StopCharging(TRUE);
        status = PMD_CHARGER_FULL_CHARGE;
    }
    return status;
}
}  // namespace

extern "C" void pmd_ReduceChargingCurrentDynamic(UINT16 mv)
{
    if (mv > kDynamicHighMv) {
        pmd_SetChargeCurrent(kDynamicCurrent);
    } else if (mv < kDynamicLowMv) {
        pmd_SetChargeCurrent(g_chr.maxCurrent);
    }
}

extern "C" PMD_CHARGER_STATUS_T pmd_ChargerChargingState(UINT16* battLevel, INT16* battOffset)
{
    PMD_CHARGER_STATUS_T status = g_chr.status;
    const UINT32 mean = (UINT32 {pmd_GetGpadcBatteryLevel()} + pmd_GetGpadcBatteryLevel()) / 2;
    if (mean >= kInvalidMean) {
        ++g_chr.readFailures;
        if (battLevel != nullptr) { *battLevel = kBad; }
        return status;
    }
    const UINT16 b = static_cast<UINT16>(mean);
    const UINT32 now = hal_TimGetUpTime();
    UINT16 level = b;
    if (!SampleAndPulse(b)) {
        if (g_chr.battery.count >= kBatterySamples) {
            level = g_chr.battery.Median();
            if (g_chr.reduceCurrentDynamic) { pmd_ReduceChargingCurrentDynamic(level); }
            if (g_chr.stage == PMD_CHARGING_STAGE_OFF && level < Cfg().batteryLevelRechargeMV) { pmd_ChargerEnterPulseStage(); }
            if (g_chr.stage == PMD_CHARGING_STAGE_PULSE) {
                status = DecideAtRest(level, status, now);
            } else if (g_chr.stage == PMD_CHARGING_STAGE_ON) {
                Charge(b, level, now);
            }
        }
        status = CheckTimeout(status, now);
    }
    if (battLevel != nullptr) { *battLevel = level; }
    if (battOffset != nullptr) { *battOffset = g_chr.offsetValid ? g_chr.offset : 0; }
    return status;
}

namespace {

// The battery as it reads before charging: what the learnt offset is measured from.
void NoteRestLevel(UINT32 now)
{
    UINT16 mv = pmd_CalculateMeanBatteryLevel();
    if (mv == kBad) {
        const UINT16 read = pmd_GetGpadcBatteryLevel();
        mv = read != kBad ? static_cast<UINT16>(read + HighActivityOffset()) : g_chr.lastLevel;
    }
    g_chr.restMv = mv;
    g_chr.restTime = now;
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

extern "C" void pmd_ChargerPlugin(void)
{
    const UINT32 now = hal_TimGetUpTime();
    if (!g_chr.offsetValid) { NoteRestLevel(now); }
    g_chr.startTime = now;
    g_chr.stage = PMD_CHARGING_STAGE_ON;
    g_chr.firstCheck = true;
    g_chr.thresholdReached = false;
    g_chr.battery.Reset();
    g_chr.charger.Reset();
    g_chr.temperature.Reset();
    g_chr.chargerValid = g_chr.temperatureValid = PMD_CHARGER_VALIDITY_UNKNOWN;
    if (g_chr.chargerMonitored) {
        hal_AnaGpadcOpen(static_cast<HAL_ANA_GPADC_CHAN_T>(Cfg().chargerGpadcChannel), HAL_ANA_GPADC_ATP_2S);
    }
    pmd_InitMaxChargeCurrent();
    pmd_SetChargeCurrent(PMD_CHARGER_50MA);
    (void)pmd_SetChargerVfb(PMD_CHARGER_VFB_MAX);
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
    if (g_chr.chargerMonitored && Cfg().chargerGpadcChannel != Cfg().temperatureGpadcChannel) {
        hal_AnaGpadcClose(static_cast<HAL_ANA_GPADC_CHAN_T>(Cfg().chargerGpadcChannel));
    }
    g_chr.smallCurrent = false;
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

extern "C" BOOL pmd_GetChargerVoltageValidity(void)
{
    return g_chr.chargerValid != PMD_CHARGER_VALIDITY_INVALID ? TRUE : FALSE;
}

bool pmd_ChargerVoltageUsable() { return pmd_GetChargerVoltageValidity() != FALSE; }

extern "C" void pmd_InitMaxChargeCurrent(void)
{
    const PMD_CONFIG_T& cfg = Cfg();
    // A board without a USB current charges from USB at the charger's.
    const UINT8 usb = cfg.batteryChargeCurrentOnUsb != 0 ? cfg.batteryChargeCurrentOnUsb : cfg.batteryChargeCurrent;
    g_chr.maxCurrent = static_cast<PMD_CHARGE_CURRENT_T>(cfg.batteryChargeCurrent < usb ? cfg.batteryChargeCurrent : usb);
}

extern "C" void pmd_SetChargeCurrent(PMD_CHARGE_CURRENT_T current) { SetCurrent(current); }

extern "C" void pmd_UpdateChargeCurrentInternal(void)
{
    pmd_SetChargeCurrent(g_chr.smallCurrent ? kSmallCurrent : g_chr.maxCurrent);
}

extern "C" void pmd_ChargerEnterPulseStage(void)
{
    g_chr.stage = PMD_CHARGING_STAGE_PULSE;
    g_chr.pulseCounter = 0;
}

extern "C" void pmd_CutOffCharger(void)
{
    g_chr.cutOff = true;
    pmd_StopCharging(TRUE);
}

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
    pmd_InitMaxChargeCurrent();
    const QOZ_PMU_CHR_STATUS_T hw = pmd_PmuInitCharger();
    // The converter's two references, fused on the die.
    g_halGpadcCalibLow = Reference(pmd_GetEfuseValue(PMD_EFUSE_PAGE_VBAT_3P4));
    g_halGpadcCalibHigh = Reference(pmd_GetEfuseValue(PMD_EFUSE_PAGE_VBAT_4P2));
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
        } else {
            g_chr.initOnForMeasure = true;    // measured once charging has settled
        }
        g_chr.offset = static_cast<INT16>(offset);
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
    pmd_ChargerPlugin();
    StartManager(kManagerFastPeriod);
}

extern "C" void pmd_ChargerManager(void*)
{
    PMD_CHARGER_STATUS_T status = g_chr.status;
    if (pmd_GetChargerHwStatus() == CHR_STATUS_AC_OFF) {
        pmd_ChargerPlugout();
        _sxr_StopFunctionTimer(pmd_ChargerManager, 0);
        Report(PMD_CHARGER_UNPLUGGED);
        return;
    }
    if (status == PMD_CHARGER_UNKNOWN || status == PMD_CHARGER_UNPLUGGED) {
        status = PMD_CHARGER_PLUGGED;
    } else {
        const PMD_CHARGER_VALIDITY_T charger = pmd_ChargerMonChargerVolt();
        const PMD_CHARGER_VALIDITY_T temperature = pmd_ChargerMonBattTemperature();
        if (charger == PMD_CHARGER_VALIDITY_VALID && temperature == PMD_CHARGER_VALIDITY_VALID) {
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
    StartManager(known ? kManagerPeriod : kManagerFastPeriod);
    Report(status);
}

extern "C" void pmd_StopCharging(BOOL stop)
{
    if (g_chr.cutOff) { stop = TRUE; }
    if (g_chr.stopped == (stop != FALSE)) { return; }
    g_chr.stopped = stop != FALSE;
    pmd_ForceChargerFinished(stop);
}

extern "C" UINT16 pmd_GetGpadcBatteryLevel(void)
{
    return ReadChannel(&PMD_CONFIG_T::batteryGpadcChannel, 3);
}

extern "C" UINT16 pmd_GetGpadcChargerLevel(void)
{
    return ReadChannel(&PMD_CONFIG_T::chargerGpadcChannel, 6);
}

extern "C" UINT16 pmd_GetGpadcTemperatureLevel(void)
{
    return ReadChannel(&PMD_CONFIG_T::temperatureGpadcChannel, 1);
}

extern "C" INT16 pmd_TemperatureVolt2Degree(UINT16 volt)
{
    if (volt == kBad) { return kNoTemperature; }
    return static_cast<INT16>(volt > INT16_MAX ? INT16_MAX : volt);
}

extern "C" INT16 pmd_GetGpadcTemperatureSW(void) { return pmd_TemperatureVolt2Degree(pmd_GetGpadcTemperatureLevel()); }

extern "C" UINT16 pmd_CalculateMeanBatteryLevel(void) { return g_chr.battery.Median(); }
extern "C" UINT16 pmd_CalculateMeanChargerLevel(void) { return g_chr.charger.Median(); }
extern "C" INT16 pmd_CalculateMeanTemperature(void) { return g_chr.temperature.Median(); }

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
    pmd_UpdateChargeCurrentInternal();
}

extern "C" UINT16 pmd_GetVfbWindowOffset(void) { return g_chr.highActivity ? kHighActivityWindow : 0; }

extern "C" void pmd_SetHighActivity(BOOL on) { g_chr.highActivity = on != FALSE; }
extern "C" BOOL pmd_GetHighActivity(void) { return g_chr.highActivity ? TRUE : FALSE; }
extern "C" UINT16 pmd_GetHighActivityVoltOffset(void) { return HighActivityOffset(); }
