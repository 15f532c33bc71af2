// The normal-burst window's processing: the slot's burst to the control or traffic processing by
// its receive buffer's type, and the steps both share.
#include "spc_nburst.h"

#include <algorithm>

#include "patch.h"
#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_sched.h"
#include "spp_cipher.h"
#include "spp_equalize.h"

namespace {

UINT32 g_spcDecodeWork[SPP_DECODE_WORK_WORDS];

// The captured slot: one half of the double buffer per slot (at two samples per symbol when
// the frame runs interference cancellation).
SPP_COMPLEX_T* SlotSamples(UINT32 slot) { return &g_spcStaticBufTab[(slot & 1u) * SPC_NB_HALF_SYMBOLS]; }
SPP_COMPLEX_T* SlotSamplesSaic(UINT32 slot) { return &g_spcStaticBufTabSaic[(slot & 1u) * 2 * SPC_NB_HALF_SYMBOLS]; }

UINT8 ClampSnr(INT16 snr) { return static_cast<UINT8>(std::clamp<INT16>(snr, 0, 255)); }

}  // namespace

const SPC_MBOX_WIN_PAL_TO_SPC_T& spc_CurrentWin()
{
    return g_mailbox.pal2spc.win[g_spcCtxStruct.currentSnap % SPC_FRAME_SLOT_QTY];
}

UINT32* spc_DecodeWork() { return g_spcDecodeWork; }

void spc_EqualizeSlot(UINT8* position, UINT8* saicPosition, UINT8 bufIdx)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT8 tsc = spc_CurrentWin().rx.nBurst.tsc;
    if (spc_SaicActive()) {
        auto* equalize = patch_Call(&spp_EqualizeNBurstSaic);
        equalize(SlotSamplesSaic(c.sched_slot_count), tsc, position, saicPosition, bufIdx, &c.NBurst_result);
        return;
    }
    // The equaliser waits for the second half only of a capture that comes in two parts.
    g_sppGlobalParams.HalfBurstMode = spc_CapturedInHalves(c.sched_slot_count) ? 1 : 0;
    auto* equalize = patch_Call(&spp_EqualizeNBurst);
    equalize(SlotSamples(c.sched_slot_count), tsc, position, bufIdx, &c.NBurst_result);
}

void spc_WriteBurstResult(UINT32 slot, UINT8 sid)
{
    const SPP_N_BURST_RESULT_T& r = g_spcCtxStruct.NBurst_result;
    const UINT32 snap = g_spcCtxStruct.currentSnap % SPC_FRAME_SLOT_QTY;
    auto& spc2pal = g_mailbox.spc2pal;
    if (slot == 0) {
        auto& res = spc2pal.win[snap].rx.burstRes;
        res.dco_I = r.Dco.i;
        res.dco_Q = r.Dco.q;
        res.fof = r.FOf;
        // Reported from the burst's nominal start: the capture opens 4 symbols early.
        res.tof = static_cast<INT8>(r.TOf - 16);
        res.snr = ClampSnr(r.Snr);
        res.pwr = static_cast<UINT8>(std::min<UINT16>(r.Pwr, 255));
        res.sid = sid;
        return;
    }
    const UINT32 index = 4 * snap + (slot & 3u);
    spc2pal.bstSnr[index] = ClampSnr(r.Snr);
    spc2pal.pwrs[index] = static_cast<UINT8>(std::min<UINT16>(r.Pwr, 255));
    if (slot <= 2) {
        spc2pal.multiDcI[2 * snap + slot - 1] = r.Dco.i;
        spc2pal.multiDcQ[2 * snap + slot - 1] = r.Dco.q;
    }
}

void spc_DecipherPosition(UINT8* position)
{
    if (g_mailbox.pal2spc.statWin.ciphMode == MBOX_CIPH_OFF) { return; }
    spp_CipherDecipherNb(position, position);
}

void spc_WriteBlockResult(UINT8 buffer, UINT8 cs, UINT8 sid)
{
    const SPP_N_BLOCK_RESULT_T& r = g_spcCtxStruct.NBlock_result;
    SPC_MBOX_NBLOCK_RESULT_T& out = g_mailbox.spc2pal.statWin.rx.nBlock[buffer % SPC_BUFFER_QTY];
    out.meanBep = r.MeanBEP;
    out.cvBep = r.CvBEP;
    out.bitError = r.BitError;
    out.bitTotal = r.BitTotal;
    out.bfi = r.Bfi == SPP_BFI_BAD ? 1 : 0;
    out.cs = cs;
    out.sid = sid;
}

extern "C" void spc_NBurstProcess(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT8 buffer = spc_CurrentWin().rx.nBurst.bufIdx;
    switch (buffer < SPC_RX_BUFFER_QTY ? c.statWinRxCfg[buffer].type : 0xFF) {
    case MBOX_CCH_CHN:
    case MBOX_PDCH_CHN:
        patch_spc_CCHRxProcess();
        break;
    case MBOX_TCHF_CHN:
    case MBOX_TCHH_CHN:
    case MBOX_FACCH_CHN:
    case MBOX_CDATA_CHN:
        patch_spc_TCHRxProcess();
        break;
    default:
        break;   // an unknown buffer type: the burst is ignored
    }
    c.sendEqItr = 1;
}

void spc_GatherStealingFlags(UINT32 newest, UINT32 depth, UINT32 bursts, UINT8 (&flags)[8])
{
    const UINT32 first = (newest + depth + 1 - bursts) % depth;
    auto position = [depth](UINT32 pos) {
        return reinterpret_cast<const UINT8*>(&g_spcCtxStruct.ItlvBufRxDedicated[(pos % depth) * SPC_ITLV_RX_POS_WORDS]);
    };
    for (UINT32 k = 0; k < 4; ++k) {
        flags[2 * k] = position(first + bursts - 4 + k)[SPC_POS_HL];
        flags[2 * k + 1] = position(first + k)[SPC_POS_HU];
    }
}
