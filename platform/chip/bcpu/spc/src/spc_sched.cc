// The scheduler loop and what it runs at a frame start: the general reset once, the per-frame
// update from the mailbox slot of the frame.
#include "spc_sched.h"

#include "bb_accel.h"
#include "bcpu_ctrl.h"
#include "spal_irq.h"
#include "spc_block.h"
#include "spc_internal.h"
#include "spc_ctx.h"
#include "spc_mailbox.h"
#include "spc_tx.h"
#include "spp_cipher.h"
#include "tcu.h"

namespace {

// TCH mode byte: bits 2-3 give the kind of traffic, 1 for speech; bits 4-5 the speech codec.
constexpr UINT8 kTchKindSpeech = 1;
// The BCPU's speech-mode numbers of the codecs that are not AMR.
constexpr UINT8 kCodecModeFr = 8;
constexpr UINT8 kCodecModeHr = 9;
constexpr UINT8 kCodecModeEfr = 10;
constexpr UINT16 kNoEncMode = 0xFFFFu;

const SPC_MBOX_WIN_PAL_TO_SPC_T& CurrentSlot() { return g_mailbox.pal2spc.win[g_spcCtxStruct.currentSnap % SPC_FRAME_SLOT_QTY]; }

// Clears `bits` of the hand-over causes as the interrupt handler cannot interleave.
void ClearCauses(UINT32 bits)
{
    SpalCriticalSection cs;
    spc_ClearBits(g_spcCtxStruct.bcpuIrqCause, bits);
}

// Sample width, rate and the DigRF bits of the mailbox's RF record.
UINT32 RfIfCtrlFromMailbox()
{
    const auto& rf = g_mailbox.pal2spc.rf;
    UINT32 ctrl = (rf.dcoCalEnable & 1u) ? 1u : 33u;
    const UINT32 width = rf.digrfRxSampleWidth;
    if (width < 12) {
        ctrl |= 0x40000000u;
    } else if (width <= 16) {
        ctrl |= ((0u - width) & 7u) << 28;
    }
    if (rf.digrfRxRate) { ctrl |= 1u << 24; }
    if (rf.digrfRxSampleAlign) { ctrl |= 1u << 25; }
    if (rf.digrfRxClkPol) { ctrl |= 1u << 26; }
    if (rf.digrfTxMode) { ctrl |= 1u << 27; }
    if (rf.digrfEnable) { ctrl |= 1u << 31; }
    return ctrl;
}

void ResetCodec(UINT8 mode)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    c.DTX_dwnlk_flag = 0;
    c.DTX_dwnlk_count = 0;
    c.speechEncOut.encMode = kNoEncMode;
    switch ((mode >> MBOX_TCH_CODEC_SHIFT) & MBOX_TCH_CODEC_MASK) {
    case PAL_TCH_FR_HR:
        c.TxCodecMode = c.RxCodecMode = (mode & MBOX_TCH_HALF_RATE) ? kCodecModeHr : kCodecModeFr;
        break;
    case PAL_TCH_EFR_UNDEF:
        c.TxCodecMode = c.RxCodecMode = kCodecModeEfr;
        break;
    default:
        break;   // AMR: its modes come with its configuration
    }
    // The silence frames and the AMR state come with the speech processing.
}

void OnModeChange(UINT8 mode)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    if (c.DedicatedActive) {
        c.RxBlockOffset = 0;
        c.TxBlockOffset = 0;
        spc_ClearWords(g_spcItlvTxDedicated);
        spc_ClearWords(g_spcItlvRxDedicated);
        spc_DataFacchDrop();
        if (((mode >> MBOX_TCH_KIND_SHIFT) & MBOX_TCH_KIND_MASK) == kTchKindSpeech) {
            SpalCriticalSection cs;
            ResetCodec(mode);
        }
    } else {
        spc_ClearWords(g_spcItlvRxCtrl);
        spc_ClearWords(g_spcItlvTxCtrl);
    }
    c.PrevChMode = mode;
}

UINT32 FrameNumber(const SPC_MBOX_GSM_COUNTERS_T& t)
{
    const UINT32 t3MinusT2 = (static_cast<UINT32>(t.T3) + 26u - t.T2 % 26u) % 26u;
    return 51u * t3MinusT2 + t.T3 + 1326u * t.T1;
}

}  // namespace

extern "C" void spc_GnrlReset(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    c.bcpuIrqCause = 0;
    c.BlockSnR = 0;
    c.LastBlockSnR = 0;
    c.Header_result = SPP_HEADER_RESULT_T{};
    c.RxBlockOffset = 0;
    c.TxBlockOffset = 0;
    c.ifc2_pending = 0;
    c.rx_count = 0;
    c.sched_rx_count = 0;
    c.slot_count = 0;
    c.sched_slot_count = 0;
    c.NBurstSchIfc2Done = 0;
    spc_ResetHalfBurstCaptures();
    c.RfIfCtrl = RfIfCtrlFromMailbox();
    hwp_bbRfIf->ctrl = c.RfIfCtrl;
    for (UINT8& id : c.cs_identifier) { id = 255; }
    c.RATSCCH_REQ = 255;
    c.ItlvBufRxCtrl = g_spcItlvRxCtrl;
    c.ItlvBufRxDedicated = g_spcItlvRxDedicated;
    c.ItlvBufTxCtrl = g_spcItlvTxCtrl;
    c.ItlvBufTxDedicated = g_spcItlvTxDedicated;
    c.ItlvBufTxFacch = g_spcItlvTxFacch;
    c.ItlvBufRxFacch = g_spcItlvRxFacch;
    c.ItlvBufRxCtrlSaic = g_spcItlvRxCtrlSaic;
    // Blocks through the uncached view: the main processor reads and writes them too. (The
    // host build keeps the context outside the chip's memories: there the address stays.)
    auto uncached = [](UINT32* p) {
        const UINT32 a = static_cast<UINT32>(reinterpret_cast<uintptr_t>(p));
        return reinterpret_cast<UINT32*>(static_cast<uintptr_t>(HX_InMemorySegment(a) ? HX_Uncached(a) : a));
    };
    for (UINT32 i = 0; i < SPC_DCH_BLOCK_QTY; ++i) {
        c.NBlockDataIn[i] = uncached(c.DCH_NBlockDataIn[i]);
        c.NBlockDataOut[i] = uncached(c.DCH_NBlockDataOut[i]);
    }
    c.NBlockDataIn[SPC_DCH_BLOCK_QTY] = uncached(c.CCH_NBlockDataIn);
    c.NBlockDataOut[SPC_DCH_BLOCK_QTY] = uncached(c.CCH_NBlockDataOut);
    c.NBlockDataIn[SPC_ENC_BUFF_CDATA] = uncached(c.CSD_NBlockDataIn);
    c.NBlockDataOut[SPC_ENC_BUFF_CDATA] = uncached(c.CSD_NBlockDataOut);
    for (UINT32 i = 0; i < SPC_ENC_BUFF_QTY; ++i) {
        g_mailbox.spc2pal.encBuff[i] = reinterpret_cast<UINT8*>(c.NBlockDataIn[i]);
    }
    c.FcchInit = 0;
    c.FcchActive = 0;
    c.FcchSet = 0;
}

extern "C" void spc_UpdateOnFint(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    auto& pal = g_mailbox.pal2spc;
    c.frame_over = 0;
    c.currentSnap = static_cast<UINT8>(hwp_bcpuComregs->snapshot % SPC_FRAME_SLOT_QTY);
    const SPC_MBOX_WIN_PAL_TO_SPC_T& win = CurrentSlot();
    c.ChMode = pal.statWin.dedicated.mode;
    c.voc_dtx_en = pal.dtxAllowed == 1 ? 1 : 0;
    c.DedicatedActive = pal.statWin.dedicated.active;
    c.txQty = win.tx.qty;
    c.rxQty = win.rx.qty;
    for (UINT32 i = 0; i < SPC_RX_BUFFER_QTY; ++i) {
        c.statWinRxCfg[i] = {pal.statWin.rx.cfg[i].type, pal.statWin.rx.cfg[i].itr};
    }
    if (pal.statWin.dedicated.initTch == 1) {
        c.RxBlockOffset = 0;
        c.TxBlockOffset = 0;
        spc_ClearWords(g_spcItlvRxCtrl);
        spc_ClearWords(g_spcItlvTxCtrl);
        spc_AmrResetDtx();
        spc_AmrCiReset();
        spc_DataFacchDrop();
        pal.statWin.dedicated.initTch = 0;
    }
    if (c.ChMode != c.PrevChMode) { OnModeChange(c.ChMode); }
    if (pal.statWin.dedicated.changedAMRCfg) { spc_UpdateAmrCfg(); }
    if (c.txQty == 0 && c.rxQty == 0) { return; }
    c.sched_rx_count = 0;
    c.sched_slot_count = 0;
    const SPC_MBOX_GSM_COUNTERS_T& t = pal.counters[c.currentSnap];
    c.AFNmod104 = static_cast<UINT8>(FrameNumber(t) % 104);
    hwp_tcu->tcoSet = pal.rf.dtxTcoSettings;
    if (pal.statWin.ciphMode != MBOX_CIPH_OFF) {
        spp_CipherCountInit((static_cast<UINT32>(t.T1) << 11) | (static_cast<UINT32>(t.T3) << 5) | t.T2);
        (void)spp_CipherStart(pal.statWin.ciphMode);
    }
    g_mailbox.dummyPchResult = 255;
}

extern "C" void spc_SchedulerStep(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT32 cause = c.bcpuIrqCause;
    if ((cause & SPC_CAUSE_FRAME) && ((cause & SPC_CAUSE_RX_WORK) == 0 || c.frame_over)) {
        ClearCauses(SPC_CAUSE_FRAME);
        if (c.sendEqItr) {
            c.sendEqItr = 0;
            spc_RaiseToXcpu(MBOX_DSP_EQUALIZATION_COMPLETE);
        }
        spc_UpdateOnFint();
        if (c.txQty != 0) { spc_TxProcess(); }
        if (c.rxQty != 0) { c.sched_rx_slot_nb = c.rx_slot_nb; }
    }
    if (c.bcpuIrqCause & SPC_CAUSE_TCU_RX) {
        SpalCriticalSection cs;
        c.sched_rx_count = g_spcRxCountTcu;
        spc_ClearBits(c.bcpuIrqCause, SPC_CAUSE_TCU_RX);
    }
    if (c.bcpuIrqCause & SPC_CAUSE_RX_WORK) {
        {
            SpalCriticalSection cs;
            if (c.ifc2_pending != 0) { spc_Decrement(c.ifc2_pending); }
            if (c.ifc2_pending == 0) { spc_ClearBits(c.bcpuIrqCause, SPC_CAUSE_RX_WORK); }
        }
        spc_RxProcess();
    }
}

extern "C" void spc_SchedulerMain(void)
{
    spc_GnrlReset();
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    for (;;) {
        if (c.bcpuIrqCause == 0) {
            if (c.schedulerHook != nullptr) { c.schedulerHook(); }
            // Asleep inside the critical section, so that no cause comes between the test and
            // the sleep; the interrupt is taken as the section ends.
            SpalCriticalSection cs;
            if (c.bcpuIrqCause == 0) { spal_IrqSleep(); }
        }
        spc_SchedulerStep();
    }
}
