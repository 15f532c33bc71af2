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
constexpr UINT32 kPalTraceSetRach = 22;    // the PAL trace ring's record of an access burst

UINT8 HighestSlot(UINT8 bitmap)
{
    for (UINT8 k = 3; k > 0; --k) {
        if (bitmap & (1u << k)) { return k; }
    }
    return 0;
}

}  // namespace

// WinIdx indexes g_palFrame.Win, and palProgramTxWin shifts the bitmap until bit 0 is set, which a
// zero bitmap never reaches.
void palCheckTxWin(const pal_TxWin_t* win, UINT8 bitmap)
{
    if (win->WinIdx >= PAL_WIN_QTY) { hal_DbgAssert("pal_SetTxWin: bad WinIdx. %d", win->WinIdx); }
    if (bitmap == 0) { hal_DbgAssert("pal_SetTxWin: Null TxBitmap @ win %d", win->WinIdx); }
}

void palOpenTxWin(const pal_TxWin_t* win, UINT8 bitmap, bool access, INT32 date)
{
    RFD_WIN_T& w = g_palFrame.Win[win->WinIdx];
    w.date = date;
    // palReorderWin sorts by the window's date and asserts that the window has no type yet, so the
    // date goes in before the call and the type after it.
    palReorderWin(win->WinIdx);
    w.type = access ? GSM_WIN_TYPE_TXABURST : GSM_WIN_TYPE_TXNBURST;
    w.arfcn = win->Arfcn;
    w.band = palGetBand(win->Arfcn);
    for (UINT8 i = 0; i < 4; ++i) { w.gain[i] = win->TxPower[i]; }
    w.bitmap = bitmap;
    w.txModBitmap = 0;
    w.fof = 0;
}

// The first burst's buffer decides for the whole window; its number is range-checked before it
// indexes TxCtx.
bool palIsAccessBurst(const pal_TxWin_t* win)
{
    return win->RouteMap[0] < SPC_BUFFER_QTY && g_palCtx.TxCtx[win->RouteMap[0]].type == MBOX_CHAN_TYPE_RACH;
}

// Rewrites the stored date, bitmap and gains in place, so a second call on the same window would
// add the transmit offset again.
void palProgramTxWin(UINT8 winIdx)
{
    RFD_WIN_T& w = g_palFrame.Win[winIdx];
    w.firstTcu = hal_TcuGetEvtPtr();
    w.winIdx = winIdx;
    palXcvCust().rxTxTimeOffset = kRxTxTimeOffset;
    INT32 date = w.date + kRxTxTimeOffset + rfd_XcvSetRxTxTimeOffset();
    // The window starts at its first used slot.
    while ((w.bitmap & 1) == 0) {
        // Bitmap 0b1100 takes two passes: it becomes 0b0011, the date moves 1250 later, and
        // gain[2] and gain[3] come first, followed by two 255s.
        w.bitmap = static_cast<UINT8>(w.bitmap >> 1);
        date += kSlotLength;
        for (UINT8 i = 0; i < 3; ++i) { w.gain[i] = w.gain[i + 1]; }
        w.gain[3] = 255;
    }
    w.date = date;
    const INT32 start = date + g_palCtx.SetUpTime;
    rfd_XcvTxOn(&w, static_cast<INT16>(start));
    // HighestSlot sees the shifted bitmap, so it counts from the window's start: 0b0011 adds one
    // slot, 625, to the normal burst's length. An access burst ignores the bitmap.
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
    const UINT8 bitmap = win->TxBitMap & PAL_TX_SLOT_BITS;
    palCheckTxWin(win, bitmap);
    auto& tx = g_mailbox.pal2spc.win[g_palCtx.FrameValid].tx;
    // Counts used slots, since RouteMap is packed: for bitmap 0b1010, RouteMap[0] serves slot 1
    // and RouteMap[1] slot 3.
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
            // Cleared once copied, so the next block's first burst reports encDone only if it has
            // been set again.
            ctx.encDone = 0;
        }
        ++burst;
    }
    tx.winIdx = win->WinIdx;
    tx.bstIdx = win->BstIdx;
    tx.tsc = win->Tsc;
    tx.bitMap = bitmap;
    ++tx.qty;
    const bool access = palIsAccessBurst(win);
    if (access) { hal_DbgPalFillTrace(kPalTraceSetRach, win->Arfcn, static_cast<UINT32>(win->Start), win->WinIdx, 0, 0, 0); }
    // The timing advance pulls a normal burst earlier: Start 1000 with TA 40 opens at 960. An
    // access burst keeps Start.
    palOpenTxWin(win, bitmap, access, access ? win->Start : win->Start - win->TA);
    palProgramTxWin(win->WinIdx);
    tx.swapIQ = g_palFrame.Win[win->WinIdx].swapIQ;
}
