// The low-power synchroniser's calibration and frame skipping. The calibration and the skip
// controls run in the frame interrupt's context (the physical layer's frame end); the LPS
// interrupt (line 23) preempts everything.
#include "hal_lps.h"

#include <algorithm>

#include "hal_critical_section.h"
#include "hal_dbg_pxts.h"
#include "hal_os_port.h"
#include "hal_sys.h"
#include "hal_tcu.h"
#include "hal_timers.h"
#include "tcu.h"

namespace {
constexpr UINT16 kMaxSkip = 512;
constexpr UINT16 kMinSkip = 4;
constexpr UINT32 kRateTolerance = 5;              // 16.16 units two measurements may differ by
constexpr UINT32 kRefFreq = 13000000;
constexpr UINT32 kSkipFrameRef = 60000;
constexpr UINT32 kSkipCalibLength = 59939;
constexpr UINT32 kResumeTicks = 77;               // about one frame of up-time
constexpr UINT32 kSkipFieldMask = 0x3FF;
constexpr UINT32 kLpsCtrlCutNoLead = 0x311;       // skip, calibrated count, cut the frame, no lead
constexpr UINT32 kLpsCtrlCalibrated = 0x11;       // skip with the calibrated count
constexpr UINT16 kCalibRunningWindow = 0x3700;
constexpr UINT16 kCalibratedWindow = 0x3701;

void ClearSkipAndCalibBits()
{
    hwp_tcu->lpsCtrl = hwp_tcu->lpsCtrl & ~(LPS_CTRL_SKIP_FRAMES | LPS_CTRL_CALIB_MASK);
}

// The measured count in 16.16 system clocks per 32 kHz period.
UINT32 ScaledCount(UINT32 count, UINT8 accuracy)
{
    // Accuracy is the power of two of periods measured, so the shift divides by the periods and
    // scales by 65536 at once. Accuracy 18 shifts right by 2, 14 shifts left by 2, and 16 leaves
    // the count as it is.
    return accuracy > 16 ? count >> (accuracy - 16) : count << (16 - accuracy);
}

// Takes one finished measurement and accepts it only if it agrees with the one before, so at least
// one earlier result must be on record to compare with.
void FinishCalibration()
{
    HAL_LPS_CONTEXT_T& c = g_halLpsCtx;
    UINT32 count = ScaledCount(hwp_tcu->lpsCalibResult, c.lpsAccuracy);
    // A measurement at another system clock is compared in the old clock's terms.
    if (c.calibFreqLast != 0 && c.calibFreqLast != c.calibFreq && c.calibFreqLast / kRefFreq != 0) {
        count = count * (c.calibFreq / kRefFreq) / (c.calibFreqLast / kRefFreq);
    }
    // Larger minus smaller, since the values are unsigned and a plain difference could wrap.
    const UINT32 diff = count > c.lpsRateLast ? count - c.lpsRateLast : c.lpsRateLast - count;
    // Stored even when the two disagree, so the next measurement is compared with this one and not
    // with an older one.
    c.lpsRateLast = count;
    c.calibFreqLast = c.calibFreq;
    ClearSkipAndCalibBits();
    hal_DbgPxtsProfileWindowExit(HAL_DBG_PXTS_HAL, kCalibRunningWindow);
    // A difference of 4 is accepted, 5 is not. Only here does lpsRate, which hal_LpsSkipFrame
    // loads into the hardware, get a measured value.
    if (diff < kRateTolerance) {   // two measurements in a row agree
        c.lpsRate = count;
        c.lpsState = HAL_LPS_CALIBRATED;
        hal_DbgPxtsProfileWindowEnter(HAL_DBG_PXTS_HAL, kCalibratedWindow);
    } else {
        c.lpsState = HAL_LPS_IDLE;   // the next frame measures again
    }
}

bool LpsDrivesFrame() { return (hwp_tcu->ctrl & TCU_CTRL_LPS_DRIVES) != 0; }

}  // namespace

// Meant to be called repeatedly; each call takes at most one step and never waits. Idle starts a
// measurement, running checks whether it is done, and calibrated does nothing until an
// invalidation is requested.
extern "C" void hal_LpsCalibrate(void)
{
    HAL_LPS_CONTEXT_T& c = g_halLpsCtx;
    if (c.lpsState == HAL_LPS_IDLE) {
        c.lpsInvalidateCalib = FALSE;
        // Fills in the clock only when none is recorded; a value already there is kept.
        if (c.calibFreq == 0) { c.calibFreq = hal_SysGetFreq(); }
        c.lpsState = HAL_LPS_CALIB_RUNNING;
        hal_DbgPxtsProfileWindowEnter(HAL_DBG_PXTS_HAL, kCalibRunningWindow);
        // The register takes one less than the number of periods: accuracy 12 gives 4095.
        hwp_tcu->lpsCalibLength = (1u << c.lpsAccuracy) - 1;
        hwp_tcu->lpsCtrl = hwp_tcu->lpsCtrl | LPS_CTRL_CALIB_MASK;
        return;
    }
    // Acted on in the running and calibrated states. The rate is cleared and the state goes back
    // to idle, so the call after this one starts measuring afresh.
    if (c.lpsInvalidateCalib) {
        if (c.lpsState == HAL_LPS_CALIBRATED) { hal_DbgPxtsProfileWindowExit(HAL_DBG_PXTS_HAL, kCalibratedWindow); }
        c.lpsState = HAL_LPS_IDLE;
        c.lpsRate = 0;
        c.lpsInvalidateCalib = FALSE;
        ClearSkipAndCalibBits();
        return;
    }
    if (c.lpsState == HAL_LPS_CALIB_RUNNING && (hwp_tcu->lpsStatus & LPS_STATUS_CALIB_DONE)) { FinishCalibration(); }
}

// The calibration holds across the physical layer's restarts on this chip.
extern "C" void hal_LpsInvalidateCalib(void) {}

extern "C" void hal_LpsAllowSkipFrame(BOOL allow, UINT16 lastEvt)
{
    g_halLpsCtx.lpsSkipFrameAllowed = allow;
    // hal_LpsSkipFrame uses this as the earliest point at which the current frame may be cut.
    g_halLpsCtx.lpsFrameLastEvt = lastEvt;
}

extern "C" BOOL hal_LpsSkipFrame(UINT16 frameNb)
{
    HAL_LPS_CONTEXT_T& c = g_halLpsCtx;
    // Skips shorter than 4 frames are refused, and FALSE tells the caller that nothing was
    // programmed.
    if (frameNb < kMinSkip || !c.lpsSkipFrameAllowed) { return FALSE; }
    const UINT16 n = std::min(frameNb, kMaxSkip);
    const UINT32 w = c.lpsWakeUpFrameNbr;
    c.lpsSkipFrameNumber = n;
    // hal_LpsResumeFrame measures from here how long the skip has been running.
    c.lpsLastTimeToSkipFrame = hal_TimGetUpTime();
    // Without a calibrated rate the frame is neither shortened nor handed to the LPS. For n = 10
    // and w = 2 the fields are 9 and 8, so the register gets 0x00080009.
    if (c.lpsState != HAL_LPS_CALIBRATED) {
        hwp_tcu->lpsSkipCounts = ((n - 1u) & kSkipFieldMask) | ((n - w) & kSkipFieldMask) << 16;
        hwp_tcu->lpsCtrl = hwp_tcu->lpsCtrl | LPS_CTRL_SKIP_FRAMES | (w == 0 ? LPS_CTRL_WAKE_NO_LEAD : 0u);
        return TRUE;
    }
    // The wake-up lead is taken off both fields here: n = 10 and w = 2 give 0x00080008.
    const UINT32 frames = (n - w) & kSkipFieldMask;
    hwp_tcu->lpsSkipCounts = frames | frames << 16;
    UINT32 cut = TCU_GSM_FRAME_WRAP;
    UINT32 lpsCtrl = kLpsCtrlCalibrated;
    if (w == 0) {
        // The counter is read for the cut only once the hardware reports that it is ready.
        while (!(hwp_tcu->lpsStatus & LPS_STATUS_READY_TO_CUT)) {}
        // The cut falls no earlier than the last event or the present count plus the margin, and
        // no later than the normal wrap. With a last event at 3000 and count plus margin at 3200,
        // it is 3200 if the wrap lies beyond that.
        cut = std::min<UINT32>(std::max<UINT32>(c.lpsFrameLastEvt, hwp_tcu->count + LPS_FRAME_CUT_MARGIN), TCU_GSM_FRAME_WRAP);
        lpsCtrl = kLpsCtrlCutNoLead;
    }
    hwp_tcu->lpsFrameRef = kSkipFrameRef;
    hwp_tcu->lpsCalibLength = kSkipCalibLength;
    hwp_tcu->ctrl = TCU_CTRL_LPS_DRIVES | (cut - 5);
    hwp_tcu->lpsRate = c.lpsRate;
    // This sets the skip bit, so the counts, the reference and the rate are written before it.
    hwp_tcu->lpsCtrl = lpsCtrl;
    hal_TcuSetWrap(cut);
    return TRUE;
}

extern "C" void hal_LpsResumeFrame(void)
{
    HAL_LPS_CONTEXT_T& c = g_halLpsCtx;
    if (c.lpsSkipFrameNumber != 0) {
        // Unsigned subtraction stays right when the up-time counter wraps between the two
        // readings.
        const UINT32 passed = hal_TimGetUpTime() - c.lpsLastTimeToSkipFrame;
        const bool mayWait = c.lpsState != HAL_LPS_CALIBRATED ||
                             (hwp_tcu->lpsStatus & (LPS_STATUS_READY_TO_CUT | LPS_STATUS_SYNCHRONISED)) == 0;
        // Gives a recent skip about a frame to take hold: after 30 ticks it sleeps the other 47.
        // This comes before the critical section, so that interrupts are not held off during the
        // sleep.
        if (passed < kResumeTicks && mayWait) { hal_OsSleep(kResumeTicks - passed); }
    }
    CriticalSection cs;   // against the LPS interrupt, which gives the frame back
    // A skip already on its last frame is left to end by itself: with 10 frames to skip, 9 elapsed
    // means no change.
    if (hal_LpsFrameSkipping() && hwp_tcu->lpsElapsed + 1 != c.lpsSkipFrameNumber) {
        // A skip running on the calibrated count is changed to a plain one, keeping the no-lead
        // bit only when there is no wake-up lead.
        if ((hwp_tcu->lpsCtrl & LPS_CTRL_CALIB_MASK) == (1u << 4)) {
            hwp_tcu->lpsCtrl = c.lpsWakeUpFrameNbr == 0 ? LPS_CTRL_SKIP_FRAMES | LPS_CTRL_WAKE_NO_LEAD : LPS_CTRL_SKIP_FRAMES;
        }
        hwp_tcu->lpsSkipCounts = 0;
    }
}

// Reading ends the skip: the frame number is cleared, so a second call returns 1, the answer for
// an ordinary frame.
extern "C" UINT32 hal_LpsGetElapsedFrames(void)
{
    if (g_halLpsCtx.lpsSkipFrameNumber == 0) { return 1; }
    const UINT32 elapsed = hwp_tcu->lpsElapsed;
    g_halLpsCtx.lpsSkipFrameNumber = 0;
    const UINT32 calib = hwp_tcu->lpsCtrl & LPS_CTRL_CALIB_MASK;
    // Both calibration bits set means a measurement started by hal_LpsCalibrate, and those bits
    // survive. Any other setting belongs to the skip and is cleared.
    hwp_tcu->lpsCtrl = calib == LPS_CTRL_CALIB_MASK ? calib : 0u;
    return elapsed;
}

// Either sign is enough: the number stays set until hal_LpsGetElapsedFrames clears it, even if the
// hardware bit has gone.
extern "C" BOOL hal_LpsFrameSkipping(void)
{
    if (g_halLpsCtx.lpsSkipFrameNumber != 0) { return TRUE; }
    return (hwp_tcu->lpsCtrl & LPS_CTRL_SKIP_FRAMES) ? TRUE : FALSE;
}

extern "C" BOOL hal_LpsReady(void)
{
    // A request for the fast memory clock rules out readiness before the LPS state is looked at.
    if (hal_SysDdrIsHighFreq()) { return FALSE; }
    // While the LPS does not drive the frame, none of the skip conditions below apply.
    if (!LpsDrivesFrame()) { return TRUE; }
    const HAL_LPS_CONTEXT_T& c = g_halLpsCtx;
    if (c.lpsState != HAL_LPS_CALIBRATED) { return FALSE; }
    if ((hwp_tcu->lpsCtrl & (LPS_CTRL_SKIP_FRAMES | LPS_CTRL_CALIB_MASK)) != kLpsCtrlCalibrated) { return FALSE; }
    if (!(hwp_tcu->lpsStatus & LPS_STATUS_SYNCHRONISED)) { return FALSE; }
    const UINT32 elapsed = hwp_tcu->lpsElapsed;
    // Signed, so an elapsed count beyond the skip length gives a negative number instead of a huge
    // one.
    const INT32 left = static_cast<INT32>(c.lpsSkipFrameNumber) - static_cast<INT32>(elapsed);
    const INT32 w = c.lpsWakeUpFrameNbr;
    // Enough frames must remain beyond the wake-up lead. With 10 frames and w = 2, 6 elapsed
    // leaves 4, which passes, and 7 leaves 3, which does not. Without a lead, at least 3 must be
    // left.
    return left > (w == 0 ? 2 : w + 1) ? TRUE : FALSE;
}

extern "C" void hal_LpsSetCallback(HAL_LPS_CALLBACK_T cb) { g_halLpsCtx.lpsCallback = cb; }

extern "C" void hal_LpsTickIrqSetHandler(HAL_LPS_OS_CALLBACK_T cb) { g_halLpsCtx.lpsOsCallback = cb; }
