// AMR link adaptation on the control layer's context: the start mode of a configuration, the
// codec mode request, the transmit mode following the network's command, and RATSCCH requests
// with their answers and delayed activation.
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "bcpu_fixture.h"
#include "spc_block.h"

namespace {

class AmrTest : public BcpuProgramTest {
protected:
    void SetUp() override { g_spcCtxStruct = SPC_CONTEXT_T{}; }

    // The main processor's configuration: codecs of `set` (count n), thresholds 10, 20, 30 and
    // hystereses 4, taken at a frame start.
    static void Configure(std::initializer_list<UINT8> set, UINT8 startMode = 255)
    {
        auto& d = g_mailbox.pal2spc.statWin.dedicated;
        d.AMRCfg = SPC_MBOX_AMR_CFG_T{};
        d.AMRCfg.startModeIdx = startMode;
        d.AMRCfg.nbActiveCodecSet = static_cast<UINT8>(set.size());
        UINT8 i = 0;
        for (UINT8 mode : set) { d.AMRCfg.activeCodecSet[i++] = mode; }
        for (UINT8 k = 0; k < 3; ++k) {
            d.AMRCfg.threshold[k] = static_cast<UINT8>(10 * (k + 1));
            d.AMRCfg.hysteresis[k] = 4;
        }
        d.changedAMRCfg = 1;
        spc_UpdateAmrCfg();
    }

    // RATSCCH messages of 35 bits (TS 45.009 9: the type in bits 30-34).
    static constexpr std::uint64_t Message(std::uint64_t type, UINT32 value) { return type << 30 | value; }
    static constexpr std::uint64_t ConfigReq(UINT32 bitmap, UINT32 icm, UINT32 thresholds)
    {
        return Message(7, icm << 28 | bitmap << 20 | thresholds);
    }
    // The block as the decoder hands it over: packed bits from bit 0.
    static UINT8 Receive(BOOL good, std::uint64_t message)
    {
        const UINT32 block[2] = {static_cast<UINT32>(message), static_cast<UINT32>(message >> 32)};
        return spc_AmrRatscchReceived(good, block);
    }
};

TEST_F(AmrTest, ConfigurationStartsOnTheGivenOrImplicitMode)
{
    struct Case {
        const char* what;
        std::initializer_list<UINT8> set;
        UINT8 startMode;
        UINT8 index;
    };
    const Case cases[] = {
        {"four codecs without a start mode: the second", {0, 2, 4, 7}, 255, 1},
        {"three codecs without a start mode: the first", {1, 3, 5}, 255, 0},
        {"a single codec: it", {7}, 255, 0},
        {"a start mode given: it", {0, 2, 4, 7}, 3, 3},
        {"a start mode beyond the set: the last codec", {0, 2}, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.set, c.startMode);
        const SPC_CONTEXT_T& ctx = g_spcCtxStruct;
        EXPECT_EQ(ctx.CodecModeRequest, c.index);
        const UINT8 mode = std::data(c.set)[c.index];
        EXPECT_EQ(ctx.TxCodecMode, mode);
        EXPECT_EQ(ctx.RxCodecMode, mode);
        EXPECT_EQ(g_mailbox.pal2spc.statWin.dedicated.changedAMRCfg, 0);
        EXPECT_EQ(ctx.RATSCCH_REQ, 255);
    }
}

TEST_F(AmrTest, CodecModeRequestStepsWithThresholdsAndHysteresis)
{
    // Thresholds 10, 20, 30, hystereses 4; the estimate is scaled by 3/2 first.
    struct Step {
        const char* what;
        INT16 estimate;
        UINT8 index;
    };
    Configure({0, 2, 4, 7}, 0);
    const Step steps[] = {
        {"index 0: 14 is not above 10 + 4", 9, 0},       // 13
        {"index 0: 15 is: up", 10, 1},                   // 15
        {"index 1: 24 not above 20 + 4, not below 10", 16, 1},
        {"index 1: 25: up", 17, 2},
        {"index 2: 36: up to the last", 24, 3},
        {"last index: far above stays", 100, 3},
        {"last index: 30 is not below 30", 20, 3},
        {"last index: 28: down", 19, 2},
        {"one step per burst even far below", -40, 1},
        {"and again", -40, 0},
        {"index 0 does not go lower", -40, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        spc_UpdateCMR(s.estimate);
        EXPECT_EQ(g_spcCtxStruct.CodecModeRequest, s.index);
    }
    Configure({5});
    for (INT16 estimate : {-40, 0, 10, 100, 1000}) {
        spc_UpdateCMR(estimate);
        EXPECT_EQ(g_spcCtxStruct.CodecModeRequest, 0) << "single codec, estimate " << estimate;
    }
}

TEST_F(AmrTest, TransmitModeFollowsTheCommandOnePositionPerBlock)
{
    Configure({0, 2, 4, 7}, 0);
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    spc_AmrFollowCommand(4);   // two positions above
    EXPECT_EQ(c.TxCodecMode, 2);
    spc_AmrFollowCommand(4);
    EXPECT_EQ(c.TxCodecMode, 4);
    spc_AmrFollowCommand(4);
    EXPECT_EQ(c.TxCodecMode, 4);
    spc_AmrFollowCommand(0);
    EXPECT_EQ(c.TxCodecMode, 2);
    spc_AmrFollowCommand(5);   // not in the set: ignored
    EXPECT_EQ(c.TxCodecMode, 2);

    // The vocoder's mode is taken only when it is in the set.
    g_mailbox.pal2spc.speechEncOut.encMode = spc_SppToMboxSpeechMode(7);
    EXPECT_EQ(spc_RetrieveCodecMode(), 7);
    g_mailbox.pal2spc.speechEncOut.encMode = spc_SppToMboxSpeechMode(5);
    EXPECT_EQ(spc_RetrieveCodecMode(), 7);
    g_mailbox.pal2spc.speechEncOut.encMode = spc_SppToMboxSpeechMode(10);   // EFR
    EXPECT_EQ(spc_RetrieveCodecMode(), 7);
    g_mailbox.pal2spc.speechEncOut.encMode = 0x1234;   // no mode at all
    EXPECT_EQ(spc_RetrieveCodecMode(), 7);
}

TEST_F(AmrTest, RatscchRequestsAreAnsweredAndRecorded)
{
    struct Case {
        const char* what;
        BOOL good;
        std::uint64_t message;
        UINT8 answer;
        UINT8 request;   // pending afterwards
    };
    // With the four-codec set 0, 2, 4, 7 in force.
    const Case cases[] = {
        {"a bad block: 34", FALSE, Message(1, 0), 34, 255},
        {"THRESH_REQ: acknowledged", TRUE, Message(1, 0x3FFFFFFF), 18, 1},
        {"CMI_PHASE_REQ phase 1: acknowledged", TRUE, Message(0, 5), 18, 0},
        {"type 0 value 2: no answer", TRUE, Message(0, 2), 0, 255},
        {"AMR_CONFIG_REQ of four codecs: acknowledged", TRUE, ConfigReq(0x0F, 2, 0xFFFFF), 18, 7},
        {"AMR_CONFIG_REQ of five codecs: 50", TRUE, ConfigReq(0x1F, 0, 0), 50, 255},
        {"AMR_CONFIG_REQ of no codec: 50", TRUE, ConfigReq(0x00, 0, 0), 50, 255},
        {"an unknown type: 50", TRUE, Message(3, 0), 50, 255},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Configure({0, 2, 4, 7}, 0);
        const SPC_MBOX_AMR_CFG_T before = g_mailbox.pal2spc.statWin.dedicated.AMRCfg;
        EXPECT_EQ(Receive(k.good, k.message), k.answer);
        const SPC_CONTEXT_T& c = g_spcCtxStruct;
        EXPECT_EQ(c.ratscch_to_encode, k.answer);
        EXPECT_EQ(c.RATSCCH_REQ, k.request);
        EXPECT_EQ(c.REQ_Activation, k.answer == 18 ? 1 : 0);
        if (k.answer != 18) {
            EXPECT_EQ(std::memcmp(&before, &g_mailbox.pal2spc.statWin.dedicated.AMRCfg, sizeof before), 0)
                << "a refused request changes nothing";
        }
    }
}

TEST_F(AmrTest, RatscchConfigurationFieldsByCodecCount)
{
    auto& m = g_mailbox.pal2spc.statWin.dedicated.AMRCfg;
    // Four codecs (4.75, 5.9, 7.4, 12.2), start mode index 3, thresholds 5, 17, 40, hysteresis 2 → 4 dB.
    Configure({0, 2, 4, 7}, 0);
    ASSERT_EQ(Receive(TRUE, ConfigReq(0x95, 3, 2u << 18 | 40u << 12 | 17u << 6 | 5u)), 18);
    EXPECT_EQ(m.nbActiveCodecSet, 4);
    EXPECT_EQ(m.activeCodecSet[0], 0);
    EXPECT_EQ(m.activeCodecSet[1], 2);
    EXPECT_EQ(m.activeCodecSet[2], 4);
    EXPECT_EQ(m.activeCodecSet[3], 7);
    EXPECT_EQ(m.startModeIdx, 3);
    EXPECT_EQ(m.threshold[0], 5);
    EXPECT_EQ(m.threshold[1], 17);
    EXPECT_EQ(m.threshold[2], 40);
    EXPECT_EQ(m.hysteresis[0], 4);
    EXPECT_EQ(m.hysteresis[2], 4);

    // Three codecs: threshold 1, hysteresis 1, threshold 2, hysteresis 2 over bits 0-19.
    Configure({0, 2, 4, 7}, 0);
    ASSERT_EQ(Receive(TRUE, ConfigReq(0x16, 0, 9u << 16 | 33u << 10 | 3u << 6 | 12u)), 18);
    EXPECT_EQ(m.nbActiveCodecSet, 3);
    EXPECT_EQ(m.threshold[0], 12);
    EXPECT_EQ(m.hysteresis[0], 3);
    EXPECT_EQ(m.threshold[1], 33);
    EXPECT_EQ(m.hysteresis[1], 9);

    // All ones in bits 0-19: no thresholds.
    Configure({0, 2, 4, 7}, 0);
    ASSERT_EQ(Receive(TRUE, ConfigReq(0x03, 1, 0xFFFFF)), 18);
    EXPECT_EQ(m.threshold[0], 63);
    EXPECT_EQ(m.hysteresis[0], 15);

    // A second request while one is pending gets no answer.
    EXPECT_EQ(Receive(TRUE, Message(1, 0)), 0);
    EXPECT_EQ(g_spcCtxStruct.RATSCCH_REQ, 7);
}

TEST_F(AmrTest, RatscchChangeTakesEffectThirteenBlocksAfterTheRequest)
{
    Configure({0, 2, 4, 7}, 0);
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    // THRESH_REQ: thresholds 7, 8, 9 and hystereses 1, 2, 3.
    const UINT32 steps = 3u << 26 | 9u << 20 | 2u << 16 | 8u << 10 | 1u << 6 | 7u;
    ASSERT_EQ(Receive(TRUE, Message(1, steps)), 18);
    for (int block = 1; block <= 12; ++block) {
        spc_AmrRatscch();
        ASSERT_EQ(c.AMR_Cfg_Rx.threshold[0], 10) << "applied early, at block " << block;
    }
    spc_AmrRatscch();
    EXPECT_EQ(c.AMR_Cfg_Rx.threshold[0], 7);
    EXPECT_EQ(c.AMR_Cfg_Rx.hysteresis[0], 1);
    EXPECT_EQ(c.AMR_Cfg_Rx.threshold[2], 9);
    EXPECT_EQ(c.AMR_Cfg_Rx.hysteresis[2], 3);
    EXPECT_EQ(c.RATSCCH_REQ, 255);
    EXPECT_EQ(c.REQ_Activation, 0);

    // An AMR_CONFIG_REQ changes the set and the request index on the receive side, and on the
    // transmit side 13 blocks after its acknowledgement was sent.
    ASSERT_EQ(Receive(TRUE, ConfigReq(0x03, 255 & 3, 0xFFFFF)), 18);
    for (int block = 0; block < 13; ++block) { spc_AmrRatscch(); }
    EXPECT_EQ(c.AMR_Cfg_Rx.nbActiveCodecSet, 2);
    EXPECT_EQ(c.AMR_Cfg_Rx.activeCodecSet[1], 1);
    EXPECT_EQ(c.CodecModeRequest, 1);
    EXPECT_EQ(c.AMR_Cfg_Tx.nbActiveCodecSet, 4);
    c.ACK_Activation = 1;
    for (int block = 1; block <= 12; ++block) { spc_AmrTxActivation(); }
    EXPECT_EQ(c.AMR_Cfg_Tx.nbActiveCodecSet, 4);
    spc_AmrTxActivation();
    EXPECT_EQ(c.AMR_Cfg_Tx.nbActiveCodecSet, 2);
    EXPECT_EQ(c.TxCodecMode, 1);
}

// The 8 in-band soft bits of an AFS speech frame carrying identifier id (TS 45.003 3.9.4.2's
// codewords, first bit in bit 0) at `confidence`, with `flipped` bits inverted, weakly (4), from
// bit 0 on.
std::array<UINT8, 8> AfsInband(UINT8 id, unsigned flipped, UINT8 confidence)
{
    constexpr UINT8 kCodewords[4] = {0x00, 0xBA, 0x5D, 0xE7};
    std::array<UINT8, 8> soft {};
    for (unsigned i = 0; i < 8; ++i) {
        const bool wrong = i < flipped;
        const unsigned bit = ((kCodewords[id] >> i) & 1u) ^ (wrong ? 1u : 0u);
        soft[i] = static_cast<UINT8>((bit << 7) | (wrong ? 4 : confidence));
    }
    return soft;
}

TEST_F(AmrTest, DownlinkInbandDataSetsTheReceiveModeAndCommandsTheTransmitMode)
{
    struct Frame {
        const char* what;
        UINT8 t2;          // FN mod 26 of the frame's last burst
        UINT8 id;
        unsigned flipped;
        UINT8 confidence;
        BOOL badCrc;
        UINT8 cmi, rxMode, txMode;   // the frame's role, then the modes after it
    };
    // Phase 0: frames ending at 3, 11, 20 carry the command, the others the indication. Set
    // 0, 2, 4, 7, both directions on 2 (index 1).
    const Frame frames[] = {
        {"indication of 12.2", 7, 3, 0, 64, FALSE, 1, 7, 2},
        {"command of 12.2: one position up", 11, 3, 0, 64, FALSE, 0, 7, 4},
        {"again: the last position", 20, 3, 0, 64, FALSE, 0, 7, 7},
        {"indication with one wrong bit: taken", 16, 0, 1, 64, FALSE, 1, 0, 7},
        {"indication with two wrong bits: not taken", 24, 2, 2, 64, FALSE, 1, 0, 7},
        {"command on a bad frame, metric 64 above 48: taken", 3, 0, 0, 64, TRUE, 0, 0, 4},
        {"indication on a bad frame, metric 48: not taken", 7, 1, 0, 48, TRUE, 1, 0, 4},
        {"the same on a good frame: taken", 7, 1, 0, 48, FALSE, 1, 2, 4},
    };
    Configure({0, 2, 4, 7});
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        const std::array<UINT8, 8> soft = AfsInband(f.id, f.flipped, f.confidence);
        const SPC_AMR_INBAND_T ib = spc_AmrReadInband(soft.data(), FALSE, f.t2);
        EXPECT_EQ(ib.cmi, f.cmi);
        spc_AmrTakeInband(&ib, soft.data(), FALSE, f.badCrc);
        EXPECT_EQ(g_spcCtxStruct.RxCodecMode, f.rxMode);
        EXPECT_EQ(g_spcCtxStruct.TxCodecMode, f.txMode);
    }
    // Phase 1 swaps the roles.
    g_spcCtxStruct.AMR_Cfg_Rx.phase = 1;
    const std::array<UINT8, 8> soft = AfsInband(2, 0, 64);
    EXPECT_EQ(spc_AmrReadInband(soft.data(), FALSE, 3).cmi, 1);
    EXPECT_EQ(spc_AmrReadInband(soft.data(), FALSE, 7).cmi, 0);
    // An unreadable identifier designates the mode in force.
    const std::array<UINT8, 8> none {};
    const SPC_AMR_INBAND_T ib = spc_AmrReadInband(none.data(), FALSE, 3);
    EXPECT_EQ(ib.id, 255);
    EXPECT_EQ(ib.mode, g_spcCtxStruct.RxCodecMode);
}

// The estimate follows a steady SNR, weighs recent bursts most, never goes below 0, and fed
// through spc_UpdateCMR moves the request up one codec a burst once it passes a threshold.
TEST_F(AmrTest, CarrierToInterferenceEstimateFiltersTheBurstSnrAndDrivesTheRequest)
{
    spc_AmrCiReset();
    for (int k = 0; k < 120; ++k) { spc_AmrCiUpdate(12, FALSE); }
    EXPECT_EQ(spc_AmrCiUpdate(12, FALSE), 12);
    // Ten bursts at 30 dB after a long 12: recent bursts weigh more than their share (10 of 101).
    INT16 ci = 0;
    for (int k = 0; k < 10; ++k) { ci = spc_AmrCiUpdate(30, FALSE); }
    EXPECT_GT(ci, 12 + (30 - 12) * 10 / 101);
    EXPECT_LT(ci, 30);
    spc_AmrCiReset();
    EXPECT_EQ(spc_AmrCiUpdate(-20, TRUE), 0);
    // Thresholds 10, 20, 30 (hysteresis 4) against 3/2 of the estimate: 20 dB gives 30, above
    // 10 + 4 and 20 + 4 but not 30 + 4; one step a burst.
    Configure({0, 2, 4, 7}, 0);
    spc_AmrCiReset();
    std::vector<UINT8> requests;
    for (int k = 0; k < 4; ++k) {
        spc_UpdateCMR(spc_AmrCiUpdate(20, FALSE));
        requests.push_back(g_spcCtxStruct.CodecModeRequest);
    }
    EXPECT_EQ(requests, (std::vector<UINT8>{1, 2, 2, 2}));
}

}  // namespace
