// The frame cycle: the frame start in the frame interrupt (counters, the frame's length, the
// windows of the previous preparation freed) and the frame end after layer 1's jobs (the
// mailbox's receive list, the RF commands of the next frame, the BCPU's clock).
#include <algorithm>

#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_comregs.h"
#include "hal_rfspi.h"
#include "hal_sys.h"
#include "hal_tcu.h"
#include "pal_frame.h"
#include "pal_frame_internal.h"
#include "pal_drivers_internal.h"
#include "rfd_xcv.h"
#include "sxr_jbsd.h"

namespace {

constexpr UINT32 FOURCC_PAL = HAL_FourCC("PAL ");

void palVoteXcpuClock()
{
    HAL_SYS_FREQ_T freq = HAL_SYS_FREQ_39M;
    // GPRS outranks a dedicated channel: with both active the vote is 104M, not 78M.
    if (g_palCtx.palModeIsGprs) {
        freq = HAL_SYS_FREQ_104M;
    } else if (g_mailbox.pal2spc.statWin.dedicated.active) {
        freq = HAL_SYS_FREQ_78M;
    }
    hal_SwRequestClk(FOURCC_PAL, freq);
}

// T1, T2 and T3 of the frame being prepared.
void palNextCounters()
{
    SPC_MBOX_GSM_COUNTERS_T& c = g_palCtx.NextCounter;
    c.T2 = static_cast<UINT8>((c.T2 + 1) % 26);
    c.T3 = static_cast<UINT8>((c.T3 + 1) % 51);
    // T2 and T3 are both 0 once in 26 x 51 = 1326 frames, and only then does T1 step: 2047, 25, 50
    // is followed by 0, 0, 0.
    if (c.T2 == 0 && c.T3 == 0) { c.T1 = static_cast<UINT16>((c.T1 + 1) % 2048); }
    g_mailbox.pal2spc.counters[g_palCtx.FrameValid] = c;
}

// The frame that starts now carries the windows prepared in the previous one: it lasts until
// their last event, and a time shift still to absorb shortens it as far as they allow.
void palFrameLength()
{
    const INT32 lastStop = g_palFrame.lastStop;
    INT32 shift = g_palCtx.internalTimeShift;
    INT32 wrap = 0;
    // The whole shift fits in the idle end of the frame. With lastStop 100 below PAL_TCU_WRAP, a
    // shift of 30 makes the frame 30 shorter and leaves nothing to absorb; a negative shift
    // lengthens it.
    if (lastStop < PAL_FRAME_QB && shift < PAL_TCU_WRAP - lastStop) {
        wrap = PAL_TCU_WRAP - shift;
        shift = 0;
    } else if (lastStop < PAL_FRAME_QB) {
        // The frame can only be cut down to its last event: with the same 100 to spare, a shift of
        // 150 cuts 100 and leaves 50 for later frames.
        wrap = lastStop;
        shift -= PAL_TCU_WRAP - lastStop;
    } else {
        // Windows that run past the frame stretch it, and the excess becomes shift to win back: a
        // stop 40 beyond PAL_TCU_WRAP adds 40.
        wrap = lastStop;
        shift += lastStop - PAL_TCU_WRAP;
    }
    g_palFrame.WrapValue = static_cast<UINT16>(wrap);
    g_palCtx.internalTimeShift = static_cast<INT16>(shift);
    // Shift not yet absorbed means the next frame starts late by that much, so its windows are set
    // up earlier to stay on time.
    g_palCtx.SetUpTime = static_cast<INT16>(PAL_SETUP_TIME - shift);
    // Cleared only after the length is worked out; the windows prepared from here on raise it
    // again.
    g_palFrame.lastStop = 0;
    hal_TcuSetWrap(g_palFrame.WrapValue);
    hal_SysSetTcuWrapValue(g_palFrame.WrapValue);
    pal_TimeTuningSuspendCheck();
}

// The BCPU reads the window types of the mailbox's lists by its own names.
constexpr bool SameType(UINT8 bcpu, GSM_WIN_TYPE_T pal) { return bcpu == static_cast<UINT8>(pal); }
// palFillRxList copies the type as a bare number, so a difference between the two enumerations
// must stop the build.
static_assert(SameType(SPC_WIN_MONIT, GSM_WIN_TYPE_MONIT) && SameType(SPC_WIN_FCCH, GSM_WIN_TYPE_FCCH) &&
              SameType(SPC_WIN_SCH, GSM_WIN_TYPE_SCH) && SameType(SPC_WIN_NBURST, GSM_WIN_TYPE_NBURST) &&
              SameType(SPC_WIN_INTRF, GSM_WIN_TYPE_INTRF));

bool IsTx(const RFD_WIN_T& w) { return w.type == GSM_WIN_TYPE_TXABURST || w.type == GSM_WIN_TYPE_TXNBURST; }

void palCheckFirstWindow()
{
    if (g_palFrame.WinNb == 0) { return; }
    const RFD_WIN_T& first = g_palFrame.Win[g_palFrame.WinOrder[0]];
    // The setup bound leads the window's date when negative. For example, date 0 with SetUpTime
    // 100 and a bound of -80 gives 20 and passes; a bound of -100 gives 0 and is fatal.
    const INT32 time = first.date + g_palCtx.SetUpTime + (IsTx(first) ? g_palCtx.winBounds.txSetup : g_palCtx.winBounds.rxSetup);
    if (time < 1) { hal_DbgAssert("Negative time for first win (%d)", static_cast<int>(time)); }
}

// The BCPU works through the receive windows in date order.
void palFillRxList()
{
    auto& rx = g_mailbox.pal2spc.win[g_palCtx.FrameValid].rx;
    rx.qty = 0;
    for (UINT8 i = 0; i < g_palFrame.WinNb && rx.qty < SPC_RX_WIN_QTY; ++i) {
        const RFD_WIN_T& w = g_palFrame.Win[g_palFrame.WinOrder[i]];
        // Transmit windows take no entry: for an order of transmit, monitor, normal burst, the
        // last two fill entries 0 and 1.
        if (IsTx(w)) { continue; }
        rx.rxTypeWin[rx.qty] = static_cast<UINT8>(w.type);
        rx.monWinIdx[rx.qty] = w.winIdx;
        rx.swapIQ[rx.qty] = w.swapIQ;
        ++rx.qty;
        if (w.type == GSM_WIN_TYPE_FCCH) { g_mailbox.pal2spc.FchSearchMode = g_fcch_detect_mode; }
    }
}

void palSetBcpuClock()
{
    const HAL_SYS_FREQ_T next = g_palCtx.palBcpuSysFreqNext;
    const HAL_SYS_FREQ_T curr = g_palCtx.palBcpuSysFreqCurr;
    if (next == PAL_BCPU_FREQ_NONE && curr == PAL_BCPU_FREQ_NONE) {
        if (g_palAuxClkEnabled) { pal_AuxClkOff(); }
    } else if (curr == PAL_BCPU_FREQ_NONE && g_palAuxClkActionWithRf) {
        hal_SysAuxClkOut(TRUE);
        g_palAuxClkEnabled = TRUE;
    }
    // The higher of the two needs wins, so a lower one for the next frame does not slow the BCPU
    // while it still works on the current frame.
    hal_SysSetBBClock(std::max(next, curr));
}

}  // namespace

extern "C" void pal_FrameStart(void)
{
    if (g_palDebug.FrameStarted) { hal_DbgAssert("FrameStart: got 2nd FrameStart without FrameEnd"); }
    g_palCtx.palDummyPchDetection = FALSE;
    palVoteXcpuClock();
    // Last frame's need moves on before the next is cleared; while FchOpened is set the need is
    // kept from frame to frame.
    g_palCtx.palBcpuSysFreqCurr = g_palCtx.palBcpuSysFreqNext;
    if (!g_palCtx.FchOpened) { g_palCtx.palBcpuSysFreqNext = PAL_BCPU_FREQ_NONE; }
    g_palDebug.InitPending = FALSE;
    g_palDebug.FrameStarted = TRUE;
    if (g_palDebug.RfspiFlushFifo) {
        hal_RfspiSetupFifo();
        g_palDebug.RfspiFlushFifo = FALSE;
    }
    const UINT32 snap = hal_ComregsGetSnap();
    // Both slots must be chosen before anything below writes to the mailbox, palNextCounters
    // included. They wrap: the last snap value gives FrameValid 0.
    g_palCtx.FrameValid = static_cast<UINT8>((snap + 1) % SPC_FRAME_SLOT_QTY);
    g_palCtx.FrameResult = static_cast<UINT8>((snap + 2) % SPC_FRAME_SLOT_QTY);
    g_mailbox.pal2spc.win[g_palCtx.FrameValid].rx.nBurst.bitMap = 0;
    rfd_XcvFrameStart();
    palNextCounters();
    palFrameLength();
    palWinInit();
    g_mailbox.pal2spc.win[g_palCtx.FrameValid].tx.qty = 0;
    hal_RfspiInitQueue();
    // Starting again at 0 makes the pointer pal_FrameEnd reads a count of the events recorded in
    // this frame.
    hal_TcuSetEvtPtr(0);
    sxr_InitJobEventStatus();
    // The normal burst asked for two frames ago is being equalised now.
    g_palCtx.EquIrqMap = static_cast<UINT8>(g_palCtx.EquIrqMap << 1);
    // A request held in bit 0 reads 2 after the next frame start and 4 after the one that follows,
    // so bit 2 marks the burst now due.
    if (g_palCtx.EquIrqMap & 4) {
        hal_ComregsSetMask(HAL_COMREGS_XCPU_IRQ_SLOT_0, MBOX_DSP_EQUALIZATION_COMPLETE);
    } else {
        hal_ComregsClrMask(HAL_COMREGS_XCPU_IRQ_SLOT_0, MBOX_DSP_EQUALIZATION_COMPLETE);
    }
    hal_ComregsSetMask(HAL_COMREGS_XCPU_IRQ_SLOT_0, MBOX_DSP_NB_DECODING_COMPLETE);
    if (g_palDebug.calibProcessEnable) {
        if (const PAL_CALIB_T* calib = palCalib(); calib != nullptr) { calib->daemonProcess(); }
    }
}

extern "C" void pal_FrameEnd(void)
{
    // An initialisation may be followed by a frame end without a start, which InitPending allows
    // until the next pal_FrameStart clears it.
    if (!g_palDebug.FrameStarted && !g_palDebug.InitPending) { hal_DbgAssert("FrameEnd: frame already stopped"); }
    g_palDebug.FrameStarted = FALSE;
    // Still set here, the flag means an asynchronous initialisation came after this frame's start:
    // the events recorded are dropped, and pal_FrameStart resets the FIFO later.
    if (g_palDebug.RfspiFlushFifo) {
        hal_TcuClrEvtRange(0, PAL_TCU_EVENT_QTY - 1);
        hal_TcuSetEvtPtr(0);
    }
    palCheckFirstWindow();
    palFillRxList();
    g_palCtx.Afc.UpdtPending = g_palCtx.Afc.Update;
    g_palCtx.Afc.Update = FALSE;
    const UINT8 events = hal_TcuGetEvtPtr();
    if (events >= PAL_TCU_EVENT_QTY) { hal_DbgAssert("Too much TCU events recorded %d", events); }
    // A frame may be skipped only if it has its normal length, no events were recorded and the
    // BCPU is not needed next.
    const BOOL skippable = g_palFrame.WrapValue == PAL_TCU_WRAP && events == 0 && g_palCtx.palBcpuSysFreqNext == PAL_BCPU_FREQ_NONE;
    const PAL_LPS_T* lps = palLps();
    // activeLastStop still holds the value of the previous frame end, that of the windows now
    // running, so it must be passed before the next line replaces it.
    if (lps != nullptr) { lps->allowSkipFrame(skippable, g_palCtx.activeLastStop); }
    g_palCtx.activeLastStop = g_palFrame.lastStop;
    if (g_palCtx.SynchedOnce && lps != nullptr) { lps->calibrate(); }
    hal_RfspiFillFifo(TRUE);
    // A frame interrupt already pending means the preparation finished too late for its windows;
    // without windows the delay is harmless to them and passes.
    if (hal_FintIrqGetStatus() && g_palFrame.WinNb > 0) { hal_DbgAssert("FINT received before FrameEnd with WinNb %d", g_palFrame.WinNb); }
    palSetBcpuClock();
}
