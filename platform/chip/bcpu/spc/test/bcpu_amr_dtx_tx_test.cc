// The uplink's AMR frames under DTX, on the control layer: from the vocoder's frame types the
// frames sent block by block, the ONSET that ends a silence, SID frames a FACCH displaced sent
// later, and the blocks the transmitter rests; the frames read back by the receiver's marks.
#include <algorithm>
#include <vector>

#include "bcpu_fixture.h"
#include "spc_block.h"
#include "spc_internal.h"
#include "spp_coding.h"

namespace amr_dtx_tx_test {

constexpr UINT16 kAfs = 0x24;
constexpr UINT32 kDepth = 8;

class AmrDtxTxTest : public BcpuProgramTest {
protected:
    void SetUp() override
    {
        g_spcCtxStruct = SPC_CONTEXT_T{};
        g_spcCtxStruct.ChMode = kAfs;
        *spc_AmrDtxState() = SPC_AMR_DTX_STATE_T{};
    }

    // The soft bits of the block at `offset` of the transmit buffer, received clean.
    void SoftAt(UINT8 offset, bool half, UINT8* soft)
    {
        const UINT32 depth = half ? 6 : kDepth;
        std::vector<UINT8> rx(depth * 128, 0);
        for (UINT32 p = 0; p < depth; ++p) {
            for (UINT32 i = 0; i < 114; ++i) {
                rx[p * 128 + i] = ((itlv[p * SPC_ITLV_TX_POS_WORDS + i / 32] >> (i % 32)) & 1u) ? 0xE0 : 0x60;
            }
        }
        spp_DeinterleaveBlock(rx.data(), half ? SPP_ITLV_TCH_H : SPP_ITLV_TCH_F, offset, soft);
    }

    // The kind the receiver's marks give the block at `offset` of the transmit buffer.
    UINT8 KindAt(UINT8 offset, bool half = false)
    {
        UINT8 soft[456];
        SoftAt(offset, half, soft);
        UINT8 id = 0, id2 = 0;
        return spp_SearchAmrMarker(soft, &id, &id2, half ? TRUE : FALSE);
    }

    // The RATSCCH message (35 bits) of the half whose 228 soft bits start with its codeword.
    static UINT32 RatscchMessage(UINT8 type, const UINT8* half)
    {
        UINT32 out[SPC_BLOCK_WORDS] = {};
        UINT32 work[SPP_DECODE_WORK_WORDS];
        SPP_N_BLOCK_RESULT_T r{};
        spp_DecodeCodingType(type, half + 16, out, 0, work, &r);
        EXPECT_EQ(r.Bfi, SPP_BFI_GOOD);
        EXPECT_EQ(out[1] & 7u, 0u);
        return out[0];
    }

    UINT32 itlv[kDepth * SPC_ITLV_TX_POS_WORDS] = {};
};

TEST_F(AmrDtxTxTest, VocoderFrameTypesGiveTheFramesOfDtxAndOwedSidFramesFollowAFacch)
{
    struct Row {
        const char* what;
        UINT16 voc;
        bool facch;
        std::vector<UINT8> sent;
        bool txOff;
        UINT8 phase;
    };
    const std::vector<Row> rows = {
        {"speech", SPC_VOC_TX_SPEECH, false, {SPC_AMR_TX_SPEECH}, false, SPC_AMR_DTX_SPEECH},
        {"SID_FIRST", SPC_VOC_TX_SID_FIRST, false, {SPC_AMR_TX_SID_FIRST}, false, SPC_AMR_DTX_AFTER_SID_FIRST},
        {"no data: off", SPC_VOC_TX_NO_DATA, false, {}, true, SPC_AMR_DTX_OFF},
        {"SID_UPDATE", SPC_VOC_TX_SID_UPDATE, false, {SPC_AMR_TX_SID_UPDATE}, false, SPC_AMR_DTX_AFTER_SID_UPDATE},
        {"no data: off again", SPC_VOC_TX_NO_DATA, false, {}, true, SPC_AMR_DTX_OFF},
        {"speech after silence: ONSET first", SPC_VOC_TX_SPEECH, false, {SPC_AMR_TX_ONSET, SPC_AMR_TX_SPEECH}, false,
         SPC_AMR_DTX_SPEECH},
        {"FACCH over a SID_FIRST: owed", SPC_VOC_TX_SID_FIRST, true, {}, false, SPC_AMR_DTX_SPEECH},
        {"no data: the owed SID_FIRST", SPC_VOC_TX_NO_DATA, false, {SPC_AMR_TX_SID_FIRST}, false,
         SPC_AMR_DTX_AFTER_SID_FIRST},
        {"FACCH in silence over a SID_UPDATE: ONSET, both owed", SPC_VOC_TX_SID_UPDATE, true, {SPC_AMR_TX_ONSET}, false,
         SPC_AMR_DTX_SPEECH},
        {"SID_UPDATE while SID_FIRST is owed: SID_FIRST", SPC_VOC_TX_SID_UPDATE, false, {SPC_AMR_TX_SID_FIRST}, false,
         SPC_AMR_DTX_AFTER_SID_FIRST},
        {"no data: the owed SID_UPDATE", SPC_VOC_TX_NO_DATA, false, {SPC_AMR_TX_SID_UPDATE}, false,
         SPC_AMR_DTX_AFTER_SID_UPDATE},
        {"no data, nothing owed: off", SPC_VOC_TX_NO_DATA, false, {}, true, SPC_AMR_DTX_OFF},
    };
    const UINT32 speech[8] = {0x01234567, 0x89ABCDEF, 0x13579BDF, 0x2468ACE0, 0x0F1E2D3C, 0x4B5A6978, 0x8796A5B4, 0xC3};
    const UINT32 sid[2] = {0x12345678, 0x5};
    UINT8 offset = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        offset = static_cast<UINT8>((offset + 4) % kDepth);
        std::fill(std::begin(itlv), std::end(itlv), 0u);
        const SPC_AMR_TX_FRAMES_T sent = row.facch ? spc_AmrFacchStolen(row.voc, 1, offset, itlv)
                                                   : spc_AFSencoding(speech, sid, row.voc, 7, 1, 2, 3, offset, itlv);
        EXPECT_EQ(std::vector<UINT8>(sent.kinds, sent.kinds + sent.n), row.sent);
        EXPECT_EQ(sent.txOff != 0, row.txOff);
        EXPECT_EQ(spc_AmrDtxState()->phase, row.phase);
        // What the receiver makes of the frames sent.
        if (!row.sent.empty() && row.sent[0] == SPC_AMR_TX_ONSET) { EXPECT_EQ(KindAt(offset ^ 4u), SPP_AFS_KIND_ONSET); }
        if (row.sent == std::vector<UINT8>{SPC_AMR_TX_SID_FIRST}) { EXPECT_EQ(KindAt(offset), SPP_AFS_KIND_SID_FIRST); }
        if (row.sent == std::vector<UINT8>{SPC_AMR_TX_SID_UPDATE}) {
            EXPECT_EQ(KindAt(static_cast<UINT8>((offset + 4) % kDepth)), SPP_AFS_KIND_SID_UPDATE);
        }
    }
}

// The answer to a RATSCCH request takes the block as a FACCH would: a silence ends with an
// ONSET first and the vocoder's SID frames are owed. The message is the answer code / 16; an
// acknowledgement, once sent, starts the transmit side's count when it was of an AMR_CONFIG_REQ.
// Full rate: one frame the receiver finds by its mark; half rate: the marker, then the data.
TEST_F(AmrDtxTxTest, RatscchAnswersTakeTheirBlocksAndAreReadBackByTheReceiver)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    struct Case {
        const char* what;
        UINT8 answer, phase;
        UINT16 voc;
        std::vector<UINT8> sent;
        UINT8 left;   // ratscch_to_encode after the frame
        UINT8 sidFirstOwed;
    };
    const Case cases[] = {
        {"error over speech", SPC_RATSCCH_ERROR, SPC_AMR_DTX_SPEECH, SPC_VOC_TX_SPEECH, {SPC_AMR_TX_RATSCCH}, 0, 0},
        {"unknown in silence: ONSET first, SID_FIRST owed", SPC_RATSCCH_UNKNOWN, SPC_AMR_DTX_OFF, SPC_VOC_TX_NO_DATA,
         {SPC_AMR_TX_ONSET, SPC_AMR_TX_RATSCCH}, 0, 1},
        {"acknowledgement", SPC_RATSCCH_ACK, SPC_AMR_DTX_SPEECH, SPC_VOC_TX_SID_FIRST, {SPC_AMR_TX_RATSCCH}, 255, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        std::fill(std::begin(itlv), std::end(itlv), 0u);
        c.ratscch_to_encode = k.answer;
        spc_AmrDtxState()->phase = k.phase;
        ASSERT_TRUE(spc_AmrRatscchDue());
        const SPC_AMR_TX_FRAMES_T sent = spc_AmrSendRatscch(k.voc, 1, 2, 4, itlv);
        EXPECT_EQ(std::vector<UINT8>(sent.kinds, sent.kinds + sent.n), k.sent);
        EXPECT_EQ(sent.txOff, 0);
        EXPECT_EQ(c.ratscch_to_encode, k.left);
        EXPECT_EQ(spc_AmrDtxState()->sidFirstOwed, k.sidFirstOwed);
        EXPECT_EQ(spc_AmrDtxState()->phase, SPC_AMR_DTX_SPEECH);
        EXPECT_EQ(KindAt(0), SPP_AFS_KIND_RATSCCH);
        UINT8 soft[456], half[228];
        SoftAt(4, false, soft);
        for (UINT32 m = 0; m < 228; ++m) { half[m] = soft[8 * (m / 4) + m % 4]; }
        EXPECT_EQ(RatscchMessage(SPP_CS_AFS_RATSCCH, half), k.answer >> 4u);
        EXPECT_EQ(spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, half), 2);   // the request with the message
    }
    // The acknowledgement of an AMR_CONFIG_REQ, once sent, starts the transmit side's count.
    c.RATSCCH_REQ = 7;
    EXPECT_FALSE(spc_AmrRatscchDue());
    spc_AmrRatscchSent();
    EXPECT_EQ(c.ratscch_to_encode, 0);
    EXPECT_EQ(c.ACK_Activation, 1);

    // Half rate: the marker (with the indication), then the data (with the request).
    SetUp();
    c.ChMode = 0x25;
    c.ratscch_to_encode = SPC_RATSCCH_UNKNOWN;
    SPC_AMR_TX_FRAMES_T sent = spc_AmrSendRatscch(SPC_VOC_TX_SPEECH, 1, 2, 2, itlv);
    EXPECT_EQ(std::vector<UINT8>(sent.kinds, sent.kinds + sent.n), std::vector<UINT8>{SPC_AMR_TX_RATSCCH});
    EXPECT_EQ(KindAt(2, true), SPP_AHS_KIND_RATSCCH_MARKER);
    EXPECT_EQ(c.ratscch_to_encode, 0);
    ASSERT_TRUE(spc_AmrRatscchDue());
    sent = spc_AmrSendRatscch(SPC_VOC_TX_SPEECH, 1, 2, 4, itlv);
    EXPECT_EQ(std::vector<UINT8>(sent.kinds, sent.kinds + sent.n), std::vector<UINT8>{SPC_AMR_TX_RATSCCH});
    EXPECT_FALSE(spc_AmrRatscchDue());
    UINT8 soft[456];
    SoftAt(4, true, soft);
    EXPECT_EQ(RatscchMessage(SPP_CS_AHS_RATSCCH_DATA, soft), SPC_RATSCCH_UNKNOWN >> 4u);
    EXPECT_EQ(spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, soft), 2);
}

// At half rate a SID frame spans two blocks: P1 then P2, a SID_UPDATE then its second half (the
// transmitter stays on for it); speech or a FACCH in that second block sends the inhibited SID
// frame in its place, speech after a finished silence an ONSET. The receiver's marks read each frame back
// where it was put: at the block itself, or in the odd half of the block before (`before`).
TEST_F(AmrDtxTxTest, HalfRateSidFramesSpanTwoBlocksAndSpeechInhibitsTheirSecondHalf)
{
    constexpr UINT8 kNone = 255;
    constexpr UINT16 kFacch = 0xFACC;   // the block is a FACCH's (the vocoder gave no data)
    struct Row {
        const char* what;
        UINT16 voc;
        std::vector<UINT8> sent;
        bool txOff;
        UINT8 kind;     // what the receiver finds, kNone for no check
        bool before;    // in the block before this one
    };
    const std::vector<Row> rows = {
        {"speech", SPC_VOC_TX_SPEECH, {SPC_AMR_TX_SPEECH}, false, SPP_AHS_KIND_SPEECH, false},
        {"SID_FIRST: P1", SPC_VOC_TX_SID_FIRST, {SPC_AMR_TX_SID_FIRST}, false, SPP_AHS_KIND_SID_FIRST_P1, false},
        {"no data: P2", SPC_VOC_TX_NO_DATA, {SPC_AMR_TX_SID_FIRST}, false, SPP_AHS_KIND_SID_FIRST_P2, false},
        {"no data: off", SPC_VOC_TX_NO_DATA, {}, true, kNone, false},
        {"SID_UPDATE", SPC_VOC_TX_SID_UPDATE, {SPC_AMR_TX_SID_UPDATE}, false, SPP_AHS_KIND_SID_UPDATE, false},
        {"no data: its second half", SPC_VOC_TX_NO_DATA, {}, false, kNone, false},
        {"no data: off again", SPC_VOC_TX_NO_DATA, {}, true, kNone, false},
        {"speech: ONSET first", SPC_VOC_TX_SPEECH, {SPC_AMR_TX_ONSET, SPC_AMR_TX_SPEECH}, false, SPP_AHS_KIND_ONSET, true},
        {"SID_FIRST", SPC_VOC_TX_SID_FIRST, {SPC_AMR_TX_SID_FIRST}, false, SPP_AHS_KIND_SID_FIRST_P1, false},
        {"speech: SID_FIRST_INH", SPC_VOC_TX_SPEECH, {SPC_AMR_TX_INHIBIT, SPC_AMR_TX_SPEECH}, false,
         SPP_AHS_KIND_SID_FIRST_INH, true},
        {"SID_UPDATE", SPC_VOC_TX_SID_UPDATE, {SPC_AMR_TX_SID_UPDATE}, false, SPP_AHS_KIND_SID_UPDATE, false},
        {"speech: SID_UPDATE_INH", SPC_VOC_TX_SPEECH, {SPC_AMR_TX_INHIBIT, SPC_AMR_TX_SPEECH}, false,
         SPP_AHS_KIND_SID_UPDATE_INH, true},
        {"SID_FIRST", SPC_VOC_TX_SID_FIRST, {SPC_AMR_TX_SID_FIRST}, false, SPP_AHS_KIND_SID_FIRST_P1, false},
        {"SID_UPDATE during P2: owed", SPC_VOC_TX_SID_UPDATE, {SPC_AMR_TX_SID_FIRST}, false, SPP_AHS_KIND_SID_FIRST_P2,
         false},
        {"no data: the owed SID_UPDATE", SPC_VOC_TX_NO_DATA, {SPC_AMR_TX_SID_UPDATE}, false, SPP_AHS_KIND_SID_UPDATE,
         false},
        {"a FACCH cuts the SID_UPDATE short", kFacch, {SPC_AMR_TX_INHIBIT}, false, SPP_AHS_KIND_SID_UPDATE_INH, true},
        {"no data after the FACCH: SID_FIRST owed", SPC_VOC_TX_NO_DATA, {SPC_AMR_TX_SID_FIRST}, false,
         SPP_AHS_KIND_SID_FIRST_P1, false},
    };
    g_spcCtxStruct.ChMode = 0x25;
    const UINT32 speech[8] = {0x01234567, 0x89ABCDEF, 0x13579BDF, 0x2468ACE0, 0x0F1E2D3C, 0x4B5A6978, 0x8796A5B4, 0xC3};
    const UINT32 sid[2] = {0x12345678, 0x5};
    UINT8 offset = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        offset = static_cast<UINT8>((offset + 2) % 6);
        const SPC_AMR_TX_FRAMES_T sent = row.voc == kFacch ? spc_AmrFacchStolen(SPC_VOC_TX_NO_DATA, 1, offset, itlv)
                                                           : spc_AHSencoding(speech, sid, row.voc, 5, 1, 2, 3, offset, itlv);
        EXPECT_EQ(std::vector<UINT8>(sent.kinds, sent.kinds + sent.n), row.sent);
        EXPECT_EQ(sent.txOff != 0, row.txOff);
        if (row.kind != kNone) {
            EXPECT_EQ(KindAt(static_cast<UINT8>(row.before ? (offset + 4) % 6 : offset), true), row.kind);
        }
    }
}

}  // namespace amr_dtx_tx_test
