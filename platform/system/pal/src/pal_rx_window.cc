// Receive windows: each request fills its window, places it in date order and programs its TCU
// events and the transceiver's command at once, for the next frame.
#include <algorithm>

#include "hal_comregs.h"
#include "hal_assert.h"
#include "hal_tcu.h"
#include "pal_frame.h"
#include "pal_frame_internal.h"
#include "rfd_xcv.h"
#include "spp_equalize.h"

namespace {

constexpr INT32 kMonitorLength = 128;      // quarter bits of a power measurement
constexpr INT32 kSchLength = 688;          // the synchronisation burst and its search margin
constexpr INT32 kSlotLength = 625;
constexpr INT32 kFcchLead = 56;            // the FCCH search opens this much before its date
constexpr INT32 kSchLead = 48;
constexpr INT32 kNBurstLead = 16;
constexpr INT32 kXcpuIrqLead = 30;         // layer 1 learns of the burst this much before it
constexpr INT32 kDummyPchSpan = 3699;      // the paging block's early decoding needs this much
constexpr UINT8 kMaxAnaLevel = 7;
constexpr UINT8 kMaxDigLevel = 24;

bool DigRf() { return g_palCtx.xcv->digRf.used; }

// Record-on and record-off of the baseband's sample input around a receive burst.
void palRxBstOn(INT32 t)
{
    const INT32 at = t + palXcvCust().rxIqTimeOffset;
    if (g_palCtx.xcv->dcocMode & 1) { palTcuEvent(HAL_TCU_RX_SOC, at + palXcvCust().dcoCalTime); }
    if (!DigRf()) { palTcuEvent(HAL_TCU_START_RFIN_RECORD, at + palBbTime(PAL_BB_RX_RECORD_ON)); }
}

void palRxBstOff(INT32 t)
{
    const INT32 at = t + palXcvCust().rxIqTimeOffset;
    palSetUpperBound(at + g_palCtx.winBounds.rxHold);
    if (!DigRf()) { palTcuEvent(HAL_TCU_STOP_RFIN_RECORD, at + palBbTime(PAL_BB_RX_RECORD_OFF)); }
}

// The BCPU starts on the samples once the window's last one is in memory.
void palSetBcpuTcuIrqAfterWinEndDate(INT32 end)
{
    const INT32 at = end + palBbTime(PAL_BB_RX_RECORD_OFF) + (DigRf() ? 64 : 32);
    palTcuEvent(HAL_TCU_TRIGGER_BCPU_SOFTIRQ1, at);
    palSetUpperBound(at);
}

// Each run of consecutive slots is one recording; returns the end of the last run.
INT32 palProgramNBurstRuns(INT32 start, UINT8 bitmap)
{
    INT32 lastEnd = start;
    for (INT32 k = 0; k < 4; ++k) {
        if ((bitmap & (1u << k)) == 0) { continue; }
        INT32 last = k;
        while (last + 1 < 4 && (bitmap & (1u << (last + 1)))) { ++last; }
        palRxBstOn(start + kSlotLength * k);
        lastEnd = start + kSlotLength * last + kSlotLength - 1;
        palRxBstOff(lastEnd);
        k = last;
    }
    return lastEnd;
}

// A time tuning held by layer 1 lands in the snapshot it was asked in, or shifts this window and
// waits for the frame start.
INT32 palApplyHeldTuning(INT32 start)
{
    if (g_palCtx.palTuSuspend != PAL_TU_SUSPEND_LOCK) { return start; }
    if (hal_ComregsGetSnap() == g_palCtx.palTuFrame) {
        pal_TimeTuning(g_palCtx.palTuVal);
        g_palCtx.palTuVal = 0;
        g_palCtx.palTuSuspend = PAL_TU_SUSPEND_IDLE;
        return start;
    }
    g_palCtx.palTuSuspend = PAL_TU_SUSPEND_WAITFINT;
    return start + g_palCtx.palTuVal;
}

void CheckWinIdx(UINT8 winIdx, const char* format)
{
    if (winIdx >= PAL_WIN_QTY) { hal_DbgAssert(format, winIdx); }
}

// The request's common part: date, channel and order; the type comes last.
RFD_WIN_T& palOpenRxWin(UINT8 winIdx, INT32 date, UINT16 arfcn, UINT8 gain, GSM_WIN_TYPE_T type)
{
    RFD_WIN_T& w = g_palFrame.Win[winIdx];
    w.date = date;
    palReorderWin(winIdx);
    w.type = type;
    w.arfcn = arfcn;
    w.band = palGetBand(arfcn);
    w.gain[0] = gain;
    w.bitmap = 1;
    w.fof = 0;
    w.bw = 0;
    return w;
}

}  // namespace

void palProgramRxWin(UINT8 winIdx)
{
    RFD_WIN_T& w = g_palFrame.Win[winIdx];
    const INT32 lead = w.type == GSM_WIN_TYPE_FCCH ? kFcchLead : 0;
    const INT32 start = palApplyHeldTuning(w.date - lead + g_palCtx.SetUpTime);
    w.winIdx = winIdx;
    if (w.type == GSM_WIN_TYPE_FCCH) { w.bitmap = 0x1F; }
    w.firstTcu = hal_TcuGetEvtPtr();
    const UINT8 group = (w.band == GSM_BAND_DCS1800 || w.band == GSM_BAND_PCS1900) ? 1 : 0;
    UINT8 anaLevel = 0;
    UINT8 digLevel = 0;
    const UINT8 gain = rfd_XcvRxOn(&w, static_cast<INT16>(start), g_palCtx.DCOff_I[group], g_palCtx.DCOff_Q[group],
                                   &anaLevel, &digLevel);
    bool bcpuWork = true;
    switch (w.type) {
    case GSM_WIN_TYPE_MONIT:
        palRxBstOn(start);
        palRxBstOff(start + kMonitorLength);
        g_palCtx.MonGain[g_palCtx.FrameValid][winIdx] = gain;
        rfd_XcvRxOff(&w, static_cast<INT16>(start + kMonitorLength));
        break;
    case GSM_WIN_TYPE_FCCH:
        // Open until pal_CloseFchRxWin, across frames.
        palSetUpperBound(start);
        palRxBstOn(start);
        FcchWin = {w.type, w.arfcn, w.band};
        break;
    case GSM_WIN_TYPE_SCH: {
        const INT32 end = start + kSchLength;
        palRxBstOn(start);
        palSetBcpuTcuIrqAfterWinEndDate(end);
        palRxBstOff(end);
        g_palCtx.SchGain = gain;
        rfd_XcvRxOff(&w, static_cast<INT16>(end));
        break;
    }
    case GSM_WIN_TYPE_NBURST: {
        const INT32 end = palProgramNBurstRuns(start, w.bitmap);
        palSetBcpuTcuIrqAfterWinEndDate(end);
        palTcuEvent(HAL_TCU_TRIGGER_XCPU_SOFTIRQ0, start < kXcpuIrqLead + 1 ? 0 : start - kXcpuIrqLead);
        const UINT8 slot = g_palCtx.FrameValid;
        g_palCtx.NBGain[slot] = gain;
        g_palCtx.NBGainAnaLev[slot] = std::min(anaLevel, kMaxAnaLevel);
        g_palCtx.NBGainDigLev[slot] = std::min(digLevel, kMaxDigLevel);
        rfd_XcvRxOff(&w, static_cast<INT16>(end));
        break;
    }
    default:
        rfd_XcvRxOff(&w, 0);
        bcpuWork = false;
        break;
    }
    if (bcpuWork) {
        const HAL_SYS_FREQ_T freq = g_palCtx.palModeIsGprs ? HAL_SYS_FREQ_208M : HAL_SYS_FREQ_78M;
        g_palCtx.palBcpuSysFreqNext = std::max(g_palCtx.palBcpuSysFreqNext, freq);
    }
    w.lastTcu = static_cast<UINT8>(hal_TcuGetEvtPtr() - 1);
}

extern "C" void pal_SetMonRxWin(pal_RxWin_t* win)
{
    CheckWinIdx(win->WinIdx, "SetMonRxWin: bad WinIdx. %d");
    palOpenRxWin(win->WinIdx, win->Start, win->Arfcn, win->Gain, GSM_WIN_TYPE_MONIT);
    palProgramRxWin(win->WinIdx);
}

extern "C" void pal_SetFchRxWin(pal_RxWin_t* win)
{
    CheckWinIdx(win->WinIdx, "SetFchRxWin: bad winIdx. %d");
    if (g_palCtx.FchOpened) { return; }
    SPC_MBOX_FCCH_RESULT_T& result = g_mailbox.spc2pal.statWin.rx.fcch;
    result.valid = 0;
    result.fof = 0;
    result.tof = 0;
    g_palCtx.FchOpened = TRUE;
    RFD_WIN_T& w = palOpenRxWin(win->WinIdx, win->Start, win->Arfcn, win->Gain, GSM_WIN_TYPE_FCCH);
    w.bw = g_fcch_detect_mode == GSM_FCCH_SEARCH_ALGO_FILTER ? 0 : 1;
    // The BCPU's search limits the offsets it accepts on the low bands.
    static_assert(int{SPP_BAND_GSM850} == int{GSM_BAND_GSM850} && int{SPP_BAND_GSM900} == int{GSM_BAND_GSM900} &&
                  int{SPP_BAND_DCS1800} == int{GSM_BAND_DCS1800} && int{SPP_BAND_PCS1900} == int{GSM_BAND_PCS1900});
    g_sppFcchBand = static_cast<UINT8>(w.band);
    palProgramRxWin(win->WinIdx);
}

extern "C" void pal_SetSchRxWin(pal_RxWin_t* win, INT16 fof)
{
    CheckWinIdx(win->WinIdx, "SetSchRxWin: bad winIdx. %d");
    g_mailbox.spc2pal.statWin.rx.sch[0].valid = SPC_SCH_NOT_YET;
    RFD_WIN_T& w = palOpenRxWin(win->WinIdx, win->Start - kSchLead, win->Arfcn, win->Gain, GSM_WIN_TYPE_SCH);
    w.fof = palClampFof(fof);
    palProgramRxWin(win->WinIdx);
}

extern "C" void pal_SetNBurstRxWin(pal_NBurstRxWin_t* win)
{
    CheckWinIdx(win->WinIdx, "SetNBurstRxWin: bad winIdx. %d");
    if (win->BufIdx >= SPC_BUFFER_QTY) { hal_DbgAssert("SetNBurstRxWin: bad BufIdx. %d", win->BufIdx); }
    g_palCtx.EquIrqMap |= 1;
    auto& request = g_mailbox.pal2spc.win[g_palCtx.FrameValid].rx.nBurst;
    request.bufIdx = win->BufIdx;
    request.bstIdx = win->BstIdx;
    request.tsc = win->Tsc;
    request.bitMap = win->RxBitMap;
    UINT8& itr = g_mailbox.pal2spc.statWin.rx.cfg[win->BufIdx].itr;
    if (g_palCtx.palDummyPchDetection) {
        g_mailbox.dummyPchThresh = static_cast<UINT16>(g_palCtx.palDummyPchThresh_a << 8 | g_palCtx.palDummyPchThresh_b);
        itr |= MBOX_DSP_PCH_READY;
    } else {
        itr &= static_cast<UINT8>(~MBOX_DSP_PCH_READY);
    }
    itr &= static_cast<UINT8>(~MBOX_DSP_CCH_DECODING_COMPLETE);
    win->FOf = palClampFof(win->FOf);
    RFD_WIN_T& w = palOpenRxWin(win->WinIdx, win->Start - kNBurstLead, win->Arfcn, win->Gain, GSM_WIN_TYPE_NBURST);
    w.fof = win->FOf;
    w.bitmap = win->RxBitMap;
    w.bw = 1;
    palProgramRxWin(win->WinIdx);
    // The paging block's early decoding runs past the frame: it is lengthened to hold it.
    if (g_palCtx.palDummyPchDetection && win->Start >= PAL_FRAME_QB - kDummyPchSpan) {
        g_palFrame.lastStop = std::max<UINT16>(g_palFrame.lastStop, static_cast<UINT16>(win->Start + kDummyPchSpan));
    }
}

extern "C" void pal_CloseFchRxWin(UINT16 stop)
{
    if (!g_palCtx.FchOpened) { return; }
    RFD_WIN_T w;
    palFreeWin(w);
    w.type = FcchWin.type;
    w.arfcn = FcchWin.arfcn;
    w.band = FcchWin.band;
    w.winIdx = 0;                          // the closing uses no RF command of its own
    const INT32 end = stop + g_palCtx.SetUpTime;
    palRxBstOff(end);
    rfd_XcvRxOff(&w, static_cast<INT16>(end));
    g_palCtx.FchOpened = FALSE;
}
