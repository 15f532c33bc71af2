// Traffic transmission: a speech block (or the test loop's) every block step, a pending FACCH
// block stealing its place, uplink DTX, then one burst per frame.
#include <algorithm>

#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_mailbox.h"
#include "spc_tx.h"
#include "spc_tx_internal.h"
#include "spp_coding.h"

namespace {

constexpr UINT8 kTchKindSpeech = 1;
// Test loops whose uplink sends the loop buffer instead of the speech encoder's frame
// (TS 44.014 5.1); loop I sends a fixed pattern whatever was received.
constexpr UINT8 kLoopModesSendingLoopBuffer[] = {1, 2, 4, 5, 6, 11};
constexpr UINT8 kLoopModeI = 11;
constexpr UINT32 kLoopIPattern = 0x55555555u;
constexpr UINT8 kSpeechFrameWords = 9;    // the VoC's 18 half-words
constexpr UINT8 kAfsSpeechKind = 3;       // the AMR frame kinds of a speech frame
constexpr UINT8 kAhsSpeechKind = 6;

struct Interleaving {
    UINT8 step;    // bursts per block step
    UINT8 depth;   // burst positions of the buffer
    UINT8 speechKind;
    UINT8 facchKind;
};

Interleaving InterleavingOf(UINT8 mode)
{
    if (mode & MBOX_TCH_HALF_RATE) { return {2, 6, SPP_ITLV_TCH_H, SPP_ITLV_FACCH_H}; }
    return {4, 8, SPP_ITLV_TCH_F, SPP_ITLV_TCH_F};
}

bool SendsLoopBuffer(UINT8 loopMode)
{
    for (UINT8 m : kLoopModesSendingLoopBuffer) {
        if (m == loopMode) { return true; }
    }
    return false;
}

// The block that carries the SID frame while DTX holds the transmitter off must be sent: it
// starts at these frames of the 104-frame multiframe (TS 45.008 8.3).
bool SidBlockStarts(UINT8 mode, UINT8 fn104)
{
    if ((mode & MBOX_TCH_HALF_RATE) == 0) { return fn104 == 52; }
    if (mode & MBOX_TCH_SUBCHANNEL) { return fn104 == 14 || fn104 == 66; }
    return fn104 == 0 || fn104 == 52;
}

// The VoC's uplink frame, as the next block to encode.
const SPC_MBOX_SPEECH_ENC_OUT_T& TakeSpeechFrame(UINT32* block)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    c.speechEncOut = g_mailbox.pal2spc.speechEncOut;
    for (UINT32 w = 0; w < kSpeechFrameWords; ++w) {
        block[w] = c.speechEncOut.encOutBuf[2 * w] | (UINT32{c.speechEncOut.encOutBuf[2 * w + 1]} << 16);
    }
    return c.speechEncOut;
}

bool Amr(UINT8 mode) { return ((mode >> MBOX_TCH_CODEC_SHIFT) & MBOX_TCH_CODEC_MASK) == PAL_TCH_FR_HR_AMR; }

// The index of the transmit codec mode in the transmit set: the codec mode indication.
UINT8 TxIndication()
{
    const SPC_CONTEXT_T& c = g_spcCtxStruct;
    return static_cast<UINT8>(std::max<INT32>(spc_AmrCodecIndex(&c.AMR_Cfg_Tx, c.TxCodecMode), 0));
}

// The in-band identifier of an uplink AMR speech frame starting at frame t2 (FN mod 26): the
// indication of the codec sent (its index in the transmit set) in the frames TS 45.009 3.2
// gives it, the codec mode request in the others.
UINT8 AmrUplinkInband(UINT8 mode, UINT8 t2)
{
    const SPC_CONTEXT_T& c = g_spcCtxStruct;
    bool indication = false;
    if ((mode & MBOX_TCH_HALF_RATE) == 0) {
        indication = t2 == 0 || t2 == 8 || t2 == 17;
    } else {
        const UINT8 sub = (mode & MBOX_TCH_SUBCHANNEL) ? 1 : 0;
        indication = t2 == 0 + sub || t2 == 8 + sub || t2 == 17 + sub;
    }
    if (!indication) { return c.CodecModeRequest; }
    return TxIndication();
}

void StealForFacch(bool half)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    // The block's even bits ride in its first 4 bursts (upper flags), its odd bits in its last 4
    // of 8 (full rate) or of 6 (half rate) (lower flags), one flag bit per burst from bit 0.
    c.Tx_Hu = 0x0F;
    c.Tx_Hl = static_cast<UINT8>(c.Tx_Hl | (half ? 0x3C : 0xF0));
}

void EncodeBlock(UINT8 buffer, const Interleaving& itlv)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    SPC_MBOX_TX_CTX_T& ctx = g_mailbox.pal2spc.statWin.tx.ctx[buffer];
    const bool half = (c.ChMode & MBOX_TCH_HALF_RATE) != 0;
    if (half && c.FacchEncoded) {
        c.FacchEncoded = 0;   // a FACCH/H takes the places of two speech blocks
        return;
    }
    if (ctx.type == MBOX_FACCH_CHN && ctx.encDone) {
        ctx.encDone = 0;
        c.FacchEncoded = 1;
        c.Tx_off = 0;
        if (Amr(c.ChMode)) {
            (void)spc_AmrFacchStolen(g_mailbox.pal2spc.speechEncOut.encFrameType, TxIndication(), c.TxBlockOffset,
                                     g_spcItlvTxDedicated);
        }
        StealForFacch(half);
        (void)spp_EncodeBlock(c.NBlockDataIn[buffer], GSM_CS1 << SPP_MODE_CS_SHIFT, 0, 0, 0, itlv.facchKind,
                              c.TxBlockOffset, g_spcItlvTxDedicated);
        return;
    }
    c.FacchEncoded = 0;
    const UINT8 loopMode = g_mailbox.pal2spc.statWin.loopMode;
    UINT32 block[SPC_BLOCK_WORDS] = {};
    bool silent = false;
    if (SendsLoopBuffer(loopMode)) {
        if (loopMode == kLoopModeI) {
            for (UINT32& w : g_spcLoopBuffer) { w = kLoopIPattern; }
        }
        for (UINT32 w = 0; w < SPC_BLOCK_WORDS; ++w) { block[w] = g_spcLoopBuffer[w]; }
    } else {
        silent = TakeSpeechFrame(block).sp == 0;   // a SID frame: no speech in it
    }
    // Uplink DTX: with nothing to say the transmitter rests, except for the SID block.
    c.Tx_off = (c.voc_dtx_en && silent && !SidBlockStarts(c.ChMode, c.AFNmod104)) ? 1 : 0;
    if (!Amr(c.ChMode)) {
        (void)spp_EncodeBlock(block, c.ChMode, 0, 0, 0, itlv.speechKind, c.TxBlockOffset, g_spcItlvTxDedicated);
        return;
    }
    // AMR speech: the frame of the transmit mode with its in-band identifier; the vocoder's
    // frame type decides between speech and the frames of DTX.
    const UINT8 codecMode = spc_RetrieveCodecMode();
    spc_AmrTxActivation();
    spc_AmrRatscchSent();   // a new configuration's count starts with the next block
    if (!SendsLoopBuffer(loopMode) && spc_AmrRatscchDue()) {
        const SPC_AMR_TX_FRAMES_T sent = spc_AmrSendRatscch(c.speechEncOut.encFrameType, TxIndication(),
                                                            c.CodecModeRequest, c.TxBlockOffset, g_spcItlvTxDedicated);
        c.Tx_off = sent.txOff;
        return;
    }
    if (!SendsLoopBuffer(loopMode)) {
        const auto encode = half ? spc_AHSencoding : spc_AFSencoding;
        const SPC_AMR_TX_FRAMES_T sent =
            encode(block, block, c.speechEncOut.encFrameType, codecMode, TxIndication(), c.CodecModeRequest,
                   AmrUplinkInband(c.ChMode, static_cast<UINT8>(c.AFNmod104 % 26)), c.TxBlockOffset,
                   g_spcItlvTxDedicated);
        c.Tx_off = sent.txOff;
        return;
    }
    (void)spp_EncodeBlock(block, c.ChMode, half ? kAhsSpeechKind : kAfsSpeechKind, codecMode,
                          AmrUplinkInband(c.ChMode, static_cast<UINT8>(c.AFNmod104 % 26)), itlv.speechKind,
                          c.TxBlockOffset, g_spcItlvTxDedicated);
}

}  // namespace

extern "C" void spc_TCHTxProcess(UINT8 buffer)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const auto& tx = spc_TxSlot().tx;
    const UINT8 kind = (c.ChMode >> MBOX_TCH_KIND_SHIFT) & MBOX_TCH_KIND_MASK;
    if (kind != kTchKindSpeech) {
        spc_DataTxProcess(buffer);
        return;
    }
    const Interleaving itlv = InterleavingOf(c.ChMode);
    const UINT8 burst = static_cast<UINT8>(tx.bstIdx & (itlv.step - 1));
    if (burst == 0) {
        c.TxBlockOffset = static_cast<UINT8>((c.TxBlockOffset + itlv.step) % itlv.depth);
        EncodeBlock(buffer, itlv);
    }
    const UINT8 flags = spc_NextStealingFlags();
    if (c.Tx_off) {
        if (tx.bstIdx == 3) { g_mailbox.spc2pal.dtxUsed = 1; }
        return;
    }
    const UINT32 position = (c.TxBlockOffset + burst) % itlv.depth;
    spc_BuildTxBurst(spc_LoopCBurst(&g_spcItlvTxDedicated[position * SPC_ITLV_TX_POS_WORDS], flags), tx.tsc, flags,
                     g_spcTxBursts[0]);
    spc_ModulateTx(static_cast<UINT8>(tx.bitMap & (0u - tx.bitMap)), false);
}
