// Circuit-data transmission: every 4 bursts the next block of user bits (from the main
// processor's circuit-data buffer, or the idle pattern of ones when it gave none) is encoded
// into the data interleaver's positions, where it overlaps the 5 blocks before it; one burst a
// frame goes out.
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

}  // namespace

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
    }
    const UINT32 position = (c.TxBlockOffset + burst) % depth;
    spc_BuildTxBurst(&g_spcItlvTxDedicated[position * SPC_ITLV_TX_POS_WORDS], tx.tsc, 0, g_spcTxBursts[0]);
    spc_ModulateTx(static_cast<UINT8>(tx.bitMap & (0u - tx.bitMap)), false);
}
