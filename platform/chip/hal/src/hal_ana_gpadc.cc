// The GPADC driver: channel periods, one measurement at a time, and the two-point conversion.
#include "hal_ana_gpadc.h"

#include <algorithm>
#include <iterator>

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_drivers.h"
#include "hal_open.h"
#include "hal_timers.h"
#include "pwm.h"

extern "C" {
HAL_ANA_GPADC_ATP_T g_halGpadcAtpConfig[HAL_ANA_GPADC_CHAN_QTY] = {
    HAL_ANA_GPADC_ATP_QTY, HAL_ANA_GPADC_ATP_QTY, HAL_ANA_GPADC_ATP_QTY, HAL_ANA_GPADC_ATP_QTY,
    HAL_ANA_GPADC_ATP_QTY, HAL_ANA_GPADC_ATP_QTY, HAL_ANA_GPADC_ATP_QTY, HAL_ANA_GPADC_ATP_QTY,
};
BOOL g_GpdacBusy = FALSE;
UINT16 g_halGpadcCalibLow = 0;
UINT16 g_halGpadcCalibHigh = 0;
BOOL g_halGpadcCalibrated = FALSE;
INT32 g_halGpadcSlope = 0;
INT32 g_halGpadcIntcpt = 0;
}

namespace {
constexpr UINT32 kSelectSettleTicks = 4;     // the die's multiplexer and the first conversion
constexpr UINT32 kRestartAfterTicks = 5;
// A converter that never answers: the measurement gives up after this many restarts (about
// 0.3 s) rather than hang its caller.
constexpr UINT32 kMaxRestarts = 1000;
// The two reference voltages: the battery's 3.4 V and 4.2 V behind the divider by 3.
constexpr INT32 kLowRefUv = 1133000;
constexpr INT32 kHighRefUv = 1400000;

void Select(const HAL_PMD_HOOKS_T& pmd, UINT32 channel)
{
    pmd.gpadcEnableChannel(channel);
    hal_TimDelay(kSelectSettleTicks);
}

// Polls the data register; once 5 ticks passed without a result, each poll restarts the
// conversion first.
UINT16 Measure(const HAL_PMD_HOOKS_T& pmd, UINT32 channel)
{
    const UINT32 start = hal_TimGetUpTime();
    for (UINT32 restarts = 0; restarts <= kMaxRestarts;) {
        if (hal_TimGetUpTime() - start >= kRestartAfterTicks) {
            pmd.gpadcDisable();
            hal_TimDelay(1);
            Select(pmd, channel);
            ++restarts;
        }
        const UINT32 data = hwp_pwm->gpadcData;
        if (data & GPADC_DATA_READY) { return static_cast<UINT16>(data & GPADC_DATA_MASK); }
    }
    return HAL_ANA_GPADC_BAD_VALUE;
}

bool TakeBusy()
{
    CriticalSection cs;   // two callers from different tasks may race for the converter
    if (g_GpdacBusy) { return false; }
    g_GpdacBusy = TRUE;
    return true;
}

void ReleaseBusy()
{
    CriticalSection cs;
    g_GpdacBusy = FALSE;
}

// The references: those given by the charger's set-up when the battery is on channel 7, else
// the calibration buffer's. False when the build has neither.
bool References(UINT16& low, UINT16& high)
{
    const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("GPADC references");
    const bool batteryOn7 = pmd != nullptr && pmd->batteryGpadcChannel() == HAL_ANA_GPADC_CHAN_7;
    if (batteryOn7 && g_halGpadcCalibHigh != 0) {
        low = g_halGpadcCalibLow;
        high = g_halGpadcCalibHigh;
        return true;
    }
    const HAL_CALIB_HOOKS_T* calib = hal_CalibHooks("GPADC references");
    if (g_halCalibration == nullptr || calib == nullptr) { return false; }
    return calib->gpadcReferences(&low, &high) != FALSE;
}

bool Calibrate()
{
    UINT16 low = 0;
    UINT16 high = 0;
    if (!References(low, high)) { return false; }
    if (low >= high) { hal_DbgAssert("Invalid GPADC calib value: %d, %d", low, high); }
    const INT32 span = high - low;
    g_halGpadcSlope = (kHighRefUv - kLowRefUv) / span;
    g_halGpadcIntcpt = static_cast<INT32>((static_cast<INT64>(high) * kLowRefUv - static_cast<INT64>(low) * kHighRefUv) /
                                          (static_cast<INT64>(span) * 1000));
    g_halGpadcCalibrated = TRUE;
    return true;
}
}  // namespace

extern "C" void hal_AnaGpadcOpen(HAL_ANA_GPADC_CHAN_T channel, HAL_ANA_GPADC_ATP_T atp)
{
    const HAL_CALIB_HOOKS_T* calib = hal_CalibHooks("GPADC open");
    const CALIB_CALIBRATION_T* buffer = calib != nullptr ? calib->getPointers() : nullptr;
    if (g_halCalibration != buffer) { hal_DbgAssert("GPADC Opening with HAL calib pointer inconsistency"); }
    if (static_cast<UINT32>(channel) >= HAL_ANA_GPADC_CHAN_QTY) { return; }
    if (static_cast<UINT32>(atp) >= HAL_ANA_GPADC_ATP_QTY) { return; }
    g_halGpadcAtpConfig[channel] = atp;
    hal_AnaGpadcEnable();
}

extern "C" void hal_AnaGpadcClose(HAL_ANA_GPADC_CHAN_T channel)
{
    if (static_cast<UINT32>(channel) >= HAL_ANA_GPADC_CHAN_QTY) { return; }
    g_halGpadcAtpConfig[channel] = HAL_ANA_GPADC_ATP_QTY;
    hal_AnaGpadcEnable();
}

extern "C" void hal_AnaGpadcEnable(void)
{
    const bool allClosed = std::all_of(std::begin(g_halGpadcAtpConfig), std::end(g_halGpadcAtpConfig),
                                       [](HAL_ANA_GPADC_ATP_T atp) { return atp == HAL_ANA_GPADC_ATP_QTY; });
    if (allClosed) {
        hal_AnaGpadcDisable();
    } else if (const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("GPADC interval"); pmd != nullptr) {
        pmd->gpadcSetInterval(0);
    }
}

extern "C" void hal_AnaGpadcDisable(void)
{
    if (const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("GPADC disable"); pmd != nullptr) { pmd->gpadcDisable(); }
}

extern "C" void hal_AnaGpadcSleep(void) { hal_AnaGpadcDisable(); }
extern "C" void hal_AnaGpadcWakeUp(void) { hal_AnaGpadcEnable(); }

extern "C" UINT16 hal_AnaGpadcGetRaw(HAL_ANA_GPADC_CHAN_T channel)
{
    const UINT32 ch = static_cast<UINT32>(channel);
    if (ch >= HAL_ANA_GPADC_CHAN_QTY || g_halGpadcAtpConfig[ch] == HAL_ANA_GPADC_ATP_QTY) { return HAL_ANA_GPADC_BAD_VALUE; }
    const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("GPADC channel selection");
    if (pmd == nullptr) { return HAL_ANA_GPADC_BAD_VALUE; }
    if (!TakeBusy()) { return HAL_ANA_GPADC_BAD_VALUE; }
    // The touch-screen controller shares the converter: it pauses for the measurement, and the
    // channel is selected again after it.
    const bool tscRunning = pmd->tscEnabled() != FALSE;
    if (tscRunning) {
        pmd->enableTsc(FALSE);
        Select(*pmd, ch);
    } else if (!pmd->gpadcChannelEnabled(ch)) {
        Select(*pmd, ch);
    }
    const UINT16 raw = Measure(*pmd, ch);
    if (tscRunning) { pmd->enableTsc(TRUE); }
    ReleaseBusy();
    return raw;
}

extern "C" HAL_ANA_GPADC_MV_T hal_AnaGpadcGpadc2Volt(UINT16 gpadcVal)
{
    if (gpadcVal == HAL_ANA_GPADC_BAD_VALUE) { return HAL_ANA_GPADC_BAD_VALUE; }
    if (!g_halGpadcCalibrated && !Calibrate()) { return HAL_ANA_GPADC_BAD_VALUE; }
    const INT32 mv = g_halGpadcIntcpt + static_cast<INT32>(gpadcVal) * g_halGpadcSlope / 1000;
    // Below 0 reads 0; a value that would read as "no measurement" stops one short of it.
    return static_cast<HAL_ANA_GPADC_MV_T>(std::clamp<INT32>(mv, 0, HAL_ANA_GPADC_BAD_VALUE - 1));
}

extern "C" HAL_ANA_GPADC_MV_T hal_AnaGpadcGet(HAL_ANA_GPADC_CHAN_T channel)
{
    return hal_AnaGpadcGpadc2Volt(hal_AnaGpadcGetRaw(channel));
}

extern "C" void hal_AnaGpadcSetCalibData(UINT16 low, UINT16 high)
{
    g_halGpadcCalibLow = low;
    g_halGpadcCalibHigh = high;
    g_halGpadcCalibrated = FALSE;
}
