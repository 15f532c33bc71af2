// Traffic bursts: each burst into its position of the dedicated interleaving buffer (full rate:
// 4 bursts per block step over 8 positions; half rate: 2 over 6), the block SNR, and at each
// block's end the FACCH decision from the stealing flags, the decoding of the stolen block or of
// the speech frame, the block result, the bad-frame filter, the speech hand-over and the loops.
// With interference cancellation a speech frame is decoded from the canceller's copy as well,
// and the better decoding is kept.
#include <algorithm>

#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_mailbox.h"
#include "spc_nburst.h"
#include "spc_sched.h"
#include "spp_coding.h"
#include "spp_equalize.h"
#include "tcu.h"

namespace {

constexpr UINT8 kKindSpeech = 1;
constexpr UINT32 kDepthFull = 8;
constexpr UINT32 kDepthHalf = 6;

struct Geometry {
    UINT32 depth;   // positions of the buffer
    UINT32 step;    // bursts per block step
};

bool HalfRate() { return (g_spcCtxStruct.ChMode & MBOX_TCH_HALF_RATE) != 0; }
Geometry Layout() { return HalfRate() ? Geometry{kDepthHalf, 2} : Geometry{kDepthFull, 4}; }
UINT8 Codec() { return (g_spcCtxStruct.ChMode >> MBOX_TCH_CODEC_SHIFT) & MBOX_TCH_CODEC_MASK; }
bool Speech() { return ((g_spcCtxStruct.ChMode >> MBOX_TCH_KIND_SHIFT) & MBOX_TCH_KIND_MASK) == kKindSpeech; }

UINT8* Position(UINT32 pos)
{
    return reinterpret_cast<UINT8*>(&g_spcCtxStruct.ItlvBufRxDedicated[pos * SPC_ITLV_RX_POS_WORDS]);
}
UINT8* SaicPosition(UINT32 pos)
{
    return reinterpret_cast<UINT8*>(&g_spcItlvRxDedicatedSaic[(pos % 8) * SPC_ITLV_RX_POS_WORDS]);
}

// The canceller's verdict on the last speech block whose result was taken from it (1: none
// was, or it was bad).
UINT8 g_spcSaicBfi = SPP_BFI_BAD;

// Gathers the block of `bursts` positions ending with `newest` (soft bits out).
void Deinterleave(const UINT8* positions, UINT32 newest, const Geometry& g, UINT32 bursts, UINT8 kind, UINT8* soft)
{
    const UINT32 first = (newest + g.depth + 1 - bursts) % g.depth;
    spp_DeinterleaveBlock(positions, kind, static_cast<UINT8>(first), soft);
}

// A speech frame decoded again from the canceller's copy: its result is taken when both have
// the same verdict and it has fewer bit errors, or when only it is good. Returns whether the
// copy decoded good.
bool DecodeSaicCopy(UINT32 newest, const Geometry& g, UINT32* out)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const bool half = HalfRate();
    UINT8 soft[SPC_BLOCK_SOFT_BITS];
    UINT32 saicOut[SPC_BLOCK_WORDS] = {};
    SPP_N_BLOCK_RESULT_T r{};
    Deinterleave(SaicPosition(0), newest, g, half ? 4 : 8, half ? SPP_ITLV_TCH_H : SPP_ITLV_TCH_F, soft);
    spp_DecodeBlock(soft, c.ChMode, 0, c.RxCodecMode, saicOut, 0, spc_DecodeWork(), &r);
    const SPP_N_BLOCK_RESULT_T& conv = c.NBlock_result;
    const bool saicGood = r.Bfi != SPP_BFI_BAD, convGood = conv.Bfi != SPP_BFI_BAD;
    const bool take = (saicGood == convGood && r.BitError < conv.BitError) || (!convGood && saicGood);
    g_spcSaicBfi = take ? r.Bfi : UINT8{SPP_BFI_BAD};
    if (take) {
        for (UINT32 w = 0; w < SPC_BLOCK_WORDS; ++w) { out[w] = saicOut[w]; }
        c.NBlock_result.Bfi = r.Bfi;
        c.NBlock_result.Voc_Sid = r.Voc_Sid;
        c.NBlock_result.MeanBEP = r.MeanBEP;
        c.NBlock_result.CvBEP = r.CvBEP;
    }
    return saicGood;
}

// A burst measured poorly right after a block the canceller decoded well is reported as the
// canceller saw the channel: just above the noise, near on time and frequency.
void ConditionAfterSaic(SPP_N_BURST_RESULT_T& r)
{
    if (!spc_SaicActive() || g_spcSaicBfi == SPP_BFI_BAD || r.Snr >= 2) { return; }
    r.Snr = 1;
    r.FOf = std::clamp<INT16>(r.FOf, -15, 15);
    r.TOf = std::clamp<INT16>(r.TOf, 14, 18);
}

// Decodes the stolen block (FACCH/F over the 8 positions, FACCH/H over the last 6) as a control
// block, or the speech frame (full rate over 8, half rate over the last 4). AMR frames are
// decoded by their kind (spc_AmrDecodeBlock). Returns whether the canceller's copy decoded good.
bool DecodeBlock(UINT32 newest, const Geometry& g, bool stolen, UINT32* out)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    UINT8 soft[SPC_BLOCK_SOFT_BITS];
    const bool half = HalfRate();
    if (stolen) {
        Deinterleave(Position(0), newest, g, half ? 6 : 8, half ? SPP_ITLV_FACCH_H : SPP_ITLV_TCH_F, soft);
        spp_DecodeBlock(soft, 0, 0, 0, out, 0, spc_DecodeWork(), &c.NBlock_result);
        return false;
    }
    Deinterleave(Position(0), newest, g, half ? 4 : 8, half ? SPP_ITLV_TCH_H : SPP_ITLV_TCH_F, soft);
    if (Codec() != PAL_TCH_FR_HR_AMR) {
        spp_DecodeBlock(soft, c.ChMode, 0, c.RxCodecMode, out, 0, spc_DecodeWork(), &c.NBlock_result);
        return spc_SaicActive() && DecodeSaicCopy(newest, g, out);
    }
    // AMR: by the frame's kind; a full-rate SID_UPDATE's message starts the block 4 bursts on,
    // whose first half those 4 bursts complete; a half-rate one's message is the odd half of the
    // block 2 bursts before and the even half of the block 2 bursts on, both in the same 4 bursts.
    UINT8 message[SPC_BLOCK_SOFT_BITS];
    if (!half) {
        Deinterleave(Position(0), (newest + 4) % g.depth, g, 8, SPP_ITLV_TCH_F, message);
    } else {
        UINT8 after[SPC_BLOCK_SOFT_BITS];
        Deinterleave(Position(0), (newest + g.depth - 2) % g.depth, g, 4, SPP_ITLV_TCH_H, message);
        Deinterleave(Position(0), (newest + 2) % g.depth, g, 4, SPP_ITLV_TCH_H, after);
        spc_AmrAhsSidMessage(message, after);
    }
    spc_AmrDecodeBlock(soft, message, half ? TRUE : FALSE, static_cast<UINT8>(c.AFNmod104 % 26), out);
    return false;
}

}  // namespace

extern "C" void patch_spc_TCHRxProcess(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const SPC_MBOX_WIN_PAL_TO_SPC_T& win = spc_CurrentWin();
    if (!Speech()) {
        spc_DataRxProcess();
        return;
    }
    if (c.Tx_off == 1 && c.equ_hburst_mode == 0) { hwp_tcu->tcoClr = g_mailbox.pal2spc.rf.dtxTcoSettings; }
    const Geometry g = Layout();
    const UINT8 burst = static_cast<UINT8>(win.rx.nBurst.bstIdx & (g.step - 1));
    const UINT32 pos = (c.RxBlockOffset + burst) % g.depth;
    const UINT8 buffer = win.rx.nBurst.bufIdx % SPC_BUFFER_QTY;
    UINT8* position = Position(pos);
    UINT8* saicPosition = SaicPosition(pos);
    spc_EqualizeSlot(position, saicPosition, buffer);
    c.Rx_Hu_TCH_N_1 = c.Rx_Hu_TCH_N;
    c.Rx_Hu_TCH_N = static_cast<UINT8>(c.Rx_Hu_TCH_N << 1 | position[SPC_POS_HU] >> 7);
    c.Rx_Hl_TCH_N = static_cast<UINT8>(c.Rx_Hl_TCH_N << 1 | position[SPC_POS_HL] >> 7);
    if (burst == 0) {
        c.BlockSnR = c.NBurst_result.Snr;
    } else {
        c.BlockSnR = static_cast<INT16>(c.BlockSnR + c.NBurst_result.Snr);
    }
    ConditionAfterSaic(c.NBurst_result);
    // AMR: the codec mode request follows the filtered carrier-to-interference estimate.
    if (Codec() == PAL_TCH_FR_HR_AMR) { spc_UpdateCMR(spc_AmrCiUpdate(c.NBurst_result.Snr, HalfRate() ? TRUE : FALSE)); }
    spc_WriteBurstResult(0, c.sidupdate_ctr == 2 ? 1 : 0);
    spc_DecipherPosition(position);
    if (spc_SaicActive()) { spc_DecipherPosition(saicPosition); }
    spc_LoopCKeep(position);
    if (burst != g.step - 1) { return; }

    c.RxBlockOffset = static_cast<UINT8>((c.RxBlockOffset + g.step) % g.depth);
    UINT8 flags[8];
    spc_GatherStealingFlags(pos, g.depth, HalfRate() ? 6 : 8, flags);
    UINT8 stolen = 0;
    spp_DecodeStealingBits(flags, c.statWinRxCfg[buffer].type, &stolen, c.FacchThreshold);
    auto& nBlock = g_mailbox.spc2pal.statWin.rx.nBlock[buffer];
    UINT32* out = c.NBlockDataOut[buffer];
    for (UINT32 w = 0; w < SPC_BLOCK_WORDS; ++w) { out[w] = 0; }
    const bool saicGood = DecodeBlock(pos, g, stolen != 0, out);
    // The stolen block's octets for layer 1; a speech frame reaches the VoC through the
    // speech record only.
    nBlock.data[0] = stolen ? reinterpret_cast<UINT8*>(out) : nullptr;
    nBlock.data[1] = nullptr;
    // The buffer's bit: its frame decoded good from the canceller's copy.
    const UINT32 bit = 1u << buffer;
    UINT32& decodeFlag = g_mailbox.spc2pal.decodeFlag;
    decodeFlag = !spc_SaicActive() ? 0u : (saicGood ? (decodeFlag | bit) : (decodeFlag & ~bit));
    if (saicGood && c.BlockSnR == 0) { c.BlockSnR = 1; }
    spc_WriteBlockResult(buffer, stolen, 0);
    if (c.statWinRxCfg[buffer].itr & MBOX_DSP_NB_DECODING_COMPLETE) { spc_RaiseToXcpu(MBOX_DSP_NB_DECODING_COMPLETE); }
    if (stolen) {
        // The frame the FACCH took is erased for the vocoder, not handed over.
        c.NBlock_result.Bfi = SPP_BFI_BAD;
        c.NBlock_result.Voc_Sid = SPP_SID_SPEECH;
    }
    patch_spc_BfiFilter();
    spc_UpdateSpeechDec(stolen ? nullptr : out);
    spc_CheckLoopMode(stolen ? nullptr : out);
}
