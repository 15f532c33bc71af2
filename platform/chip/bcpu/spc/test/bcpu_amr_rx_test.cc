// The network's AMR DTX on the downlink, on the control layer's context: SID_FIRST, SID_UPDATE
// (its message decoded), speech-looking blocks in the DTX state, ONSET and the speech after it,
// each with the frame type the speech record gives the vocoder. Frames from the BCPU's own
// encoder, whose frames libosmocoding's DTX detection reads.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bcpu_fixture.h"
#include "spc_block.h"
#include "spc_internal.h"
#include "spp_coding.h"

namespace amr_rx_test {

constexpr UINT16 kAfs = 0x24, kAhs = 0x25;
constexpr UINT32 kRxPos = 128;
enum : UINT8 { kSidUpdate = 0, kSidFirst = 1, kOnset = 2, kSpeech = 3, kRatscch = 4 };

class AmrRxTest : public BcpuProgramTest {
protected:
    void SetUp() override
    {
        spc_SetStartValues();
        g_mailbox.pal2spc.statWin.loopMode = 10;
        SPC_CONTEXT_T& c = g_spcCtxStruct;
        c.ChMode = kAfs;
        c.AMR_Cfg_Rx.nbActiveCodecSet = 4;
        const UINT8 set[4] = {0, 2, 4, 7};
        for (UINT8 i = 0; i < 4; ++i) { c.AMR_Cfg_Rx.activeCodecSet[i] = set[i]; }
        c.AMR_Cfg_Tx = c.AMR_Cfg_Rx;
        c.RxCodecMode = c.TxCodecMode = 2;
        c.sidupdate_ctr = 0;
        c.RATSCCH_REQ = 255;   // no change pending, as the configuration leaves it
        c.ratscch_to_encode = 0;
        c.REQ_Activation = 0;
        spc_AmrResetDtx();
    }

    // One frame of `kind` encoded at `offset` of a fresh transmit buffer, received clean, and
    // the blocks at `rxOffset` and 4 bursts on deinterleaved; spc_AmrDecodeBlock run on them
    // and the speech record written. flip: a message bit position of a SID_UPDATE to corrupt
    // (with its neighbours), none when negative; t2: FN mod 26 of the frame's last burst.
    UINT16 Receive(UINT8 kind, UINT8 inband, UINT8 offset, UINT8 rxOffset, const UINT32* data, int flip = -1,
                   UINT8 t2 = 0)
    {
        const UINT32 kDepth = half_ ? 6 : 8;
        const UINT8 itlv = half_ ? SPP_ITLV_TCH_H : SPP_ITLV_TCH_F;
        std::vector<UINT32> tx(kDepth * SPC_ITLV_TX_POS_WORDS, 0);
        // Speech in the codec its identifier indicates.
        const UINT8 speechKind = half_ ? UINT8{SPP_AHS_KIND_SPEECH} : UINT8{kSpeech};
        const UINT8 mode = kind == speechKind ? g_spcCtxStruct.AMR_Cfg_Rx.activeCodecSet[inband & 3u] : UINT8{7};
        EXPECT_TRUE(spp_EncodeBlock(data, g_spcCtxStruct.ChMode, kind, mode, inband, itlv, offset, tx.data()));
        std::vector<UINT8> rx(kDepth * kRxPos, 0);
        for (UINT32 p = 0; p < kDepth; ++p) {
            for (UINT32 i = 0; i < 114; ++i) {
                const UINT32 bit = (tx[p * SPC_ITLV_TX_POS_WORDS + i / 32] >> (i % 32)) & 1u;
                rx[p * kRxPos + i] = static_cast<UINT8>((bit ? 0x80 : 0) | confidence_);
            }
        }
        UINT8 block[456], message[456];
        spp_DeinterleaveBlock(rx.data(), itlv, rxOffset, block);
        spp_DeinterleaveBlock(rx.data(), itlv, static_cast<UINT8>((rxOffset + 4) % kDepth), message);
        if (half_) {
            // Only the SID_UPDATE's own 4 bursts carry it: the 2 before it held other frames.
            for (UINT32 p = 0; p < kDepth; ++p) {
                if ((p + kDepth - rxOffset) % kDepth < 4) { continue; }
                for (UINT32 i = 0; i < 114; ++i) { rx[p * kRxPos + i] = ((i * 5 + p) % 3) ? 0xE0 : 0x60; }
            }
            UINT8 after[456];
            spp_DeinterleaveBlock(rx.data(), itlv, static_cast<UINT8>((rxOffset + kDepth - 2) % kDepth), message);
            spp_DeinterleaveBlock(rx.data(), itlv, static_cast<UINT8>((rxOffset + 2) % kDepth), after);
            spc_AmrAhsSidMessage(message, after);
        }
        if (flip >= 0) {
            for (int k = 0; k < 40; ++k) {
                const UINT32 m = 16 + static_cast<UINT32>(flip + 3 * k) % 212;
                message[8 * (m / 4) + m % 4] ^= 0x80;
            }
        }
        std::fill(std::begin(out), std::end(out), 0u);
        spc_AmrDecodeBlock(block, message, half_ ? TRUE : FALSE, t2, out);
        spc_UpdateSpeechDec(out);
        return g_mailbox.spc2pal.speechDecIn.decFrameType;
    }

    UINT32 out[SPC_BLOCK_WORDS] = {};
    bool half_ = false;
    UINT8 confidence_ = 0x60;   // of every received soft bit
};

TEST_F(AmrRxTest, DtxFramesAreReportedByKindAndSpeechInTheDtxStateIsNotDecoded)
{
    std::mt19937 rng(5);
    UINT32 speech[8], sid[2];
    for (UINT32& w : speech) { w = rng(); }
    sid[0] = rng();
    sid[1] = rng() & 7u;
    SPC_CONTEXT_T& c = g_spcCtxStruct;

    EXPECT_EQ(Receive(kSidFirst, 1, 0, 0, nullptr), SPC_RX_SID_FIRST);
    // A SID_UPDATE's mark ends the block before its message's.
    EXPECT_EQ(Receive(kSidUpdate, 2 | (1 << 2), 4, 0, sid), SPC_RX_SID_UPDATE);
    EXPECT_EQ(out[0], sid[0]);
    EXPECT_EQ(out[1] & 7u, sid[1]);
    EXPECT_EQ(c.sidupdate_ctr, 11);
    // Speech-looking bits in the DTX state, with no ONSET before them: not decoded.
    EXPECT_EQ(Receive(kSpeech, 0, 0, 0, speech), SPC_RX_NO_DATA);
    EXPECT_EQ(g_mailbox.spc2pal.speechDecIn.bfi, 1);
    // A SID_UPDATE whose message does not check.
    EXPECT_EQ(Receive(kSidUpdate, 2 | (1 << 2), 4, 0, sid, 0), SPC_RX_SID_BAD);
    // Bad frames hold the downlink's bad-frame state two frames: two good SID_UPDATEs end it.
    for (int k = 0; k < 2; ++k) { EXPECT_EQ(Receive(kSidUpdate, 2 | (1 << 2), 4, 0, sid), SPC_RX_SID_UPDATE); }
    // The ONSET ends the DTX state and indicates the codec of the speech that follows.
    EXPECT_EQ(Receive(kOnset, 3, 0, 0, nullptr), SPC_RX_ONSET);
    EXPECT_EQ(c.RxCodecMode, 7);
    EXPECT_EQ(c.sidupdate_ctr, 1);
    EXPECT_EQ(Receive(kSpeech, 3, 0, 0, speech), SPC_RX_SPEECH_GOOD);
    EXPECT_EQ(g_mailbox.spc2pal.speechDecIn.bfi, 0);
    EXPECT_EQ(c.sidupdate_ctr, 0);
}

TEST_F(AmrRxTest, OutsideTheDtxStateSpeechIsDecodedWhateverTheSidCounter)
{
    UINT32 speech[8] = {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0xF0F0F0F0, 0x11111111, 0x22222222, 0x33333333, 0};
    g_spcCtxStruct.sidupdate_ctr = 11;
    EXPECT_EQ(Receive(kSpeech, 2, 0, 0, speech), SPC_RX_SPEECH_GOOD);
    EXPECT_EQ(g_spcCtxStruct.RxCodecMode, 4);   // identifier 2 of the set
}

// A speech frame whose CRC passes on bits of little confidence (noise the 6-bit CRC let through)
// is marked bad by the frame filter and concealed; the same bits received strongly pass, and with
// the filter off both pass. In the loops that compare frames bit for bit nothing is marked.
TEST_F(AmrRxTest, FrameFilterMarksSpeechOfWeakInbandBitsBad)
{
    const UINT32 speech[8] = {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0xF0F0F0F0, 0x11111111, 0x22222222, 0x33333333, 0};
    struct Case {
        const char* what;
        bool half;
        UINT8 enable, confidence, loop;
        UINT16 frameType, bfi;
    };
    const Case cases[] = {
        {"AFS at metric 15: bad", false, 1, 15, 10, SPC_RX_SPEECH_BAD, 1},
        {"AFS at metric 16: passes", false, 1, 16, 10, SPC_RX_SPEECH_GOOD, 0},
        {"AHS at metric 15: bad", true, 1, 15, 10, SPC_RX_SPEECH_BAD, 1},
        {"AHS at metric 96: passes", true, 1, 96, 10, SPC_RX_SPEECH_GOOD, 0},
        {"filter off, metric 15: passes", false, 0, 15, 10, SPC_RX_SPEECH_GOOD, 0},
        {"filter off, metric 96: passes", false, 0, 96, 10, SPC_RX_SPEECH_GOOD, 0},
        {"loop I, metric 15: passes", false, 1, 15, 11, SPC_RX_SPEECH_GOOD, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        SPC_CONTEXT_T& c = g_spcCtxStruct;
        half_ = k.half;
        if (k.half) {
            c.ChMode = kAhs;
            c.AMR_Cfg_Rx.activeCodecSet[3] = 5;
            c.AMR_Cfg_Tx = c.AMR_Cfg_Rx;
        }
        c.amrFrmFltEnable = k.enable;
        confidence_ = k.confidence;
        g_mailbox.pal2spc.statWin.loopMode = k.loop;
        const UINT8 kind = k.half ? UINT8{SPP_AHS_KIND_SPEECH} : UINT8{kSpeech};
        EXPECT_EQ(Receive(kind, 1, 0, 0, speech), k.frameType);
        EXPECT_EQ(g_mailbox.spc2pal.speechDecIn.bfi, k.bfi);
        if (k.bfi == 0) { EXPECT_EQ(out[0], speech[0]); }   // decoded as sent
    }
}

TEST_F(AmrRxTest, FrameFilterTellsABadFrameWithinARunOfBadOnes)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    c.NBlock_result = SPP_N_BLOCK_RESULT_T{};
    c.BFI_count = 0;
    EXPECT_EQ(spc_AmrFrameFilter(15, 16), SPC_AMR_FILTER_BAD);
    EXPECT_EQ(c.NBlock_result.Bfi, SPP_BFI_BAD);
    c.NBlock_result = SPP_N_BLOCK_RESULT_T{};
    c.BFI_count = 1;
    EXPECT_EQ(spc_AmrFrameFilter(15, 16), SPC_AMR_FILTER_BAD_IN_RUN);
    c.NBlock_result = SPP_N_BLOCK_RESULT_T{};
    EXPECT_EQ(spc_AmrFrameFilter(16, 16), SPC_AMR_FILTER_PASS);
    EXPECT_EQ(c.NBlock_result.Bfi, SPP_BFI_GOOD);
}

// A RATSCCH frame found by its mark on the downlink: its message decoded and answered on the
// uplink (acknowledged, or 34 when it does not check), its change applied 13 blocks later; its
// identifiers stored as a SID_UPDATE's; the vocoder gets no frame and no bad one. At half rate
// the marker announces the data of the next block.
TEST_F(AmrRxTest, RatscchFramesAreAnsweredAndTheirChangeAppliedThirteenBlocksLater)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT32 speech[8] = {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0xF0F0F0F0, 0x11111111, 0x22222222, 0x33333333, 0};
    // THRESH_REQ (type 1 in bits 30-34): thresholds 7, 8, 9 and hystereses 1, 2, 3.
    const UINT32 thresholds[2] = {1u << 30 | 3u << 26 | 9u << 20 | 2u << 16 | 8u << 10 | 1u << 6 | 7u, 0};
    c.AMR_Cfg_Rx.threshold[0] = 10;
    // Message identifier 3 (command 7), mark identifier 0 (indication 0).
    EXPECT_EQ(Receive(kRatscch, 3 | (0 << 2), 4, 0, thresholds), SPC_RX_NO_DATA);
    EXPECT_EQ(g_mailbox.spc2pal.speechDecIn.bfi, 0);
    EXPECT_EQ(c.ratscch_to_encode, SPC_RATSCCH_ACK);
    EXPECT_EQ(c.RATSCCH_REQ, 1);
    EXPECT_EQ(c.RxCodecMode, 0);
    EXPECT_EQ(c.TxCodecMode, 4);   // one position towards 7
    for (int block = 1; block <= 12; ++block) {
        Receive(kSpeech, 0, 0, 0, speech);
        ASSERT_EQ(c.AMR_Cfg_Rx.threshold[0], 10) << "applied early, at block " << block;
    }
    EXPECT_EQ(Receive(kSpeech, 0, 0, 0, speech), SPC_RX_SPEECH_GOOD);
    EXPECT_EQ(c.AMR_Cfg_Rx.threshold[0], 7);
    EXPECT_EQ(c.AMR_Cfg_Rx.hysteresis[2], 3);

    // A RATSCCH frame whose message does not check: answered 34, the modes untouched.
    SetUp();
    EXPECT_EQ(Receive(kRatscch, 3 | (3 << 2), 4, 0, thresholds, 0), SPC_RX_NO_DATA);
    EXPECT_EQ(c.ratscch_to_encode, SPC_RATSCCH_ERROR);
    EXPECT_EQ(c.RATSCCH_REQ, 255);
    EXPECT_EQ(c.RxCodecMode, 2);

    // Half rate: the marker, then the data.
    SetUp();
    half_ = true;
    c.ChMode = kAhs;
    c.AMR_Cfg_Rx.activeCodecSet[3] = 5;
    c.AMR_Cfg_Tx = c.AMR_Cfg_Rx;
    EXPECT_EQ(Receive(SPP_AHS_KIND_RATSCCH_MARKER, 0, 2, 2, nullptr), SPC_RX_NO_DATA);
    EXPECT_EQ(c.ratscch_to_encode, SPC_RATSCCH_NO_ANSWER);
    EXPECT_EQ(Receive(SPP_AHS_KIND_RATSCCH_DATA, 3, 2, 2, thresholds), SPC_RX_NO_DATA);
    EXPECT_EQ(g_mailbox.spc2pal.speechDecIn.bfi, 0);
    EXPECT_EQ(c.ratscch_to_encode, SPC_RATSCCH_ACK);
    EXPECT_EQ(c.RATSCCH_REQ, 1);
    EXPECT_EQ(c.RxCodecMode, 0);   // the marker's identifier indicates
    // Speech after it is speech again.
    EXPECT_EQ(Receive(SPP_AHS_KIND_SPEECH, 1, 2, 2, speech), SPC_RX_SPEECH_GOOD);
}

// The identifiers of the frames without speech land in the mode slots by their role: a
// SID_UPDATE's message commands the uplink's codec and its mark indicates the downlink's, a
// SID_FIRST's mark goes by the frame's T2 (3, 11 and 20 command under phase 0), an ONSET
// indicates. A command moves the transmit mode one position of the set {0, 2, 4, 7}.
TEST_F(AmrRxTest, SidFrameIdentifiersAreStoredByTheirRole)
{
    const UINT32 sid[2] = {0x0BADCAFE, 5};
    struct Case {
        UINT8 kind, inband, offset, t2;
        int flip;
        UINT16 frameType;
        UINT8 rxMode, txMode;
    };
    const Case cases[] = {
        {kSidUpdate, 3 | (0 << 2), 4, 0, -1, SPC_RX_SID_UPDATE, 0, 4},   // command 7, indication 0
        {kSidUpdate, 3 | (0 << 2), 4, 0, 0, SPC_RX_SID_BAD, 2, 2},       // a bad message changes nothing
        {kSidFirst, 3, 0, 0, -1, SPC_RX_SID_FIRST, 7, 2},                // T2 0: indication
        {kSidFirst, 0, 0, 11, -1, SPC_RX_SID_FIRST, 2, 0},               // T2 11: command
        {kOnset, 1, 0, 3, -1, SPC_RX_ONSET, 2, 2},                       // ONSET: always indication
    };
    for (const Case& k : cases) {
        SetUp();
        EXPECT_EQ(Receive(k.kind, k.inband, k.offset, 0, k.kind == kSidUpdate ? sid : nullptr, k.flip, k.t2), k.frameType)
            << int(k.kind) << " T2 " << int(k.t2);
        EXPECT_EQ(g_spcCtxStruct.RxCodecMode, k.rxMode) << int(k.kind) << " T2 " << int(k.t2);
        EXPECT_EQ(g_spcCtxStruct.TxCodecMode, k.txMode) << int(k.kind) << " T2 " << int(k.t2);
    }
    // Phase 1 swaps the roles.
    SetUp();
    g_spcCtxStruct.AMR_Cfg_Rx.phase = 1;
    EXPECT_EQ(Receive(kSidFirst, 3, 0, 0, nullptr, -1, 0), SPC_RX_SID_FIRST);
    EXPECT_EQ(g_spcCtxStruct.RxCodecMode, 2);
    EXPECT_EQ(g_spcCtxStruct.TxCodecMode, 4);
}

// The half-rate DTX frames after a SID_FIRST_P1, which starts the DTX state: its second half
// (P2) changes nothing; an ONSET or an inhibited SID frame ends the state and the speech after it
// is decoded; after a SID_UPDATE's count, speech-looking bits are not.
TEST_F(AmrRxTest, HalfRateDtxFramesByKind)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const UINT32 speech[8] = {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0xF0F0F0F0, 0x11111111, 0x22222222, 0x33333333, 0};
    const UINT8 set[4] = {0, 2, 3, 5};
    const UINT32 sid[2] = {0x0BADCAFE, 5};
    struct Step {
        UINT8 kind, inband;
        UINT16 frameType;
        UINT8 rxMode;   // after the frame
    };
    constexpr UINT8 kNone = 255;
    const Step ends[][3] = {
        {{SPP_AHS_KIND_SID_FIRST_P2, 1, SPC_RX_NO_DATA, 2}, {SPP_AHS_KIND_ONSET, 3, SPC_RX_ONSET, 5},
         {SPP_AHS_KIND_SPEECH, 3, SPC_RX_SPEECH_GOOD, 5}},
        {{SPP_AHS_KIND_SID_FIRST_INH, 0, SPC_RX_NO_DATA, 2}, {SPP_AHS_KIND_SPEECH, 3, SPC_RX_SPEECH_GOOD, 5}, {kNone, 0, 0, 0}},
        {{SPP_AHS_KIND_SID_UPDATE_INH, 0, SPC_RX_NO_DATA, 2}, {SPP_AHS_KIND_SPEECH, 0, SPC_RX_SPEECH_GOOD, 0}, {kNone, 0, 0, 0}},
        // After a SID_UPDATE (counter 11) speech-looking bits are not decoded.
        {{SPP_AHS_KIND_SPEECH, 3, SPC_RX_NO_DATA, 2}, {kNone, 0, 0, 0}, {kNone, 0, 0, 0}},
        // A SID_UPDATE's message is read out of its own 4 bursts; its mark indicates (id 3).
        {{SPP_AHS_KIND_SID_UPDATE, 1 | (3 << 2), SPC_RX_SID_UPDATE, 5}, {kNone, 0, 0, 0}, {kNone, 0, 0, 0}},
    };
    for (const auto& sequence : ends) {
        SetUp();
        half_ = true;
        c.ChMode = kAhs;
        for (UINT8 i = 0; i < 4; ++i) { c.AMR_Cfg_Rx.activeCodecSet[i] = set[i]; }
        c.AMR_Cfg_Tx = c.AMR_Cfg_Rx;
        c.RxCodecMode = c.TxCodecMode = 2;
        c.sidupdate_ctr = (&sequence == &ends[3]) ? 11 : 0;
        EXPECT_EQ(Receive(SPP_AHS_KIND_SID_FIRST_P1, 1, 2, 2, nullptr), SPC_RX_SID_FIRST);
        for (const Step& step : sequence) {
            if (step.kind == kNone) { break; }
            SCOPED_TRACE(testing::Message() << "kind " << int(step.kind));
            EXPECT_EQ(Receive(step.kind, step.inband, 2, 2, step.kind == SPP_AHS_KIND_SPEECH ? speech : sid), step.frameType);
            if (step.frameType == SPC_RX_SID_UPDATE) {
                EXPECT_EQ(out[0], sid[0]);
                EXPECT_EQ(out[1] & 7u, sid[1]);
            }
            EXPECT_EQ(c.RxCodecMode, step.rxMode);
        }
    }
}

}  // namespace amr_rx_test
