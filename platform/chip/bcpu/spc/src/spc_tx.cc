// The transmit dispatch and the control, packet and access-burst transmissions.
#include "spc_tx.h"

#include <bit>

#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_mailbox.h"
#include "spc_tx_internal.h"
#include "spp_burst.h"
#include "spp_cipher.h"
#include "spp_coding.h"

extern "C" {
UINT32 g_spcSwTxFifo[SPC_TX_FIFO_WORDS];
}

namespace {

// Stealing flags of the packet coding schemes CS-1 to CS-4 (TS 45.003 5.1): 8 flags, 2 per
// burst, a burst's first flag (the one after its first half) in the lower bit.
constexpr UINT8 kStealingOfCs[4] = {0xFF, 0x13, 0x84, 0x68};
constexpr UINT32 kCtrlBlockWords = 4 * SPC_ITLV_TX_POS_WORDS;   // one block's 4 burst positions
constexpr UINT8 kAccessSyncIndex = 0;                            // the GSM synchronisation sequence

UINT8 g_spcTxStealing[SPC_TX_SLOT_QTY];   // the flags of the block each slot sends
bool g_spcABurstReady = false;             // ABurstBuffer holds a coded access burst

}  // namespace

UINT32 g_spcTxBursts[SPC_TX_SLOT_QTY][SPC_TX_BURST_WORDS];

const SPC_MBOX_WIN_PAL_TO_SPC_T& spc_TxSlot()
{
    return g_mailbox.pal2spc.win[g_spcCtxStruct.currentSnap % SPC_FRAME_SLOT_QTY];
}

void spc_BuildTxBurst(const UINT32* data, UINT8 tsc, UINT8 flags, UINT32* out)
{
    if (g_mailbox.pal2spc.statWin.ciphMode == MBOX_CIPH_OFF) {
        spp_BuildNBurst(data, tsc, flags, out);
        return;
    }
    UINT32 ciphered[SPC_ITLV_TX_POS_WORDS];
    spp_CipherCipherNb(data, ciphered);
    spp_BuildNBurst(ciphered, tsc, flags, out);
}

UINT8 spc_NextStealingFlags()
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT8 flags = static_cast<UINT8>((c.Tx_Hl & 1u) | ((c.Tx_Hu & 1u) << 1));
    c.Tx_Hl = static_cast<UINT8>(c.Tx_Hl >> 1);
    c.Tx_Hu = static_cast<UINT8>(c.Tx_Hu >> 1);
    return flags;
}

void spc_ModulateTx(UINT8 bitmap, bool access)
{
    const UINT32* bursts[SPC_TX_SLOT_QTY] = {g_spcTxBursts[0], g_spcTxBursts[1], g_spcTxBursts[2], g_spcTxBursts[3]};
    if (access) { bursts[0] = g_spcCtxStruct.ABurstBuffer; }
    const auto& map = g_mailbox.pal2spc.rf.txBstMap;
    // A bitmap that is not one run of slots has no FIFO layout: nothing is sent.
    (void)spp_Modulation(bursts, bitmap, access ? TRUE : FALSE, FALSE, map.postamble, map.guardStart, g_spcSwTxFifo,
                         SPC_TX_FIFO_WORDS);
}

extern "C" void spc_TxProcess(void)
{
    const auto& tx = spc_TxSlot().tx;
    const UINT8 buffer = tx.routeMap[0];
    if (buffer >= SPC_BUFFER_QTY || (tx.bitMap & 0xFu) == 0) { return; }
    switch (g_mailbox.pal2spc.statWin.tx.ctx[buffer].type) {
    case MBOX_CCH_CHN:
    case MBOX_PDCH_CHN:
        spc_CCHTxProcess(buffer);
        break;
    case MBOX_TCHF_CHN:
    case MBOX_TCHH_CHN:
    case MBOX_FACCH_CHN:
    case MBOX_CDATA_CHN:
        spc_TCHTxProcess(buffer);
        break;
    case MBOX_CHAN_TYPE_RACH:
        spc_RACHTxProcess();
        break;
    default:
        break;   // unknown types send nothing
    }
}

extern "C" void spc_CCHTxProcess(UINT8 /*buffer*/)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const auto& tx = spc_TxSlot().tx;
    const UINT32 bursts = static_cast<UINT32>(std::popcount(static_cast<unsigned>(tx.bitMap & 0xFu)));
    const UINT32 burst = tx.bstIdx & 3u;
    for (UINT32 i = 0; i < bursts; ++i) {
        const UINT8 buf = tx.routeMap[i];
        if (buf >= SPC_BUFFER_QTY) { continue; }
        UINT32* itlv = &g_spcItlvTxCtrl[i * kCtrlBlockWords];
        SPC_MBOX_TX_CTX_T& ctx = g_mailbox.pal2spc.statWin.tx.ctx[buf];
        if (burst == 0 && ctx.encDone) {
            ctx.encDone = 0;
            // Control blocks are CS-1; a packet block names its scheme (no EGPRS scheme is sent).
            const UINT8 cs = ctx.type == MBOX_PDCH_CHN ? ctx.cs : static_cast<UINT8>(GSM_CS1);
            if (cs <= GSM_CS4) {
                g_spcTxStealing[i] = kStealingOfCs[cs];
                (void)spp_EncodeBlock(c.NBlockDataIn[buf], static_cast<UINT16>(cs << SPP_MODE_CS_SHIFT), 0, 0, 0,
                                      SPP_ITLV_BLOCK, 0, itlv);
            }
        }
        c.Tx_off = 0;
        const UINT8 flags = static_cast<UINT8>((g_spcTxStealing[i] >> (2 * burst)) & 3u);
        spc_BuildTxBurst(&itlv[burst * SPC_ITLV_TX_POS_WORDS], tx.tsc, flags, g_spcTxBursts[i]);
    }
    spc_ModulateTx(tx.bitMap, false);
}

extern "C" void spc_RACHTxProcess(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const auto& tx = spc_TxSlot().tx;
    SPC_MBOX_TX_CTX_T& ctx = g_mailbox.pal2spc.statWin.tx.ctx[tx.routeMap[0]];
    if (tx.bstIdx == 0 && ctx.encDone) {
        ctx.encDone = 0;
        const auto& enc = g_mailbox.pal2spc.statWin.tx.enc;
        // A size other than 8 or 11 bits has no coding: no access burst goes out.
        g_spcABurstReady = spp_EncodeABurst(enc.data, enc.bsic, enc.size, kAccessSyncIndex, c.ABurstBuffer) != FALSE;
    }
    if (!g_spcABurstReady) { return; }
    // One burst, in the window's first slot.
    spc_ModulateTx(static_cast<UINT8>(tx.bitMap & (0u - tx.bitMap)), true);
}
