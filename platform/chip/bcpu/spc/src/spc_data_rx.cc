// Circuit-data bursts: each into its position of the dedicated interleaving buffer, a new block
// every 4 bursts; a block spans 22 bursts over the data interleaver's 24 positions (TCH/F2.4: 8
// over 8, as full-rate speech) and is decoded once its last burst is in. The user bits go to
// layer 1 through the block result; the data channels carry no check, so a block is never
// marked bad. A FACCH steals the even bits of 4 bursts and the odd bits of the 4 after them, as
// on a speech channel; its bursts are gathered out of the data buffer and decoded as a control
// block.
#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_mailbox.h"
#include "spc_nburst.h"
#include "spp_coding.h"
#include "spp_equalize.h"

namespace {

constexpr UINT32 kStep = 4;

struct DataLayout {
    UINT32 depth;   // positions of the buffer
    UINT32 span;    // bursts of one block
    UINT8 itlv;     // interleaving kind
};

DataLayout LayoutOf(UINT8 mode)
{
    if (spp_GetChannelType(mode, 0, 0) == SPP_CS_TCH_F24) { return {8, 8, SPP_ITLV_TCH_F}; }
    return {SPC_ITLV_DATA_POSITIONS, 22, SPP_ITLV_DATA};
}

UINT8* Position(UINT32 pos)
{
    return reinterpret_cast<UINT8*>(&g_spcCtxStruct.ItlvBufRxDedicated[pos * SPC_ITLV_RX_POS_WORDS]);
}

// The canceller's copy of a data burst is not used: its place.
UINT8 g_spcDataSaicScratch[SPC_ITLV_RX_POS_WORDS * sizeof(UINT32)];

constexpr UINT32 kFacchBursts = 8;

// The FACCH block whose last burst is at `newest`, when its stealing flags say the network sent
// one: decoded and reported with the stealing verdict as its coding scheme.
bool DecodeFacch(UINT32 newest, UINT32 depth, UINT8 buffer)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    UINT8 flags[8];
    spc_GatherStealingFlags(newest, depth, kFacchBursts, flags);
    UINT8 stolen = 0;
    spp_DecodeStealingBits(flags, c.statWinRxCfg[buffer].type, &stolen, c.FacchThreshold);
    if (stolen == 0) { return false; }
    spc_SetFacch(newest, depth);
    UINT8 soft[SPC_BLOCK_SOFT_BITS];
    spp_DeinterleaveBlock(reinterpret_cast<const UINT8*>(c.ItlvBufRxFacch), SPP_ITLV_TCH_F, 0, soft);
    UINT32* out = c.NBlockDataOut[buffer];
    for (UINT32 w = 0; w < SPC_BLOCK_WORDS; ++w) { out[w] = 0; }
    spp_DecodeBlock(soft, 0, 0, 0, out, 0, spc_DecodeWork(), &c.NBlock_result);
    auto& nBlock = g_mailbox.spc2pal.statWin.rx.nBlock[buffer];
    nBlock.data[0] = reinterpret_cast<UINT8*>(out);
    nBlock.data[1] = nullptr;
    g_mailbox.spc2pal.decodeFlag = 0;
    spc_WriteBlockResult(buffer, stolen, 0);
    if (c.statWinRxCfg[buffer].itr & MBOX_DSP_NB_DECODING_COMPLETE) { spc_RaiseToXcpu(MBOX_DSP_NB_DECODING_COMPLETE); }
    return true;
}

}  // namespace

extern "C" void spc_SetFacch(UINT32 newest, UINT32 depth)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT32 first = (newest + depth + 1 - kFacchBursts) % depth;
    for (UINT32 k = 0; k < kFacchBursts; ++k) {
        const UINT32* from = &c.ItlvBufRxDedicated[((first + k) % depth) * SPC_ITLV_RX_POS_WORDS];
        UINT32* to = &c.ItlvBufRxFacch[k * SPC_ITLV_RX_POS_WORDS];
        for (UINT32 w = 0; w < SPC_ITLV_RX_POS_WORDS; ++w) { to[w] = from[w]; }
    }
}

extern "C" void spc_DataRxProcess(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const SPC_MBOX_WIN_PAL_TO_SPC_T& win = spc_CurrentWin();
    const DataLayout l = LayoutOf(c.ChMode);
    const UINT32 burst = win.rx.nBurst.bstIdx & (kStep - 1);
    const UINT32 pos = (c.RxBlockOffset + burst) % l.depth;
    const UINT8 buffer = win.rx.nBurst.bufIdx % SPC_BUFFER_QTY;
    UINT8* position = Position(pos);
    spc_EqualizeSlot(position, g_spcDataSaicScratch, buffer);
    if (burst == 0) {
        c.BlockSnR = c.NBurst_result.Snr;
    } else {
        c.BlockSnR = static_cast<INT16>(c.BlockSnR + c.NBurst_result.Snr);
    }
    spc_WriteBurstResult(0, 0);
    spc_DecipherPosition(position);
    if (burst == kStep - 1) {
        c.RxBlockOffset = static_cast<UINT8>((c.RxBlockOffset + kStep) % l.depth);
        // A stolen TCH/F2.4 block is the FACCH; a longer data block keeps its other bursts.
        if (DecodeFacch(pos, l.depth, buffer)) { return; }
    }
    // Blocks start with a step; one of 22 bursts ends with the second burst of a later step.
    if (burst != (l.span - 1) % kStep) { return; }
    UINT8 soft[SPC_BLOCK_SOFT_BITS];
    const UINT32 first = (pos + l.depth + 1 - l.span) % l.depth;
    spp_DeinterleaveBlock(Position(0), l.itlv, static_cast<UINT8>(first), soft);
    UINT32* out = c.NBlockDataOut[buffer];
    for (UINT32 w = 0; w < SPC_BLOCK_WORDS; ++w) { out[w] = 0; }
    spp_DecodeBlock(soft, c.ChMode, 0, 0, out, 0, spc_DecodeWork(), &c.NBlock_result);
    // The user's bits are the block's second part, which the main processor reads at the data
    // rate's size and hands the data service; the first part is a FACCH's only.
    auto& nBlock = g_mailbox.spc2pal.statWin.rx.nBlock[buffer];
    nBlock.data[0] = nullptr;
    nBlock.data[1] = reinterpret_cast<UINT8*>(out);
    g_mailbox.spc2pal.decodeFlag = 0;
    spc_WriteBlockResult(buffer, 0, 1);
    if (c.statWinRxCfg[buffer].itr & MBOX_DSP_NB_DECODING_COMPLETE) { spc_RaiseToXcpu(MBOX_DSP_NB_DECODING_COMPLETE); }
}
