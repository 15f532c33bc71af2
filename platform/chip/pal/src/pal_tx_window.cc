// Transmit windows: the mailbox's transmit request of the next frame (which encoding buffer each
// burst takes) and the window's TCU events and transceiver command.
#include "hal_assert.h"
#include "hal_debug.h"
#include "hal_tcu.h"
#include "pal_frame.h"
#include "pal_frame_internal.h"
#include "rfd_xcv.h"

namespace {

constexpr INT16 kRxTxTimeOffset = -53;     // quarter bits between the receive and transmit timing
constexpr INT32 kSlotLength = 625;
constexpr INT32 kAccessBurstLength = 352;
constexpr INT32 kNormalBurstLength = 592;
constexpr UINT8 kSlotBits = 0xF;
constexpr UINT32 kPalTraceSetRach = 22;    // the PAL trace ring's record of an access burst

UINT8 HighestSlot(UINT8 bitmap)
{
    for (UINT8 k = 3; k > 0; --k) {
        if (bitmap & (1u << k)) { return k; }
    }
    return 0;
}

void CheckTxWin(const pal_TxWin_t* win, UINT8 bitmap)
{
    if (win->WinIdx >= PAL_WIN_QTY) { hal_DbgAssert("pal_SetTxWin: bad WinIdx. %d", win->WinIdx); }
    if (bitmap == 0) { hal_DbgAssert("pal_SetTxWin: Null TxBitmap @ win %d", win->WinIdx); }
}

// The window itself, once the mailbox knows of it; access bursts are sent without timing advance.
void palOpenTxWin(const pal_TxWin_t* win, UINT8 bitmap, bool access, INT32 date)
{
    RFD_WIN_T& w = g_palFrame.Win[win->WinIdx];
    w.date = date;
    palReorderWin(win->WinIdx);
    w.type = access ? GSM_WIN_TYPE_TXABURST : GSM_WIN_TYPE_TXNBURST;
    w.arfcn = win->Arfcn;
    w.band = palGetBand(win->Arfcn);
    for (UINT8 i = 0; i < 4; ++i) { w.gain[i] = win->TxPower[i]; }
    w.bitmap = bitmap;
    w.txModBitmap = 0;
    w.fof = 0;
}

bool IsAccessBurst(const pal_TxWin_t* win)
{
    return win->RouteMap[0] < SPC_BUFFER_QTY && g_palCtx.TxCtx[win->RouteMap[0]].type == MBOX_CHAN_TYPE_RACH;
}

const UINT16* Profile(const CALIB_PA_PALCUST_T& pa, GSM_RFBAND_T band)
{
    switch (band) {
    case GSM_BAND_GSM850:  return pa.profileG850;
    case GSM_BAND_DCS1800: return pa.profileD;
    case GSM_BAND_PCS1900: return pa.profileP;
    default:               return pa.profileG;
    }
}

const UINT16* ProfilePoints(const CALIB_PA_PALCUST_T& pa, GSM_RFBAND_T band)
{
    switch (band) {
    case GSM_BAND_GSM850:  return pa.profileInterpG850;
    case GSM_BAND_DCS1800: return pa.profileInterpD;
    case GSM_BAND_PCS1900: return pa.profileInterpP;
    default:               return pa.profileInterpG;
    }
}

// The calibration tool's ramp for every slot of its window. Bit 15 with a value above 4 in bits
// 0-9 is that DAC value; bit 15 with a smaller one is the top of the profile of the band in bits
// 0-2 (the window's band when they name none); without bit 15 bits 0-3 pick one of the window
// band's 16 profile measurement points.
void palSetRamps_calib(UINT16 sel, GSM_RFBAND_T band)
{
    constexpr UINT16 kForced = 0x8000;
    constexpr UINT16 kDacMask = 0x3FF;
    const CALIB_PA_PALCUST_T& pa = calib_GetPointers()->pa->palcust;
    UINT16 value = 0;
    if ((sel & kForced) && (sel & kDacMask) > 4) {
        value = sel & kDacMask;
    } else if (sel & kForced) {
        const UINT16 named = sel & 0x7;
        value = Profile(pa, named < GSM_BAND_QTY ? static_cast<GSM_RFBAND_T>(named) : band)[CALIB_PA_PROFILE_SIZE - 1];
    } else {
        value = ProfilePoints(pa, band)[sel & 0xF];
    }
    UINT16 ramps[4] = {value, value, value, value};
    rfd_XcvCalibSetPaRamp(ramps);
}

}  // namespace

void palProgramTxWin(UINT8 winIdx)
{
    RFD_WIN_T& w = g_palFrame.Win[winIdx];
    w.firstTcu = hal_TcuGetEvtPtr();
    w.winIdx = winIdx;
    palXcvCust().rxTxTimeOffset = kRxTxTimeOffset;
    INT32 date = w.date + kRxTxTimeOffset + rfd_XcvSetRxTxTimeOffset();
    // The window starts at its first used slot.
    while ((w.bitmap & 1) == 0) {
        w.bitmap = static_cast<UINT8>(w.bitmap >> 1);
        date += kSlotLength;
        for (UINT8 i = 0; i < 3; ++i) { w.gain[i] = w.gain[i + 1]; }
        w.gain[3] = 255;
    }
    w.date = date;
    const INT32 start = date + g_palCtx.SetUpTime;
    rfd_XcvTxOn(&w, static_cast<INT16>(start));
    const INT32 stop = w.type == GSM_WIN_TYPE_TXABURST
                           ? start + kAccessBurstLength
                           : start + kNormalBurstLength + 4 * g_palCtx.xcv->txBstMap.postamble + kSlotLength * HighestSlot(w.bitmap);
    rfd_XcvTxOff(&w, static_cast<INT16>(stop));
    palTcuEvent(HAL_TCU_TRIGGER_BCPU_SOFTIRQ0, stop + palBbTime(PAL_BB_TX_IRQ));
    palSetUpperBound(stop + g_palCtx.winBounds.txHold);
    w.lastTcu = static_cast<UINT8>(hal_TcuGetEvtPtr() - 1);
}

extern "C" void pal_SetTxWin(pal_TxWin_t* win)
{
    const UINT8 bitmap = win->TxBitMap & kSlotBits;
    CheckTxWin(win, bitmap);
    auto& tx = g_mailbox.pal2spc.win[g_palCtx.FrameValid].tx;
    UINT8 burst = 0;
    for (UINT8 k = 0; k < 4; ++k) {
        if ((bitmap & (1u << k)) == 0) { continue; }
        const UINT8 buf = win->RouteMap[burst];
        if (buf >= SPC_BUFFER_QTY) {
            hal_DbgAssert("pal_SetTxWin: Invalid BufIdx %d in RouteMap %d BitMap %d @ win %d", buf, burst, bitmap, win->WinIdx);
        }
        tx.routeMap[burst] = buf;
        // The BCPU learns of a new block with its first burst.
        if (win->BstIdx == 0) {
            PAL_TX_CONTEXT_T& ctx = g_palCtx.TxCtx[buf];
            g_mailbox.pal2spc.statWin.tx.ctx[buf] = {ctx.type, ctx.encDone, ctx.cs};
            ctx.encDone = 0;
        }
        ++burst;
    }
    tx.winIdx = win->WinIdx;
    tx.bstIdx = win->BstIdx;
    tx.tsc = win->Tsc;
    tx.bitMap = bitmap;
    ++tx.qty;
    const bool access = IsAccessBurst(win);
    if (access) { hal_DbgPalFillTrace(kPalTraceSetRach, win->Arfcn, static_cast<UINT32>(win->Start), win->WinIdx, 0, 0, 0); }
    palOpenTxWin(win, bitmap, access, access ? win->Start : win->Start - win->TA);
    palProgramTxWin(win->WinIdx);
    tx.swapIQ = g_palFrame.Win[win->WinIdx].swapIQ;
}

extern "C" void pal_CalibSetTxWin(pal_TxWin_t* win, UINT16 dacSel)
{
    auto& tx = g_mailbox.pal2spc.win[g_palCtx.FrameValid].tx;
    if (tx.qty != 0) { hal_DbgAssert("SetTxWin: tx already in the pipe. (Qty = %d)", tx.qty); }
    if (win->Start > PAL_TCU_WRAP) { hal_DbgAssert("SetTxWin: bad start time: %d.", win->Start); }
    const UINT8 bitmap = win->TxBitMap & kSlotBits;
    CheckTxWin(win, bitmap);
    for (UINT8 i = 0; i < 4; ++i) { tx.routeMap[i] = win->RouteMap[i]; }
    tx.winIdx = win->WinIdx;
    tx.bstIdx = win->BstIdx;
    tx.tsc = win->Tsc;
    tx.bitMap = bitmap;
    tx.qty = 1;
    palOpenTxWin(win, bitmap, IsAccessBurst(win), win->Start - win->TA);
    palSetRamps_calib(dacSel, g_palFrame.Win[win->WinIdx].band);
    palProgramTxWin(win->WinIdx);
    tx.swapIQ = g_palFrame.Win[win->WinIdx].swapIQ;
}
