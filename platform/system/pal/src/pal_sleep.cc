// Suspension of the frame interrupt around low-power sleep, and the GSM counters' catch-up on
// wake-up. Without the low-power synchroniser no frame is skipped: only the full stop (the TCU
// stopped, RF disabled) and its resumption work.
#include "hal_clk.h"
#include "hal_rfspi.h"
#include "hal_sys.h"
#include "hal_tcu.h"
#include "pal_context.h"
#include "pal_drivers_internal.h"
#include "pal_init.h"
#include "pal_mailbox_internal.h"
#include "rfd_xcv.h"

namespace {

// GSM frame counters: T1 counts 1326-frame periods (mod 2048), T2 = FN mod 26, T3 = FN mod 51.
constexpr UINT32 kT1Period = 26 * 51;
constexpr UINT32 kT1Qty = 2048;

UINT32 FrameNumber(const SPC_MBOX_GSM_COUNTERS_T& c)
{
    const UINT32 t3MinusT2 = (c.T3 + 26u - c.T2 % 26u) % 26u;
    return 51u * t3MinusT2 + c.T3 + kT1Period * c.T1;
}

// The frames slept pass at once; the frame start of the wake-up frame adds the last one.
void palTimersSkippedUpdate(UINT32 frames)
{
    const UINT32 fn = FrameNumber(g_palCtx.NextCounter) + frames;
    g_palCtx.NextCounter.T1 = static_cast<UINT16>((fn / kT1Period) % kT1Qty);
    g_palCtx.NextCounter.T2 = static_cast<UINT8>(fn % 26);
    g_palCtx.NextCounter.T3 = static_cast<UINT8>(fn % 51);
}

}  // namespace

extern "C" void pal_FintSuspend(UINT16 frameQty)
{
    (void)hal_SwReleaseClk(kPalClockVoter);
    if (frameQty == PAL_FINT_SUSPEND_STOP) {
        hal_TcuStop();
        hal_RfspiFlushFifo();
        rfd_XcvSleep(RFD_LOW_POWER);
        g_palDebug.RFEnabled = FALSE;
        g_palCtx.palModeIsGprs = FALSE;
        return;
    }
    if (const PAL_LPS_T* lps = palLps(); lps != nullptr && lps->skipFrame(frameQty)) {
        // The flush empties the serial block's FIFOs, but the circular channel still counts the
        // bytes of commands that will never be sent (a block ended early leaves its later
        // bursts' commands behind): the buffer is set up afresh at the frame after the skip,
        // which has no window yet, or its room shrinks with every skip until a frame's commands
        // no longer fit.
        hal_RfspiFlushFifo();
        g_palDebug.RfspiFlushFifo = TRUE;
        rfd_XcvSleep(RFD_LOW_POWER);
        pal_AuxClkOff();
    }
}

extern "C" void pal_FintResume(void)
{
    if (g_palDebug.RFEnabled) {
        (void)hal_SwRequestClk(kPalClockVoter, HAL_SYS_FREQ_39M);
        if (const PAL_LPS_T* lps = palLps(); lps != nullptr) { lps->resumeFrame(); }
    } else {
        hal_TcuStart(0);
        g_palDebug.RFEnabled = TRUE;
    }
}

extern "C" UINT16 pal_GetElapsedTime(void)
{
    // Without the synchroniser nothing was skipped: one frame passed, as it reports then.
    const PAL_LPS_T* lps = palLps();
    const UINT32 frames = lps != nullptr ? lps->getElapsedFrames() : 1;
    rfd_XcvWakeUp();
    if (frames >= 2) { palTimersSkippedUpdate(frames - 1); }
    return static_cast<UINT16>(frames);
}

extern "C" void pal_Sleep(void)
{
    if (const PAL_LPS_T* lps = palLps(); lps != nullptr) { lps->sleep(); }
}

extern "C" void pal_RfSleep(void) { rfd_XcvSleep(RFD_LOW_POWER); }

extern "C" void pal_RfWakeUp(void) {}
