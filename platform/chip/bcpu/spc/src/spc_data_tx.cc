// Circuit-data transmission: every 4 bursts the next block of user bits (from the main
// processor's circuit-data buffer, or the idle pattern of ones when it gave none) is encoded
// into the data interleaver's positions, where it overlaps the 5 blocks before it; one burst a
// frame goes out. A FACCH block steals bits from 8 of those bursts, as on a speech channel.
#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_mailbox.h"
#include "spc_tx.h"
#include "spc_tx_internal.h"
#include "spp_coding.h"

namespace {

constexpr UINT32 kStep = 4;
// A block's user bits: at most 290 (TCH/F14.4).
constexpr UINT32 kIdleWords = 10;
constexpr UINT32 kIdle[kIdleWords] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
constexpr UINT8 kFacchBursts = 8;
constexpr UINT8 kTchKindData = 2;
// The FACCH burst to go out next; kFacchBursts when none is.
UINT8 g_facchBurst = kFacchBursts;

}  // namespace

extern "C" BOOL spc_DataFacch(UINT8 buffer)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    SPC_MBOX_TX_CTX_T& ctx = g_mailbox.pal2spc.statWin.tx.ctx[buffer % SPC_BUFFER_QTY];
    if (ctx.type != MBOX_FACCH_CHN || !ctx.encDone) { return FALSE; }
    ctx.encDone = 0;
    for (UINT32& w : g_spcItlvTxFacch) { w = 0; }
    (void)spp_EncodeBlock(c.NBlockDataIn[buffer % SPC_BUFFER_QTY], GSM_CS1 << SPP_MODE_CS_SHIFT, 0, 0, 0, SPP_ITLV_TCH_F,
                          0, g_spcItlvTxFacch);
    c.Tx_Hu = 0x0F;
    c.Tx_Hl = 0xF0;
    g_facchBurst = 0;
    return TRUE;
}

extern "C" void spc_DataFacchDrop(void)
{
    // Only a data FACCH still going out leaves stealing flags of its own; a speech channel's
    // FACCH set up for the new channel keeps its flags.
    if (g_facchBurst >= kFacchBursts) { return; }
    g_facchBurst = kFacchBursts;
    g_spcCtxStruct.Tx_Hu = 0;   // nor their stealing flags
    g_spcCtxStruct.Tx_Hl = 0;
}

extern "C" void spc_DataFacchBurst(UINT32* data)
{
    if (g_facchBurst >= kFacchBursts) { return; }
    // The block's bits ride in the even bits of its first 4 bursts and the odd bits of its last 4.
    const UINT32 mask = g_facchBurst < 4 ? 0x55555555u : 0xAAAAAAAAu;
    const UINT32* facch = &g_spcItlvTxFacch[g_facchBurst * SPC_ITLV_TX_POS_WORDS];
    for (UINT32 w = 0; w < SPC_ITLV_TX_POS_WORDS; ++w) { data[w] = (data[w] & ~mask) | (facch[w] & mask); }
    ++g_facchBurst;
}

extern "C" void spc_DataTxProcess(UINT8 buffer)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const auto& tx = spc_TxSlot().tx;
    const bool f24 = spp_GetChannelType(c.ChMode, 0, 0) == SPP_CS_TCH_F24;
    const UINT32 depth = f24 ? 8 : SPC_ITLV_DATA_POSITIONS;
    const UINT32 burst = tx.bstIdx & (kStep - 1);
    if (burst == 0) {
        c.TxBlockOffset = static_cast<UINT8>((c.TxBlockOffset + kStep) % depth);
        SPC_MBOX_TX_CTX_T& ctx = g_mailbox.pal2spc.statWin.tx.ctx[buffer % SPC_BUFFER_QTY];
        const UINT32* in = kIdle;
        if (ctx.type == MBOX_CDATA_CHN && ctx.encDone) {
            ctx.encDone = 0;
            in = c.NBlockDataIn[SPC_ENC_BUFF_CDATA];
        }
        (void)spp_EncodeBlock(in, c.ChMode, 0, 0, 0, f24 ? SPP_ITLV_TCH_F : SPP_ITLV_DATA, c.TxBlockOffset,
                              g_spcItlvTxDedicated);
        if (((c.ChMode >> MBOX_TCH_KIND_SHIFT) & MBOX_TCH_KIND_MASK) == kTchKindData) { (void)spc_DataFacch(buffer); }
    }
    const UINT32 position = (c.TxBlockOffset + burst) % depth;
    UINT32 data[SPC_ITLV_TX_POS_WORDS];
    for (UINT32 w = 0; w < SPC_ITLV_TX_POS_WORDS; ++w) { data[w] = g_spcItlvTxDedicated[position * SPC_ITLV_TX_POS_WORDS + w]; }
    spc_DataFacchBurst(data);
    const UINT8 flags = spc_NextStealingFlags();
    spc_BuildTxBurst(data, tx.tsc, flags, g_spcTxBursts[0]);
    spc_ModulateTx(static_cast<UINT8>(tx.bitMap & (0u - tx.bitMap)), false);
}
