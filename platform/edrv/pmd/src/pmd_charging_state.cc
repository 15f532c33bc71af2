// The charger manager's cycle of measurement and decision: the battery's samples, the pulses that
// let it be measured at rest, the end-of-charge code kept around the termination voltage, the
// offset between charging and rest learnt on the way, and the charge time-out.
#include "hal_timers.h"
#include "pmd_charger_data.h"

using namespace pmd_chr;

namespace {
constexpr UINT32 kThresholdWait = 9830400;     // 600 s at the termination voltage
constexpr UINT32 kTimeoutRestart = 32768;      // 2 s of rest after a time-out
constexpr UINT16 kMinPulseLevel = 3500;
constexpr UINT16 kWellAboveThreshold = 15;
constexpr UINT16 kSmallCurrentAbove = 5;       // mV over the termination voltage
constexpr UINT32 kInvalidMean = 0x7FFF;        // a mean of two readings this high had a bad one
constexpr UINT16 kStableSamples = 10;          // samples since the charger's settings last changed
constexpr UINT16 kFullAbove = 10;              // mV over the termination that reads as full at rest
constexpr UINT32 kOffsetLearnAge = 0x77FFF;    // 30 s of charging after the reading at rest
constexpr UINT32 kRestReadingMaxAge = 0x95FFFF; // about 10 min: measured at rest again
constexpr UINT16 kDynamicHighMv = 3800;        // the current reduced above, restored below
constexpr UINT16 kDynamicLowMv = 3600;
constexpr PMD_CHARGE_CURRENT_T kDynamicCurrent = PMD_CHARGER_100MA;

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
    ++g_pmdChargerState.pulseCounter;
    if (g_pmdChargerState.pulseCounter % g_chr.pulsePeriod != 0) {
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
    const UINT64 elapsed = now - g_pmdChargerState.startTime;
    const UINT64 timeout = Cfg().batteryChargeTimeout;
    if (elapsed > timeout + kTimeoutRestart) {
        g_pmdChargerState.startTime = now;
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
    PMD_CHARGER_STATUS_T status = g_pmdChargerState.status;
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
