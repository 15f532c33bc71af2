// The calibration tool's transmit window: one burst at a forced PA ramp.
#include "hal_assert.h"
#include "pal_frame.h"
#include "pal_frame_internal.h"
#include "rfd_xcv.h"

namespace {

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

// The ramp for every slot of its window. Bit 15 with a value above 4 in bits
// 0-9 is that DAC value; bit 15 with a smaller one is the top of the profile of the band in bits
// 0-2 (the window's band when they name none); without bit 15 bits 0-3 pick one of the window
// band's 16 profile measurement points.
void palSetRamps_calib(UINT16 sel, GSM_RFBAND_T band)
{
    constexpr UINT16 kForced = 0x8000;
    constexpr UINT16 kDacMask = 0x3FF;
    const CALIB_PA_PALCUST_T& pa = g_calibCalibration.pa->palcust;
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

extern "C" void pal_CalibSetTxWin(pal_TxWin_t* win, UINT16 dacSel)
{
    auto& tx = g_mailbox.pal2spc.win[g_palCtx.FrameValid].tx;
    if (tx.qty != 0) { hal_DbgAssert("SetTxWin: tx already in the pipe. (Qty = %d)", tx.qty); }
    if (win->Start > PAL_TCU_WRAP) { hal_DbgAssert("SetTxWin: bad start time: %d.", win->Start); }
    const UINT8 bitmap = win->TxBitMap & PAL_TX_SLOT_BITS;
    palCheckTxWin(win, bitmap);
    for (UINT8 i = 0; i < 4; ++i) { tx.routeMap[i] = win->RouteMap[i]; }
    tx.winIdx = win->WinIdx;
    tx.bstIdx = win->BstIdx;
    tx.tsc = win->Tsc;
    tx.bitMap = bitmap;
    tx.qty = 1;
    palOpenTxWin(win, bitmap, palIsAccessBurst(win), win->Start - win->TA);
    palSetRamps_calib(dacSel, g_palFrame.Win[win->WinIdx].band);
    palProgramTxWin(win->WinIdx);
    tx.swapIQ = g_palFrame.Win[win->WinIdx].swapIQ;
}
