// The test loops on the control layer: the frame a loop sends back is the one the transmitter
// takes; loop C sends the hard decisions of the last received traffic burst in the next uplink
// burst, unless a FACCH steals that burst or another loop is closed.
#include <algorithm>

#include "bcpu_fixture.h"
#include "spc_block.h"
#include "spc_internal.h"
#include "spc_tx.h"
#include "spc_tx_internal.h"
#include "spp_burst.h"

namespace loop_c_test {

constexpr UINT16 kFullRateSpeech = 0x04;
constexpr UINT8 kTsc = 5;

class LoopCTest : public BcpuProgramTest {
protected:
    void SetUp() override
    {
        spc_SetStartValues();
        g_spcCtxStruct.ChMode = kFullRateSpeech;
        g_spcCtxStruct.currentSnap = 0;
        g_mailbox.pal2spc.statWin.ciphMode = MBOX_CIPH_OFF;
        auto& tx = g_mailbox.pal2spc.win[0].tx;
        tx.bstIdx = 1;   // inside a block: nothing is encoded
        tx.tsc = kTsc;
        tx.bitMap = 1;
        tx.qty = 1;
        // The speech block's own bits: all ones.
        std::fill(std::begin(g_spcItlvTxDedicated), std::end(g_spcItlvTxDedicated), 0xFFFFFFFFu);
    }

    // The burst the next uplink burst carries, built as the transmitter builds it.
    static std::vector<UINT32> Built(const UINT32* data, UINT8 flags)
    {
        std::vector<UINT32> out(SPC_TX_BURST_WORDS, 0);
        spp_BuildNBurst(data, kTsc, flags, out.data());
        return out;
    }

    static std::vector<UINT32> Sent() { return {g_spcTxBursts[0], g_spcTxBursts[0] + SPC_TX_BURST_WORDS}; }
};

TEST_F(LoopCTest, TheReceivedBurstsHardDecisionsGoOutUnlessAFacchStealsTheBurst)
{
    // A received burst of alternating decisions with varied confidences.
    UINT8 soft[128] = {};
    UINT32 decided[SPC_ITLV_TX_POS_WORDS] = {};
    for (UINT32 i = 0; i < 114; ++i) {
        const UINT32 bit = (i * 7 + i / 5) & 1u;
        soft[i] = static_cast<UINT8>((bit << 7) | (i % 128));
        decided[i / 32] |= bit << (i % 32);
    }
    const UINT32* own = &g_spcItlvTxDedicated[0];
    const struct {
        const char* what;
        UINT8 loopMode;
        UINT8 hu, hl;
        bool looped;
    } rows[] = {
        {"loop C, no stealing", SPC_LOOP_C, 0, 0, true},
        {"loop C, a FACCH burst", SPC_LOOP_C, 1, 1, false},
        {"no loop", 0, 0, 0, false},
        {"loop A", 1, 0, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        g_mailbox.pal2spc.statWin.loopMode = row.loopMode;
        spc_LoopCKeep(soft);
        g_spcCtxStruct.Tx_Hu = row.hu;
        g_spcCtxStruct.Tx_Hl = row.hl;
        g_spcCtxStruct.Tx_off = 0;
        g_spcCtxStruct.TxBlockOffset = 0;
        std::fill(std::begin(g_spcTxBursts[0]), std::end(g_spcTxBursts[0]), 0u);
        spc_TCHTxProcess(0);
        const UINT8 flags = static_cast<UINT8>(row.hl | (row.hu << 1));
        EXPECT_EQ(Sent(), Built(row.looped ? decided : own + SPC_ITLV_TX_POS_WORDS, flags));
    }
}

// What the receive side puts in the loop buffer is what the transmitter sends: a good frame in
// loop A, zeros for a bad one.
TEST_F(LoopCTest, TheFrameLoopABacksIsTheOneTheTransmitterTakes)
{
    UINT32 frame[SPC_BLOCK_WORDS] = {};
    for (UINT32 w = 0; w < 8; ++w) { frame[w] = 0x01020304u * (w + 1); }
    g_mailbox.pal2spc.statWin.loopMode = 1;
    std::fill(std::begin(g_spcLoopBuffer), std::end(g_spcLoopBuffer), 0xDEADBEEFu);
    g_spcCtxStruct.speechDecIn.bfi = 0;
    spc_CheckLoopMode(frame);
    EXPECT_TRUE(std::equal(frame, frame + SPC_BLOCK_WORDS, g_spcLoopBuffer));
    g_spcCtxStruct.speechDecIn.bfi = 1;
    spc_CheckLoopMode(frame);
    EXPECT_TRUE(std::all_of(g_spcLoopBuffer, g_spcLoopBuffer + SPC_BLOCK_WORDS, [](UINT32 w) { return w == 0; }));
}

}  // namespace loop_c_test
