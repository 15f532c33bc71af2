// The control layer's interrupt handler: the frame start programs the frame's first capture,
// each capture's end programs the next one and hands the finished one to the scheduler.
#include <bit>

#include "bb_accel.h"
#include "bcpu_ctrl.h"
#include "spal_ifc.h"
#include "spal_irq.h"
#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_mailbox.h"
#include "spc_sched.h"
#include "spp_equalize.h"
#include "tcu.h"

namespace {

bool g_spcSaicThisFrame = false;   // normal bursts captured at two samples per symbol
// Half-burst equalisation: which half of the double buffer holds a capture in two parts, and
// whether the current capture's first part has been handed to the scheduler.
bool g_spcInHalves[2] = {false, false};
bool g_spcFirstHalfIn = false;

const SPC_MBOX_WIN_PAL_TO_SPC_T& Slot(UINT32 snap) { return g_mailbox.pal2spc.win[snap % SPC_FRAME_SLOT_QTY]; }
UINT32 Snap() { return hwp_bcpuComregs->snapshot; }

UINT8 WindowType(const SPC_MBOX_WIN_PAL_TO_SPC_T& win, UINT32 index)
{
    return index < SPC_RX_WIN_QTY ? win.rx.rxTypeWin[index] : 0;
}

// The burst capture of the slot being counted: one half of the double buffer per slot.
void ProgramNBurstSlot(const SPC_MBOX_WIN_PAL_TO_SPC_T& win)
{
    bb_prog_rx_win(SPC_WIN_NBURST, win.rx.swapIQ[g_spcCtxStruct.rx_count]);
}

// After a capture: the next slot of a normal-burst window, else the next window of the frame.
void ProgramNext(const SPC_MBOX_WIN_PAL_TO_SPC_T& win)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    if (WindowType(win, c.rx_count) == SPC_WIN_NBURST && c.slot_count + 1 < c.rx_slot_nb) {
        spc_Increment(c.slot_count);
        ProgramNBurstSlot(win);
    } else if (c.rx_count + 1 < win.rx.qty) {
        spc_Increment(c.rx_count);
        c.slot_count = 0;
        bb_prog_rx_win(WindowType(win, c.rx_count), win.rx.swapIQ[c.rx_count]);
    }
}

bool IsSchOrNBurst(UINT8 type) { return type == SPC_WIN_SCH || type == SPC_WIN_NBURST; }

void CaptureDone(UINT32 extraCauses)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    spc_Increment(c.ifc2_pending);
    spc_SetBits(c.bcpuIrqCause, SPC_CAUSE_RX_WORK | extraCauses);
}

// Whether the capture now filling is a normal burst coming in two parts.
bool CurrentInHalves(const SPC_MBOX_WIN_PAL_TO_SPC_T& win)
{
    const SPC_CONTEXT_T& c = g_spcCtxStruct;
    return !c.FcchActive && WindowType(win, c.rx_count) == SPC_WIN_NBURST && g_spcInHalves[c.slot_count & 1u];
}

// The end of a capture in two parts: its processing started at the first part (counted now if
// that part's interrupt never came); the equaliser waiting at the second half is released.
void SecondHalfDone(bool firstHalfIn)
{
    if (!firstHalfIn) { CaptureDone(0); }
    spp_OneFullBurstReady();
}

void OnFrameStart(const SPC_MBOX_WIN_PAL_TO_SPC_T& win)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    if (win.rx.qty != 0) {
        c.FcchActive = 0;
        c.rx_count = 0;
        c.slot_count = 0;
        c.rx_slot_nb = static_cast<UINT8>(std::popcount(static_cast<unsigned>(win.rx.nBurst.bitMap & 0xFu)));
        // Four slots leave no time for the second equalisation.
        g_spcSaicThisFrame = c.rx_slot_nb < 4 && c.IsSaicEnable != 0;
        spal_IfcDisableRf();
        c.FchSearchMode = static_cast<SPC_FCCH_SEARCH_MODE_T>(g_mailbox.pal2spc.FchSearchMode);
        bb_prog_rx_win(win.rx.rxTypeWin[0], win.rx.swapIQ[0]);
    }
    spc_SetBits(c.bcpuIrqCause, SPC_CAUSE_FRAME);
}

// A receive window's TCU interrupt: the window's capture is over, whether its DMA said so or not.
void OnWindowEnd(const SPC_MBOX_WIN_PAL_TO_SPC_T& win)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    if (!c.NBurstSchIfc2Done) {
        while (c.rx_count < win.rx.qty && !IsSchOrNBurst(WindowType(win, c.rx_count))) { spc_Increment(c.rx_count); }
        g_spcRxCountTcu = c.rx_count;
        // Read before the next slot's capture is programmed: that starts a new first half.
        const bool halves = CurrentInHalves(win), firstHalfIn = g_spcFirstHalfIn;
        ProgramNext(win);
        if (halves) {
            // The window closed before the second part came: the equaliser goes on with what
            // the buffer holds rather than wait for samples that will not come.
            spc_SetBits(c.bcpuIrqCause, SPC_CAUSE_TCU_RX);
            SecondHalfDone(firstHalfIn);
        } else {
            CaptureDone(SPC_CAUSE_TCU_RX);
        }
    }
    c.NBurstSchIfc2Done = 0;
}

// The RF-input DMA's first part: for a capture in halves the burst's processing starts now.
void OnCapturePart(const SPC_MBOX_WIN_PAL_TO_SPC_T& win)
{
    if (CurrentInHalves(win)) { g_spcFirstHalfIn = true; }
    CaptureDone(0);
}

void OnCaptureDone(const SPC_MBOX_WIN_PAL_TO_SPC_T& win)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    if (c.FcchActive) {
        CaptureDone(0);
        return;
    }
    const UINT8 type = WindowType(win, c.rx_count);
    // Read before the next slot's capture is programmed: that starts a new first half.
    const bool halves = CurrentInHalves(win), firstHalfIn = g_spcFirstHalfIn;
    ProgramNext(win);
    if (IsSchOrNBurst(type)) { c.NBurstSchIfc2Done = 1; }
    if (halves) {
        if (c.Tx_off == 1) { hwp_tcu->tcoClr = g_mailbox.pal2spc.rf.dtxTcoSettings; }
        SecondHalfDone(firstHalfIn);
        return;
    }
    CaptureDone(0);
}

}  // namespace

extern "C" BOOL spc_SaicActive(void) { return g_spcSaicThisFrame ? TRUE : FALSE; }

extern "C" BOOL spc_CapturedInHalves(UINT32 slot) { return g_spcInHalves[slot & 1u] ? TRUE : FALSE; }

extern "C" void spc_ResetHalfBurstCaptures(void)
{
    g_spcInHalves[0] = g_spcInHalves[1] = false;
    g_spcFirstHalfIn = false;
    spp_ResetFullBurstReady();
}

extern "C" void patch_spc_UpdateSaicStatus(UINT32 snap)
{
    volatile UINT32& word = g_mailbox.spc2pal.debug[1];
    UINT32 w = word;
    if ((w & SPC_SAIC_REQUEST) == 0) { return; }
    if ((w & SPC_SAIC_ENABLE) == 0) {
        g_spcCtxStruct.IsSaicEnable = 0;
        w |= SPC_SAIC_ACK;
    } else if (Slot(snap).rx.nBurst.bstIdx == 0) {   // switched on at a block's first burst only
        g_spcCtxStruct.IsSaicEnable = 1;
        w |= SPC_SAIC_ACK;
    }
    if ((w & (SPC_SAIC_REQUEST | SPC_SAIC_ACK)) == (SPC_SAIC_REQUEST | SPC_SAIC_ACK)) { w = 0; }
    word = w;
}

extern "C" void patch_spc_IrqHandler(UINT32 source)
{
    const UINT32 snap = Snap();
    patch_spc_UpdateSaicStatus(snap);
    const SPC_MBOX_WIN_PAL_TO_SPC_T& win = Slot(snap);
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    switch (source) {
    case SPAL_IRQ_SRC_FRAME:     OnFrameStart(win); break;
    case SPAL_IRQ_SRC_TCU1:      OnWindowEnd(win); break;
    case SPAL_IRQ_SRC_RFIN_DONE: OnCaptureDone(win); break;
    case SPAL_IRQ_SRC_RFIN_HALF: OnCapturePart(win); break;
    case SPAL_IRQ_SRC_TCU0:      hwp_tcu->tcoSet = g_mailbox.pal2spc.rf.dtxTcoSettings; break;
    default:
        if (c.irqHook != nullptr) { c.irqHook(source); }
        break;
    }
}

extern "C" void bb_prog_rx_win(UINT8 type, UINT8 swapIQ)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    if (c.rx_count != 0) { spal_IfcDisableRf(); }
    c.RfIfCtrl = (c.RfIfCtrl & ~BB_RF_IF_SWAP_IQ) | (swapIQ ? BB_RF_IF_SWAP_IQ : 0u);
    // Arming a capture rewrites the interface's control: the modulator's enable, set when the
    // frame's bursts were modulated, is kept, or bursts modulated before the capture was armed
    // would not go out at the transmit start.
    const UINT32 ctrl = c.RfIfCtrl | BB_RF_IF_RX_ENABLE | (hwp_bbRfIf->ctrl & BB_RF_IF_MOD_ENABLE);
    const UINT32 sbnb = c.ifc2_burst_mode_sbnb ? BB_RFIN_BURST_MODE : 0u;
    switch (type) {
    case SPC_WIN_MONIT:
    case SPC_WIN_INTRF:
        hwp_bbRfIf->ctrl = ctrl;
        spal_IfcParamRf(1, &g_spcStaticBufTab[c.rx_count * SPC_MON_WIN_SYMBOLS], nullptr, c.MonWinSize,
                        BB_RFIN_ENABLE | sbnb);
        break;
    case SPC_WIN_FCCH:
        // Circular over three halves: the search still holds the previous half while the next fills.
        hwp_bbRfIf->ctrl = ctrl;
        spal_IfcParamRf(SPC_FCCH_HALVES, g_spcStaticBufTab, nullptr, c.FcchWinSize,
                        BB_RFIN_ENABLE | BB_RFIN_CIRCULAR | (c.ifc2_burst_mode_fcch ? BB_RFIN_BURST_MODE : 0u));
        c.FcchInit = 1;
        if (c.rx_count == 0) {
            c.FcchActive = 1;
        } else {
            c.FcchSet = 1;   // the search starts once the windows before it are processed
        }
        break;
    case SPC_WIN_SCH:
        hwp_bbRfIf->ctrl = ctrl;
        spal_IfcParamRf(1, g_spcStaticBufTab, nullptr, SPC_SCH_WIN_SYMBOLS, BB_RFIN_ENABLE | sbnb);
        break;
    case SPC_WIN_NBURST: {
        const UINT32 half = c.slot_count & 1u;
        // Interference cancellation needs the whole burst at once: its captures never come in halves.
        g_spcInHalves[half] = c.equ_hburst_mode != 0 && !g_spcSaicThisFrame;
        g_spcFirstHalfIn = false;
        if (g_spcInHalves[half]) {
            hwp_bbRfIf->ctrl = ctrl;
            spal_IfcParamRfHalves(&g_spcStaticBufTab[half * SPC_NB_HALF_SYMBOLS], kSppHalfBurstSymbols,
                                  SPC_NB_HALF_SYMBOLS - kSppHalfBurstSymbols, BB_RFIN_ENABLE | sbnb);
        } else if (g_spcSaicThisFrame) {
            hwp_bbRfIf->ctrl = ctrl | BB_RF_IF_TWO_SAMPLES;
            spal_IfcParamRf(1, &g_spcStaticBufTabSaic[half * 2 * SPC_NB_HALF_SYMBOLS], nullptr, 2 * SPC_NB_HALF_SYMBOLS,
                            BB_RFIN_ENABLE | sbnb);
        } else {
            hwp_bbRfIf->ctrl = ctrl;
            spal_IfcParamRf(1, &g_spcStaticBufTab[half * SPC_NB_HALF_SYMBOLS], nullptr, SPC_NB_HALF_SYMBOLS,
                            BB_RFIN_ENABLE | sbnb);
        }
        break;
    }
    default:
        break;   // unknown window types capture nothing
    }
}
