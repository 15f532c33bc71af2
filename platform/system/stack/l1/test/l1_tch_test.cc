// Traffic channels on the air through layer 1, the physical layer and the BCPU program: the
// scripted cell sends speech coded by libosmocoding with FACCH blocks stealing some of it and
// SACCH blocks with its orders, and decodes what the module sends. Speech frames reach the
// vocoder's FIFO as the cell sent them and the vocoder's frames reach the cell; LAPDm's FACCH
// frames go both ways; the uplink SACCH carries the ordered power level and timing advance
// once per 104 frames, and RR gets one measurement report per period; the channel's mode and a
// test loop change what the uplink carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_dedicated.h"
#include "l1_cell_network.h"
#include "l1_tch_cell.h"
#include "pal_mailbox.h"
#include "sim/models/tcu_model.h"
#include "spc_ctx.h"
#include "sxr_sbx.h"
#include "standin_rr.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

using namespace l1_air;
using namespace l1_standin::rr;
using task_bench::Bytes;

constexpr u32 kSim = 0;
constexpr u16 kArfcn = 40;
constexpr u8 kBsic = 0x1D;
constexpr u8 kTchTn = 2;
constexpr u8 kTchTsc = 3;
constexpr u8 kTchLevel = 7;
constexpr u8 kTchTa = 2;
constexpr u8 kTchH = 0x82;   // any TCH type but 0x81 is TCH/H

sim::test::CellConfig TchTestCell()
{
    sim::test::CellConfig c = TestCell(kArfcn, kBsic);
    c.slots[kTchTn] = sim::test::SlotUse::Scripted;
    c.tsc = kTchTsc;
    return c;
}

void ConnectTch(u8 chanType, u8 sub, u8 mode, const l1_AMRCfg_t& amr = {})
{
    l1_ConnectReq_t req {};
    req.AMRCfg = amr;
    req.PowerLevel = kTchLevel;
    req.CellOptions.Rlt = 64;
    req.ChanType = chanType;
    req.TdmaOffset = sub;
    req.TN = kTchTn;
    req.Tsc = kTchTsc;
    req.Arfcn = kArfcn;
    req.TA = kTchTa;
    req.ChanMode = mode;
    req.ST = 0xFFFF;
    task_bench::Post(L1_MBX, L1_CONNECT_REQ, kSim, BytesOf(req));
}

// LAPDm's frame for the FACCH as LAPDm queues it, asking for L1_TX_IND.
void QueueFacchFrame(const sim::test::L2Block& l2, u32 id)
{
    void* block = _sxr_HMalloc(IL_MSG_DATA_START + 23, SXR_POOL_IDX);
    std::memset(block, 0, IL_MSG_DATA_START);
    *il_Hdr<l1_DataReq_t>(block) = {.Id = id, .Mbx = LAP_MBX, .TxIndReq = 1, .Cs = L1_CS1, .Pad = 0};
    IlBody_t* body = il_Body(block);
    body->DataOffset = 0;
    body->DataLen = 23;
    std::memcpy(body->Data, l2.data(), l2.size());
    (void)_sxr_QueueLast(block, l1_Sapi0FacchQueue, FALSE);
}

sim::test::L2Block Tagged(u8 tag)
{
    sim::test::L2Block b {};
    for (size_t i = 0; i < b.size(); ++i) { b[i] = static_cast<u8>(tag + 7 * i); }
    b[0] = 0x03;   // a UI frame's address octet, SAPI 0
    return b;
}

Bytes TaggedBytes(u8 tag)
{
    const sim::test::L2Block b = Tagged(tag);
    return Bytes(b.begin(), b.end());
}

// Whether `part` appears in `whole` in order, each once (not necessarily one after the other),
// but for at most `strangers` frames found nowhere in it.
bool InOrder(const std::vector<std::vector<u8>>& part, const std::vector<std::vector<u8>>& whole, size_t strangers = 0)
{
    size_t k = 0;
    for (const auto& p : part) {
        const auto at = std::find(whole.begin() + static_cast<std::ptrdiff_t>(k), whole.end(), p);
        if (at == whole.end()) {
            if (strangers-- == 0) { return false; }   // a frame never sent
            continue;
        }
        k = static_cast<size_t>(at - whole.begin()) + 1;
    }
    return true;
}

struct TchRun {
    std::vector<task_bench::Got> facchDown;
    std::vector<task_bench::Got> txInds;
    size_t reports = 0;
    u32 connectedMs = 0;
};

// A call on the traffic channel of `chanType` for `ms`: two FACCH frames each way.
TchRun RunCall(AirBench& bench, TchCell& cell, u8 chanType, u8 sub, u32 ms)
{
    TchRun run;
    cell.Order(kTchLevel, kTchTa);
    bench.Run([&] {
        CampWithMonitoring(kSim, kArfcn, 2);
        ConnectTch(chanType, sub, L1_MODE_SPEECH_V1);
        ASSERT_TRUE(WaitRr(L1_CONNECT_CNF, kSim, 2000).has_value());
        ASSERT_EQ(l1_Ctx.State[kSim], L1_STATE_DEDICATED);
        task_bench::Received().clear();
        task_bench::Sleep(300);
        cell.QueueFacch(Tagged(0x40));
        QueueFacchFrame(Tagged(0x80), 0x1234);
        task_bench::Sleep(200);
        cell.QueueFacch(Tagged(0x50));
        QueueFacchFrame(Tagged(0x90), 0x1235);
        task_bench::Sleep(ms);
        run.facchDown = task_bench::Of([](const task_bench::Got& g) {
            return g.mbx == LAP_MBX && g.id == L1_DATA_IND && g.At(2) == L1_FACCH_ID;
        });
        run.txInds = task_bench::Of(task_bench::Message(L1_TX_IND, kSim));
        run.reports = task_bench::Of(task_bench::Message(L1_MONITOR_IND, kSim)).size();
        task_bench::Post(L1_MBX, L1_RELEASE_REQ, kSim, {0});
        task_bench::Sleep(100);
        EXPECT_EQ(l1_Ctx.ConnectReq, nullptr);
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
    }, sim::Seconds(60));
    return run;
}

void ExpectFacchBothWays(const TchCell& cell, const TchRun& run)
{
    ASSERT_EQ(run.facchDown.size(), 2u) << "the FACCH blocks the cell sent reach LAPDm";
    EXPECT_EQ(PayloadOf(run.facchDown[0]), TaggedBytes(0x40));
    EXPECT_EQ(PayloadOf(run.facchDown[1]), TaggedBytes(0x50));
    ASSERT_EQ(run.txInds.size(), 2u) << "each queued FACCH frame is announced";
    EXPECT_EQ(BodyOf<l1_TxInd_t>(run.txInds[0]).Id, 0x1234u);
    std::vector<Bytes> up;
    for (const auto& b : cell.DecodeUplink()) {
        if (b.facch && b.bits != Bytes(std::begin(l1s_L2FillFrame) + 2, std::end(l1s_L2FillFrame))) { up.push_back(b.bits); }
    }
    ASSERT_EQ(up.size(), 2u) << "LAPDm's FACCH frames reach the cell, once each";
    EXPECT_EQ(up[0], TaggedBytes(0x80));
    EXPECT_EQ(up[1], TaggedBytes(0x90));
}

// At half rate a speech frame's 3-bit check lets a frame the FACCH/H overlapped pass as good
// now and then (`aroundFacch` of them at most, each way).
void ExpectSpeechBothWays(const TchCell& cell, size_t atLeast, size_t aroundFacch = 0)
{
    // Downlink: the frames the vocoder hears are the cell's, in order.
    EXPECT_GE(cell.VocoderHeard().size(), atLeast);
    EXPECT_TRUE(InOrder(cell.VocoderHeard(), cell.SentSpeech(), aroundFacch)) << "downlink speech as the cell coded it";
    // Uplink: the speech blocks the cell decodes are the vocoder's frames, in order.
    std::vector<Bytes> decoded;
    size_t bad = 0;
    for (const auto& b : cell.DecodeUplink()) {
        if (b.facch) { continue; }
        if (b.bits.empty()) {
            ++bad;
        } else {
            decoded.push_back(b.bits);
        }
    }
    EXPECT_GE(decoded.size(), atLeast);
    EXPECT_LE(bad, 1u + aroundFacch) << "at most the block the channel started in";
    EXPECT_TRUE(InOrder(decoded, cell.VocoderSent())) << "uplink speech as the vocoder gave it";
}

void ExpectSacchEveryPeriod(const TchCell& cell, const TchRun& run, u32 ms)
{
    const auto sacch = cell.DecodeUplinkSacch();
    const size_t periods = ms * 26 / 120 / 104;
    EXPECT_GE(sacch.size() + 1, periods);
    for (size_t i = 0; i < sacch.size(); ++i) {
        EXPECT_EQ(sacch[i].octets[0], kTchLevel) << "the power level in use";
        EXPECT_EQ(sacch[i].octets[1], kTchTa) << "the timing advance in use";
        if (i > 0) { EXPECT_EQ(sacch[i].fn - sacch[i - 1].fn, 104u) << "one SACCH block per 104 frames"; }
    }
    EXPECT_GE(run.reports + 1, periods) << "one measurement report per period";
    EXPECT_LE(run.reports, periods + 2);
}

TEST(L1Tch, FullRateSpeechFacchAndSacchBothWays)
{
    constexpr u32 kCallMs = 3000;
    AirBench bench(7, false);
    TchCell cell(bench, bench.AddCell(TchTestCell()), kTchTn, false);
    const TchRun run = RunCall(bench, cell, L1_CHAN_TCHF, 0, kCallMs);
    ExpectFacchBothWays(cell, run);
    ExpectSpeechBothWays(cell, 100);
    ExpectSacchEveryPeriod(cell, run, kCallMs + 500);
}

TEST(L1Tch, HalfRateSpeechFacchAndSacchBothWaysOnSubChannelOne)
{
    constexpr u32 kCallMs = 3000;
    AirBench bench(7, false);
    TchCell cell(bench, bench.AddCell(TchTestCell()), kTchTn, true, 1);
    const TchRun run = RunCall(bench, cell, kTchH, 1, kCallMs);
    ExpectFacchBothWays(cell, run);
    ExpectSpeechBothWays(cell, 100, 2);
    ExpectSacchEveryPeriod(cell, run, kCallMs + 500);
}

Bytes SpeechModeModify()
{
    l1_ChanModeModifyReq_t req {};
    req.ChanMode = L1_MODE_SPEECH_V1;
    return BytesOf(req);
}

// The uplink speech frames the cell decoded from frame `from` on (a block whose first burst is
// at or after it) up to `to`.
std::vector<Bytes> UplinkSpeechBetween(const TchCell& cell, u32 from, u32 to)
{
    std::vector<Bytes> out;
    for (const auto& b : cell.DecodeUplink()) {
        if (!b.facch && !b.bits.empty() && b.fn >= from && b.fn < to) { out.push_back(b.bits); }
    }
    return out;
}

// A channel opened for signalling only sends FACCH fill frames; the mode changed to speech, the
// vocoder's frames go; with test loop I closed the uplink carries its fixed pattern, and once
// the loop opens the vocoder's frames go again. Without a traffic channel both requests
// are refused and freed.
TEST(L1Tch, ChannelModeModifyAndTestLoopI)
{
    constexpr u32 kSettle = 30;   // frames for a change to reach the air
    AirBench bench(7, false);
    TchCell cell(bench, bench.AddCell(TchTestCell()), kTchTn, false);
    cell.Order(kTchLevel, kTchTa);
    u32 speechFrom = 0, loopFrom = 0, openFrom = 0, end = 0, signallingFrom = 0;
    bench.Run([&] {
        CampWithMonitoring(kSim, kArfcn, 2);
        task_bench::Post(L1_MBX, L1_CHAN_MODE_MODIFY_REQ, kSim, SpeechModeModify());
        task_bench::Post(L1_MBX, L1_SET_TEST_LOOP_REQ, kSim, {0});
        ConnectTch(L1_CHAN_TCHF, 0, L1_MODE_SIGNALLING);
        ASSERT_TRUE(WaitRr(L1_CONNECT_CNF, kSim, 2000).has_value());
        signallingFrom = l1_Ctx.Fn;
        task_bench::Sleep(800);
        task_bench::Post(L1_MBX, L1_CHAN_MODE_MODIFY_REQ, kSim, SpeechModeModify());
        task_bench::Sleep(20);
        EXPECT_EQ(l1_Ctx.ConnectReq->ChanMode, L1_MODE_SPEECH_V1);
        speechFrom = l1_Ctx.Fn;
        task_bench::Sleep(800);
        task_bench::Post(L1_MBX, L1_SET_TEST_LOOP_REQ, kSim, {6});   // loop I
        task_bench::Sleep(20);
        EXPECT_EQ(l1_Ctx.TCHTestMode, PAL_CLOSE_I_LOOP);
        loopFrom = l1_Ctx.Fn;
        task_bench::Sleep(800);
        task_bench::Post(L1_MBX, L1_SET_TEST_LOOP_REQ, kSim, {10});   // open
        task_bench::Sleep(20);
        EXPECT_EQ(l1_Ctx.TCHTestMode, L1_NO_TCH_TEST);
        openFrom = l1_Ctx.Fn;
        task_bench::Sleep(800);
        end = l1_Ctx.Fn;
        task_bench::Post(L1_MBX, L1_RELEASE_REQ, kSim, {0});
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
    }, sim::Seconds(60));
    // Signalling only: FACCH blocks alone.
    size_t facch = 0;
    for (const auto& b : cell.DecodeUplink()) {
        if (b.fn < signallingFrom + kSettle || b.fn >= speechFrom) { continue; }
        EXPECT_TRUE(b.facch) << "frame " << b.fn;
        facch += b.facch ? 1 : 0;
    }
    EXPECT_GE(facch, 30u);
    const auto speech = UplinkSpeechBetween(cell, speechFrom + kSettle, loopFrom);
    EXPECT_GE(speech.size(), 30u);
    EXPECT_TRUE(InOrder(speech, cell.VocoderSent())) << "the vocoder's frames";
    const auto looped = UplinkSpeechBetween(cell, loopFrom + kSettle, openFrom);
    EXPECT_GE(looped.size(), 30u);
    Bytes pattern(260);
    for (size_t i = 0; i < pattern.size(); ++i) { pattern[i] = i % 2 == 0 ? 1 : 0; }   // 0x5555... first bit first
    for (const auto& f : looped) { EXPECT_EQ(f, pattern) << "loop I's pattern, whatever the vocoder says"; }
    const auto reopened = UplinkSpeechBetween(cell, openFrom + kSettle, end);
    EXPECT_GE(reopened.size(), 30u);
    EXPECT_TRUE(InOrder(reopened, cell.VocoderSent())) << "the vocoder's frames again";
}

// The cell's frames come 3 quarter bits later (and a third more, as the offset the bursts
// measure counts in whole quarter bits): the residual offset of the traffic channel's bursts is
// applied a quarter bit at a time, one step per 216 frames (about a second): three TDMA frames
// one quarter bit longer than the others, as the chip's TCU ran them.
TEST(L1Tch, ATimingOffsetOfThreeQuarterBitsIsAbsorbedInThreeOneSecondSteps)
{
    constexpr u32 kStepFrames = 216;
    AirBench bench(7, false);
    TchCell cell(bench, bench.AddCell(TchTestCell()), kTchTn, false);
    bench.Air().SetNoiseDbm(-88);   // bursts with an SNR the dedicated tracking takes
    cell.Order(kTchLevel, kTchTa);
    std::vector<sim::Time> wraps;
    bench.Chip().Model<sim::TcuModel>().AddWrapListener([&] { wraps.push_back(bench.Chip().Now()); });
    size_t moved = 0;
    double before = 0, after = 0;
    bench.Run([&] {
        CampWithMonitoring(kSim, kArfcn, 2);
        ConnectTch(L1_CHAN_TCHF, 0, L1_MODE_SPEECH_V1);
        ASSERT_TRUE(WaitRr(L1_CONNECT_CNF, kSim, 2000).has_value());
        task_bench::Sleep(1500);
        const l1_Cell_t* serving = l1_Ctx.Serving[kSim].Cell;
        ASSERT_NE(serving, nullptr);
        before = TimingErrorQb(*serving, bench.Air().Link(0));
        sim::AirLink link = bench.Air().Link(0);
        link.epoch += static_cast<sim::Time>(std::llround((3.3 + before) * static_cast<double>(sim::kQuarterBit)));
        bench.Air().SetLink(0, link);
        moved = wraps.size();
        task_bench::Sleep(5 * kStepFrames * 120 / 26);
        after = TimingErrorQb(*serving, bench.Air().Link(0));
        task_bench::Post(L1_MBX, L1_RELEASE_REQ, kSim, {0});
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
    }, sim::Seconds(60));
    // The frames longer or shorter than 5000 quarter bits while connected after the move.
    struct Tuned {
        size_t frame;
        long qb;
    };
    std::vector<Tuned> tuned;
    const size_t end = moved + 5 * kStepFrames;
    ASSERT_GT(wraps.size(), end);
    for (size_t i = moved + 1; i < end; ++i) {
        const double length = static_cast<double>(wraps[i] - wraps[i - 1]) / static_cast<double>(sim::kQuarterBit);
        const long qb = std::lround(length - 5000);
        if (qb != 0) { tuned.push_back({i, qb}); }
    }
    ASSERT_EQ(tuned.size(), 3u) << "three steps";
    for (size_t i = 0; i < tuned.size(); ++i) {
        EXPECT_EQ(tuned[i].qb, 1) << "a quarter bit later each";
        if (i > 0) { EXPECT_EQ(tuned[i].frame - tuned[i - 1].frame, kStepFrames) << "one step a second"; }
    }
    EXPECT_NEAR(after, -0.3, 0.3) << "the offset absorbed but for its fraction";
}

// Downlink DTX: of the traffic the cell sends only the SID frames (52-59 of the 104), dummy
// bursts in the others (the BCCH carrier never falls silent). The SUB set takes only the SACCH
// and the SID block, so RXQUAL_SUB stays good while the full set counts the dummy bursts'
// blocks as bad; without DTX both sets agree.
TEST(L1Tch, WithDownlinkDtxTheSubSetMeasuresOnlyTheSacchAndSidFrames)
{
    for (const bool dtx : {false, true}) {
        SCOPED_TRACE(dtx);
        AirBench bench(7, false);
        TchCell cell(bench, bench.AddCell(TchTestCell()), kTchTn, false);
        cell.Order(kTchLevel, kTchTa);
        cell.DownlinkDtx(dtx);
        std::vector<task_bench::Got> reports;
        bench.Run([&] {
            CampWithMonitoring(kSim, kArfcn, 2);
            ConnectTch(L1_CHAN_TCHF, 0, L1_MODE_SPEECH_V1);
            ASSERT_TRUE(WaitRr(L1_CONNECT_CNF, kSim, 2000).has_value());
            task_bench::Received().clear();
            task_bench::Sleep(2000);
            reports = task_bench::Of(task_bench::Message(L1_MONITOR_IND, kSim));
            task_bench::Post(L1_MBX, L1_RELEASE_REQ, kSim, {0});
            task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
            task_bench::Sleep(200);
        }, sim::Seconds(60));
        ASSERT_GE(reports.size(), 3u);
        const auto last = BodyOf<l1_MonitorInd_t>(reports.back());
        EXPECT_NEAR(last.RxLevSub, 40, 3) << "the cell's -70 dBm";
        EXPECT_EQ(last.RxQualSub, 0);
        EXPECT_NEAR(last.RxLevFull, last.RxLevSub, 1);
        if (dtx) {
            EXPECT_GE(last.RxQualFull, 4) << "the blocks of the frames DTX left out count in the full set";
        } else {
            EXPECT_EQ(last.RxQualFull, 0);
        }
    }
}

// A downlink SACCH lost on a weak signal (a receive gain of 85 or more) asks for full power in
// the next period; a strong signal, or a test loop, keeps the ordered level.
TEST(L1Tch, ALostSacchOnAWeakSignalOrdersFullPower)
{
    struct Case {
        const char* what;
        double levelDbm;
        bool loop;
        u8 target;
    };
    const Case cases[] = {
        {"weak", -95, false, 0},
        {"weak in a test loop", -95, true, kTchLevel},
        {"strong", -60, false, kTchLevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AirBench bench(7, false);
        sim::test::CellConfig config = TchTestCell();
        config.levelDbm = c.levelDbm;
        TchCell cell(bench, bench.AddCell(config), kTchTn, false);
        cell.Order(kTchLevel, kTchTa);
        u8 target = 0xFF, gain = 0;
        bench.Run([&] {
            CampWithMonitoring(kSim, kArfcn, 2, static_cast<u8>(-c.levelDbm));
            ConnectTch(L1_CHAN_TCHF, 0, L1_MODE_SPEECH_V1);
            ASSERT_TRUE(WaitRr(L1_CONNECT_CNF, kSim, 2000).has_value());
            if (c.loop) { task_bench::Post(L1_MBX, L1_SET_TEST_LOOP_REQ, kSim, {6}); }
            task_bench::Sleep(1200);
            ASSERT_NE(l1_Ctx.TACtx, nullptr);
            EXPECT_EQ(l1_Ctx.TACtx->TxPwrCtx.Target, kTchLevel) << "the ordered level while the SACCH comes";
            cell.SilenceSacch(true);
            task_bench::Sleep(1500);
            target = l1_Ctx.TACtx->TxPwrCtx.Target;
            gain = l1_Ctx.TACtx->NBurstRxWin[0].Gain;
            task_bench::Post(L1_MBX, L1_RELEASE_REQ, kSim, {0});
            task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
            task_bench::Sleep(200);
        }, sim::Seconds(60));
        EXPECT_EQ(target, c.target) << "receive gain " << static_cast<int>(gain);
    }
}

// AMR speech through the BCPU's AMR coders with one codec in the active set, at full and half
// rate: the cell's frames (libosmocoding's AMR coder) reach the vocoder as sent, and the uplink
// blocks decode at the cell under the same set into the vocoder's frames, whole and in order.
TEST(L1Tch, AmrSpeechBothWaysAtFullAndHalfRate)
{
    struct Case {
        bool half;
        u8 codecMode;   // 7: 12.2 kbit/s, 2: 5.9 kbit/s
    };
    for (const Case c : {Case {false, 7}, Case {true, 2}}) {
        SCOPED_TRACE(c.half ? "TCH/H" : "TCH/F");
        AirBench bench(7, false);
        TchCell cell(bench, bench.AddCell(TchTestCell()), kTchTn, c.half, 0, c.codecMode);
        cell.Order(kTchLevel, kTchTa);
        l1_AMRCfg_t amr {};
        amr.AMRCfgValid = TRUE;
        amr.Version = 3;
        amr.StartModeIdx = 0;
        amr.ACS = static_cast<u8>(1u << c.codecMode);
        bench.Run([&] {
            CampWithMonitoring(kSim, kArfcn, 2);
            ConnectTch(c.half ? kTchH : L1_CHAN_TCHF, 0, L1_MODE_SPEECH_V3, amr);
            ASSERT_TRUE(WaitRr(L1_CONNECT_CNF, kSim, 2000).has_value());
            task_bench::Sleep(30);
            EXPECT_EQ(l1_Ctx.AMR, 1);
            task_bench::Sleep(2500);
            task_bench::Post(L1_MBX, L1_RELEASE_REQ, kSim, {0});
            task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
            task_bench::Sleep(200);
        }, sim::Seconds(60));
        EXPECT_GE(cell.VocoderHeard().size(), 80u);
        EXPECT_TRUE(InOrder(cell.VocoderHeard(), cell.SentSpeech(), c.half ? 2 : 0)) << "downlink speech as the cell coded it";
        std::vector<std::vector<u8>> decoded;
        size_t bad = 0;
        for (const auto& b : cell.DecodeUplink()) {
            if (b.facch) { continue; }
            if (b.bits.empty()) {
                ++bad;
            } else {
                decoded.push_back(b.bits);
            }
        }
        EXPECT_GE(decoded.size(), 80u) << "uplink AMR blocks the cell decodes";
        EXPECT_LE(bad, c.half ? 3u : 1u);
        EXPECT_TRUE(InOrder(decoded, cell.VocoderSent())) << "uplink speech as the vocoder gave it";
    }
}

// A circuit-data frame of the data service for the "Csd" queue, its octets counting from `tag`.
void QueueCsdFrame(u8 tag)
{
    constexpr u8 kFrameSize = 30;
    void* block = _sxr_HMalloc(IL_MSG_DATA_START + kFrameSize, SXR_POOL_IDX);
    std::memset(block, 0, IL_MSG_DATA_START);
    IlBody_t* body = il_Body(block);
    body->DataOffset = 0;
    body->DataLen = kFrameSize;
    for (u8 i = 0; i < kFrameSize; ++i) { body->Data[i] = static_cast<u8>(tag + i); }
    (void)_sxr_QueueLast(block, l1_CsdQueue, FALSE);
}

// In a data mode (TCH/F9.6) the frames of "Csd" go up one per block step, in order, into the
// BCPU's circuit-data buffer, while the blocks the BCPU decodes reach the data service's mailbox
// as L1_DATA_IND of the channel's 30 octets. With nothing queued no frame is taken.
TEST(L1Tch, CircuitDataFramesGoUpFromTheCsdQueueAndDownToTheDataService)
{
    constexpr u8 kModeData96 = 0x83;
    constexpr u8 kCsdMbx = 26;
    constexpr u8 kFrames = 6;
    AirBench bench(7, false);
    TchCell cell(bench, bench.AddCell(TchTestCell()), kTchTn, false);
    cell.Order(kTchLevel, kTchTa);
    bench.Run([&] {
        CampWithMonitoring(kSim, kArfcn, 2);
        ConnectTch(L1_CHAN_TCHF, 0, kModeData96);
        ASSERT_TRUE(WaitRr(L1_CONNECT_CNF, kSim, 2000).has_value());
        task_bench::Sleep(200);
        for (u8 k = 0; k < kFrames; ++k) { QueueCsdFrame(static_cast<u8>(0x10 * (k + 1))); }
        // One block step takes 4 of the 26 frames' 24 traffic frames: about 18.5 ms. After three
        // steps three frames are gone, after all of them all.
        task_bench::Sleep(3 * 19);
        const u16 left = sxr_QueueGetLoad(l1_CsdQueue);
        EXPECT_GE(left, kFrames - 4);
        EXPECT_LE(left, kFrames - 2);
        task_bench::Sleep(kFrames * 19 + 40);
        EXPECT_EQ(sxr_QueueGetLoad(l1_CsdQueue), 0u);
        // The last frame taken is the one in the BCPU's buffer.
        const u8* sent = reinterpret_cast<const u8*>(g_spcCtxStruct.CSD_NBlockDataIn);
        Bytes last(30);
        for (u8 i = 0; i < 30; ++i) { last[i] = static_cast<u8>(0x10 * kFrames + i); }
        EXPECT_EQ(Bytes(sent, sent + 30), last);
        size_t downlink = 0;
        while (sxr_SbxHot(kCsdMbx)) {
            u32 evt[4] = {};
            void* msg = sxr_Wait(evt, kCsdMbx);
            if (msg == nullptr) { continue; }
            EXPECT_EQ(il_Head(msg)->Id, L1_DATA_IND);
            EXPECT_EQ(il_Head(msg)->SimId, kSim);
            EXPECT_EQ(il_Body(msg)->DataLen, 30);
            ++downlink;
            _sxr_HFree(&msg);
        }
        EXPECT_GE(downlink, 10u) << "a block per step reaches the data service";
        task_bench::Post(L1_MBX, L1_RELEASE_REQ, kSim, {0});
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
    }, sim::Seconds(60));
}

}  // namespace
