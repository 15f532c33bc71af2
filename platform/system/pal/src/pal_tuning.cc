// Time and frequency tuning of the frame clock, and the mode switches layer 1, the calibration
// layer and the SIM layer set.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "hal_assert.h"
#include "hal_comregs.h"
#include "hal_tcu.h"
#include "pal_frame.h"
#include "pal_frame_internal.h"
#include "rfd_xcv.h"
#include "sxs_io.h"

namespace {
constexpr INT32 kMaxTimeTuning = 19;       // quarter bits per frame
constexpr INT32 kMaxWrap = 16384;          // exclusive: the TCU's count has 14 bits
constexpr u32 kPalTrace = SXS_TRC_MODULE(1) | SXS_TRC_LEVEL(0);
}

extern "C" void pal_TimeTuning(INT8 tof)
{
    if (std::abs(tof) > kMaxTimeTuning) { hal_DbgAssert("TimeTuning: time offset too high %d", tof); }
    g_palFrame.WrapValue = static_cast<UINT16>(g_palFrame.WrapValue + tof);
    hal_TcuSetWrap(g_palFrame.WrapValue);
}

extern "C" void pal_TimeTuningSuspend(BOOL on, INT8 tof)
{
    if (!on) {
        g_palCtx.palTuSuspend = PAL_TU_SUSPEND_IDLE;
        g_palCtx.palTuVal = 0;
        return;
    }
    g_palCtx.palTuFrame = hal_ComregsGetSnap();
    if (g_palCtx.palTuSuspend != PAL_TU_SUSPEND_WAITFINT) { g_palCtx.palTuSuspend = PAL_TU_SUSPEND_LOCK; }
    g_palCtx.palTuVal = static_cast<INT8>(g_palCtx.palTuVal + tof);
    if (g_palCtx.palTuVal == 0) { g_palCtx.palTuSuspend = PAL_TU_SUSPEND_IDLE; }
}

extern "C" void pal_TimeTuningSuspendCheck(void)
{
    if (g_palCtx.palTuSuspend != PAL_TU_SUSPEND_WAITFINT) { return; }
    pal_TimeTuning(g_palCtx.palTuVal);
    g_palCtx.palTuVal = 0;
    g_palCtx.palTuSuspend = PAL_TU_SUSPEND_IDLE;
}

// A new cell's timing: a later one lengthens this frame; an earlier one is absorbed by the next
// frames, their windows set up earlier meanwhile.
extern "C" void pal_SynchronizationChange(UINT16 tof)
{
    const INT32 d = static_cast<INT32>(tof) - g_palCtx.internalTimeShift;
    INT32 wrap = g_palFrame.WrapValue;
    if (d >= 0) {
        wrap += d;
        g_palCtx.SetUpTime = PAL_SETUP_TIME;
        g_palCtx.internalTimeShift = 0;
    } else {
        g_palCtx.SetUpTime = static_cast<INT16>(PAL_SETUP_TIME + d);
        g_palCtx.internalTimeShift = static_cast<INT16>(-d);
    }
    g_palFrame.lastStop = 0;
    if (wrap >= kMaxWrap) { hal_DbgAssert("pal_SynchronizationChange: TCU Wrap value too large %d", static_cast<int>(wrap)); }
    g_palFrame.WrapValue = static_cast<UINT16>(wrap);
    hal_TcuSetWrap(g_palFrame.WrapValue);
    sxs_fprintf(kPalTrace, "SynchChange[%d,%d]", tof, hal_TcuGetCount());
}

extern "C" void pal_FrequencyTuning(INT32 FOf, UINT16 Arfcn)
{
    g_palCtx.Afc.Freq = FOf;
    g_palCtx.Afc.Arfcn = Arfcn;
    g_palCtx.Afc.Update = TRUE;
    rfd_XcvFrequencyTuning(FOf, palGetBand(Arfcn));
}

extern "C" void pal_UpdateAfcDacValue(INT16 offset) { rfd_XcvSetAfcDacOffset(offset); }
extern "C" void pal_UpdateCdacValue(INT16 offset) { rfd_XcvSetCdacOffset(offset); }
extern "C" INT16 pal_GetAfcDacOffset(void) { return rfd_XcvGetAfcDacOffset(); }
extern "C" INT16 pal_GetCdacOffset(void) { return rfd_XcvGetCdacOffset(); }

extern "C" void pal_SetFchDetectMode(UINT8 mode)
{
    constexpr UINT8 kAlgoOfMode[] = {GSM_FCCH_SEARCH_ALGO_DELAY4, GSM_FCCH_SEARCH_ALGO_FILTER, GSM_FCCH_SEARCH_ALGO_DELAY2};
    if (mode < std::size(kAlgoOfMode)) { g_fcch_detect_mode = kAlgoOfMode[mode]; }
}

// The thresholds hold for the normal-burst windows requested in this frame.
extern "C" void pal_SetDummyPchDetection(UINT8 Thresh_a, UINT8 Thresh_b, INT32 /*winDate*/)
{
    g_palCtx.palBcpuSysFreqNext = std::max<HAL_SYS_FREQ_T>(g_palCtx.palBcpuSysFreqNext, HAL_SYS_FREQ_78M);
    g_palCtx.palDummyPchThresh_a = Thresh_a;
    g_palCtx.palDummyPchThresh_b = Thresh_b;
    g_palCtx.palDummyPchDetection = TRUE;
}

extern "C" void pal_SetPcsFlag(BOOL pcs) { g_palCtx.PcsH_DcsL = pcs; }
extern "C" void pal_SetCalibProcess(BOOL on) { g_palDebug.calibProcessEnable = on; }
// With the control on, the auxiliary clock output follows the BCPU's work frame by frame.
extern "C" void pal_EnableAuxClkCtrl(BOOL on) { g_palAuxClkActionWithRf = on; }
extern "C" void pal_LimitMaxTxPower(BOOL on) { rfd_XcvLimitMaxTxPower(on); }
