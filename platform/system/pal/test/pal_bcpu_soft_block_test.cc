// Block processing of the BCPU program on scripted soft bits (the equaliser replaced through the
// patch units): control and packet blocks into the mailbox with their coding scheme, USF,
// dummy-paging verdict and interrupts in order; traffic blocks into the speech record, a FACCH
// stealing its block. Bursts coded by libosmocoding.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <random>

#include "pal_block_fixture.h"
#include "scripted_cell.h"
#include "scripted_downlink.h"
#include "soft_bit_equaliser.h"
#include "spc_block.h"
#include "spc_ctx.h"
#include "spp_coding.h"
#include "sys_ctrl.h"

extern "C" void* _sxr_HMalloc(u32 size, u8) { return std::calloc(1, size); }
extern "C" BOOL sxs_RegisterDebugIdleHookFunc(void (*)(void)) { return TRUE; }

namespace {

using bcpu_test::SoftBitEqualiser;
using sim::test::CodedBlock;

constexpr UINT8 kConfidence = 90;

class PalSoftBlockTest : public PalBlockTest {
protected:
    PalSoftBlockTest()
    {
        SoftBitEqualiser::Clear();
        EXPECT_TRUE(SoftBitEqualiser::Install());
    }

    static void Push(const sim::test::CodedBurst& b, INT16 snr = 20)
    {
        SoftBitEqualiser::Push(SoftBitEqualiser::FromBits(b.data(), kConfidence, snr));
    }
};

// Packed LSB-first bits as the BCPU's blocks hold them, as 16-bit words.
std::vector<UINT16> Words16(const std::vector<std::uint8_t>& bits)
{
    std::vector<UINT16> w(18, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) { w[i / 16] |= static_cast<UINT16>(bits[i] << (i % 16)); }
    return w;
}

std::vector<UINT16> DecodedWords()
{
    const auto& d = g_mailbox.spc2pal.speechDecIn.decInBuf;
    return std::vector<UINT16>(std::begin(d), std::end(d));
}

TEST_F(PalSoftBlockTest, ControlBlockReachesTheMailboxWithItsInterruptsInOrder)
{
    const sim::test::L2Block l2 {0x06, 0x3F, 0x10, 0x0D, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                 0x09, 0x0A, 0x0B, 0x0C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};
    const CodedBlock block = sim::test::XcchBlock(l2);
    for (const auto& b : block) { Push(b); }
    RunFrames(4, [&](int n) {
        if (n == 0) { ConfigureBuffer(0, PAL_CCH_CHN, 0); }
        pal_SetDummyPchDetection(90, 20, 0);   // asked window by window
        AskBurst(static_cast<UINT8>(n), 0x1);
        // The control-block interrupt is asked for the last burst (the window request clears it).
        if (n == 3) { g_mailbox.pal2spc.statWin.rx.cfg[0].itr |= MBOX_DSP_CCH_DECODING_COMPLETE; }
    });
    const auto& r = g_mailbox.spc2pal.statWin.rx.nBlock[0];
    EXPECT_EQ(r.bfi, 0);
    EXPECT_EQ(r.cs, GSM_CS1);
    EXPECT_EQ(r.bitError, 0);
    EXPECT_EQ(r.bitTotal, 456);
    EXPECT_EQ(BlockOctets(0, 23), std::vector<std::uint8_t>(l2.begin(), l2.end()));
    // Not the dummy paging block: its bursts do not match.
    EXPECT_EQ(g_mailbox.dummyPchResult, PAL_DUMMY_PCH_NOT_DETECTED);
    // Each burst: the paging verdict, the frame's end; the equalisation at the next frame
    // start; after the fourth the decoded block before the frame's end.
    const std::vector<std::uint8_t> expected {
        MBOX_DSP_PCH_READY, MBOX_DSP_TASK_COMPLETE,
        MBOX_DSP_EQUALIZATION_COMPLETE, MBOX_DSP_PCH_READY, MBOX_DSP_TASK_COMPLETE,
        MBOX_DSP_EQUALIZATION_COMPLETE, MBOX_DSP_PCH_READY, MBOX_DSP_TASK_COMPLETE,
        MBOX_DSP_EQUALIZATION_COMPLETE, MBOX_DSP_PCH_READY, MBOX_DSP_CCH_DECODING_COMPLETE, MBOX_DSP_TASK_COMPLETE,
        MBOX_DSP_EQUALIZATION_COMPLETE,
    };
    EXPECT_EQ(Raised(), expected);
    EXPECT_EQ(SoftBitEqualiser::Left(), 0u);
    EXPECT_TRUE(chip.Faults().empty());
}

// The dummy paging block's verdict is trusted only above 10 dB of burst SNR; the block is
// decoded whatever the verdict.
TEST_F(PalSoftBlockTest, DummyPagingIsReportedOnlyAboveTenDbOfBurstSnr)
{
    struct Case { const char* what; INT16 snr; PAL_DUMMY_PCH_RESULT_T result; };
    const Case cases[] = {
        {"at 10 dB: not trusted", 10, PAL_DUMMY_PCH_NOT_DETECTED},
        {"at 11 dB: detected", 11, PAL_DUMMY_PCH_AB_DETECTED},
    };
    const CodedBlock block = sim::test::XcchBlock(sim::test::kDummyPaging);
    // One block per case, read as the frame of its last burst ends.
    for (const Case& c : cases) {
        for (const auto& b : block) { Push(b, c.snr); }
    }
    // Block k asked in frames 5k to 5k + 3; a frame without windows after it keeps the verdict
    // (the next frame with windows clears it) until it is read.
    std::vector<int> results;
    std::vector<std::vector<std::uint8_t>> octets;
    RunFrames(11, [&](int n) {
        if (n == 0) { ConfigureBuffer(0, PAL_CCH_CHN, 0); }
        pal_SetDummyPchDetection(90, 20, 0);
        if (n % 5 == 0 && n > 0) {
            results.push_back(pal_GetDummyPchDetection());
            octets.push_back(BlockOctets(0, 23));
        }
        if (n % 5 < 4 && n < 10) { AskBurst(static_cast<UINT8>(n % 5), 0x1); }
    });
    ASSERT_EQ(results.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(results[i], cases[i].result);
        EXPECT_EQ(octets[i], std::vector<std::uint8_t>(sim::test::kDummyPaging.begin(), sim::test::kDummyPaging.end()));
    }
    EXPECT_TRUE(chip.Faults().empty());
}

TEST_F(PalSoftBlockTest, FourPacketSlotsGiveEachBlockItsCodingSchemeAndUsf)
{
    std::vector<std::vector<std::uint8_t>> octets;
    std::vector<CodedBlock> blocks;
    const UINT8 usfs[4] = {5, 0, 7, 2};
    for (unsigned cs = 0; cs < 4; ++cs) {
        octets.push_back(sim::test::PacketOctets(cs, usfs[cs], 100 + cs));
        blocks.push_back(sim::test::PdtchBlock(octets.back()));
    }
    for (unsigned burst = 0; burst < 4; ++burst) {
        for (unsigned slot = 0; slot < 4; ++slot) { Push(blocks[slot][burst]); }
    }
    RunFrames(4, [&](int n) {
        if (n == 0) {
            for (UINT8 b = 0; b < 4; ++b) { ConfigureBuffer(b, PAL_PDCH_CHN, MBOX_DSP_USF_READY); }
        }
        AskBurst(static_cast<UINT8>(n), 0xF);
    });
    constexpr unsigned kOctets[4] = {23, 34, 40, 54};
    for (UINT8 slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(int{slot});
        const auto& r = g_mailbox.spc2pal.statWin.rx.nBlock[slot];
        EXPECT_EQ(r.cs, GSM_CS1 + slot);
        EXPECT_EQ(r.bfi, 0);
        EXPECT_EQ(g_mailbox.spc2pal.statWin.rx.decodedUsf[slot], usfs[slot]);
        EXPECT_EQ(BlockOctets(slot, kOctets[slot]), octets[slot]);
    }
    UINT8 usf[4];
    pal_GetUsf(usf);
    EXPECT_EQ(std::vector<UINT8>(usf, usf + 4), std::vector<UINT8>(usfs, usfs + 4));
    // The USF is announced before the frame's end, once per block.
    const std::vector<std::uint8_t> raised = Raised();
    ASSERT_GE(raised.size(), 2u);
    EXPECT_EQ(std::count(raised.begin(), raised.end(), MBOX_DSP_USF_READY), 1);
    const auto usfAt = std::find(raised.begin(), raised.end(), MBOX_DSP_USF_READY);
    ASSERT_NE(usfAt + 1, raised.end());
    EXPECT_EQ(*(usfAt + 1), MBOX_DSP_TASK_COMPLETE);
    EXPECT_TRUE(chip.Faults().empty());
}

TEST_F(PalSoftBlockTest, APacketBlockWithAWrongBitFailsItsCheckAndKeepsItsBitCounts)
{
    const std::vector<std::uint8_t> octets = sim::test::PacketOctets(1, 3, 7);
    CodedBlock block = sim::test::PdtchBlock(octets);
    // The third burst's data bits all inverted: more than CS-2's code can repair.
    for (unsigned i = 0; i < 116; ++i) {
        if (i != 57 && i != 58) { block[2][i] ^= 1u; }
    }
    for (const auto& b : block) { Push(b); }
    RunFrames(4, [&](int n) {
        if (n == 0) { ConfigureBuffer(0, PAL_PDCH_CHN, MBOX_DSP_USF_READY); }
        AskBurst(static_cast<UINT8>(n), 0x1);
    });
    const auto& r = g_mailbox.spc2pal.statWin.rx.nBlock[0];
    EXPECT_EQ(r.cs, GSM_CS2);
    EXPECT_EQ(r.bfi, 1);
    // libosmocoding's verdict on the same bits: bad too.
    EXPECT_TRUE(sim::test::PdtchPeerDecode(block).empty());
    EXPECT_EQ(sim::test::PdtchPeerDecode(sim::test::PdtchBlock(octets)), octets);
    EXPECT_GT(r.bitError, 0);
    EXPECT_GT(r.bitTotal, 0);
    pal_NBlockResult_t res;
    pal_GetNBlockResult(0, 0, &res);
    EXPECT_EQ(res.Data[0], nullptr);   // a bad block gives no octets
}

// A packet block whose plain equalisation lost its third burst while the interference
// canceller's copy kept it: decoded from the copy (with the copy's coding scheme and USF) in a
// frame of up to three slots on a chip that has the canceller; a frame of four slots runs
// without it, and so does a chip without it.
TEST_F(PalSoftBlockTest, AFailedPacketBlockIsTakenFromTheCancellersCopyWhereTheFrameRunsIt)
{
    struct Row {
        const char* what;
        bool fitted;
        UINT8 bitmap;
        bool fromCopy;
    };
    for (const Row& row : {Row{"one slot", true, 0x1, true}, Row{"two slots", true, 0x3, true},
                           Row{"four slots", true, 0xF, false}, Row{"no canceller", false, 0x1, false}}) {
        SCOPED_TRACE(row.what);
        SoftBitEqualiser::Clear();
        const std::vector<std::uint8_t> octets = sim::test::PacketOctets(1, 3, 7);
        const CodedBlock clean = sim::test::PdtchBlock(octets);
        CodedBlock damaged = clean;
        for (unsigned i = 0; i < 116; ++i) {
            if (i != 57 && i != 58) { damaged[2][i] ^= 1u; }
        }
        const unsigned slots = static_cast<unsigned>(std::popcount(static_cast<unsigned>(row.bitmap)));
        for (unsigned burst = 0; burst < 4; ++burst) {
            for (unsigned slot = 0; slot < slots; ++slot) {
                auto b = SoftBitEqualiser::FromBits((slot == 0 ? damaged : clean)[burst].data(), kConfidence, 20);
                b.saicSoft = SoftBitEqualiser::FromBits(clean[burst].data(), kConfidence, 20).soft;
                SoftBitEqualiser::Push(b);
            }
        }
        RunFrames(4, [&](int n) {
            if (n == 0) {
                hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
                hwp_sysCtrl->pllCtrl = row.fitted ? (hwp_sysCtrl->pllCtrl | 1u) : (hwp_sysCtrl->pllCtrl & ~1u);
                hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
                for (UINT8 b = 0; b < slots; ++b) { ConfigureBuffer(b, PAL_PDCH_CHN, MBOX_DSP_USF_READY); }
            }
            AskBurst(static_cast<UINT8>(n), row.bitmap);
        });
        const auto& r = g_mailbox.spc2pal.statWin.rx.nBlock[0];
        EXPECT_EQ(r.bfi, row.fromCopy ? 0 : 1);
        EXPECT_EQ(g_mailbox.spc2pal.decodeFlag, row.fromCopy ? 1u : 0u);
        if (row.fromCopy) {
            EXPECT_EQ(r.cs, GSM_CS2);
            EXPECT_EQ(g_mailbox.spc2pal.statWin.rx.decodedUsf[0], 3);
            EXPECT_EQ(BlockOctets(0, 34), octets);
        }
        for (UINT8 slot = 1; slot < slots; ++slot) { EXPECT_EQ(g_mailbox.spc2pal.statWin.rx.nBlock[slot].bfi, 0); }
        EXPECT_TRUE(chip.Faults().empty());
    }
}

// ---- Traffic channels.

struct SpeechCase {
    const char* what;
    sim::test::TchDownlink::Codec codec;
    UINT8 mode;      // TCH mode byte
    UINT8 amrMode;
};

void PrintTo(const SpeechCase& c, std::ostream* os) { *os << c.what; }

class PalSpeechTest : public PalSoftBlockTest, public ::testing::WithParamInterface<SpeechCase> {};

TEST_P(PalSpeechTest, FramesReachTheSpeechRecordAndAFacchStealsItsBlock)
{
    const SpeechCase& c = GetParam();
    sim::test::TchDownlink dl(c.codec, c.amrMode);
    const bool half = dl.StepBursts() == 2;
    // Steps: speech frames, one FACCH, speech again (a half-rate FACCH spans three steps).
    constexpr int kSteps = 12;
    constexpr int kFacchStep = 4;
    std::vector<std::vector<std::uint8_t>> frames(kSteps);
    const sim::test::L2Block facch {0x01, 0x03, 0x01, 0x05, 0x08, 0x02, 0x00, 0xF1, 0x10, 0x2B, 0x2B, 0x2B,
                                    0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};
    for (int s = 0; s < kSteps; ++s) {
        frames[s] = dl.RandomSpeech(static_cast<std::uint32_t>(s + 1));
        if (s == kFacchStep) {
            dl.Facch(facch);
        } else if (half && s == kFacchStep + 1) {
            dl.Skip();   // the FACCH/H steals two speech frames
        } else {
            dl.Speech(frames[s]);
        }
        for (unsigned b = 0; b < dl.StepBursts(); ++b) { Push(dl.Burst(b)); }
    }
    pal_AMRCfg_t amr {};
    amr.nbActiveCodecSet = 1;
    amr.activeCodecSet[0] = c.amrMode;
    amr.startModeIdx = 0;
    const int frameCount = kSteps * static_cast<int>(dl.StepBursts());
    // A block completes with the last burst of its step; its frame is read two frames later.
    std::vector<std::vector<UINT16>> seen(kSteps);
    std::vector<UINT16> bfis(kSteps, 0xEE), cs(kSteps, 0xEE);
    std::vector<std::vector<std::uint8_t>> facchs(kSteps);
    const unsigned perStep = dl.StepBursts();
    RunFrames(frameCount + 2, [&](int n) {
        if (n == 0) {
            ConfigureBuffer(0, half ? PAL_TCHH_CHN : PAL_TCHF_CHN, 0);
            pal_StartTch(c.mode, 0, &amr);
        }
        const int done = n - 2;
        if (done >= 0 && static_cast<unsigned>(done) % perStep == perStep - 1) {
            const int step = done / static_cast<int>(perStep);
            seen[step] = DecodedWords();
            bfis[step] = g_mailbox.spc2pal.speechDecIn.bfi;
            cs[step] = g_mailbox.spc2pal.statWin.rx.nBlock[0].cs;
            facchs[step] = BlockOctets(0, 23);
        }
        if (n < frameCount) { AskBurst(static_cast<UINT8>(static_cast<unsigned>(n) % perStep), 0x1); }
    });
    // The speech frame sent in step s completes with step s + 1; the FACCH with the step after
    // its last (full rate: the next; half rate: two later). A stolen or bad frame holds the
    // downlink DTX state: the two frames after it are handed over as bad.
    const int facchDone = kFacchStep + (half ? 2 : 1);
    for (int s = 1; s < kSteps; ++s) {
        SCOPED_TRACE(s);
        const int sent = s - 1;
        if (s == facchDone) {
            EXPECT_EQ(cs[s], 1);
            EXPECT_EQ(facchs[s], std::vector<std::uint8_t>(facch.begin(), facch.end()));
            EXPECT_EQ(bfis[s], 1);   // no speech frame handed over
            EXPECT_EQ(seen[s], std::vector<UINT16>(18, 0));
            continue;
        }
        if (sent >= kFacchStep && s < facchDone) { continue; }   // the half-rate frames the FACCH took
        EXPECT_EQ(cs[s], 0);
        EXPECT_TRUE(facchs[s].empty());
        EXPECT_EQ(seen[s], Words16(frames[sent]));
        // The first block completed held nothing yet: it too holds the two after it.
        const bool held = s <= 2 || (s > facchDone && s <= facchDone + 2);
        EXPECT_EQ(bfis[s], held ? 1 : 0);
    }
    EXPECT_EQ(g_mailbox.spc2pal.speechDecIn.codecMode, spc_SppToMboxSpeechMode(g_spcCtxStruct.RxCodecMode));
    EXPECT_TRUE(chip.Faults().empty());
}

// Full-rate speech frames whose plain equalisation loses every other burst while the canceller's
// copy keeps them, each burst measured as `m` says; the frames sent.
std::vector<std::vector<std::uint8_t>> PushDamagedSpeech(int steps, const SPP_N_BURST_RESULT_T& m)
{
    sim::test::TchDownlink dl(sim::test::TchDownlink::Codec::FR, 0);
    std::vector<std::vector<std::uint8_t>> frames(steps);
    for (int st = 0; st < steps; ++st) {
        frames[st] = dl.RandomSpeech(static_cast<std::uint32_t>(st + 40));
        dl.Speech(frames[st]);
        for (unsigned b = 0; b < dl.StepBursts(); ++b) {
            const sim::test::CodedBurst clean = dl.Burst(b);
            sim::test::CodedBurst damaged = clean;
            for (unsigned i = 0; i < 116; ++i) {
                if ((b & 1u) != 0 && i != 57 && i != 58) { damaged[i] ^= 1u; }
            }
            auto burst = SoftBitEqualiser::FromBits(damaged.data(), kConfidence, m.Snr);
            burst.result = m;
            burst.saicSoft = SoftBitEqualiser::FromBits(clean.data(), kConfidence, m.Snr).soft;
            SoftBitEqualiser::Push(burst);
        }
    }
    return frames;
}

void FitCanceller(bool fitted)
{
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->pllCtrl = fitted ? (hwp_sysCtrl->pllCtrl | 1u) : (hwp_sysCtrl->pllCtrl & ~1u);
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

// On a chip with the canceller the frames are taken from its copy and the buffer's bit of
// decodeFlag says so; without it they are bad and the flag is 0.
TEST_F(PalSoftBlockTest, SpeechFramesAreTakenFromTheCancellersCopyWhenItDecodesBetter)
{
    for (bool fitted : {true, false}) {
        SCOPED_TRACE(fitted ? "canceller" : "no canceller");
        SoftBitEqualiser::Clear();
        constexpr int kSteps = 6;
        SPP_N_BURST_RESULT_T m{};
        m.Snr = 20;
        m.TOf = 16;
        m.Pwr = 60;
        const auto frames = PushDamagedSpeech(kSteps, m);
        std::vector<std::vector<UINT16>> seen(kSteps);
        std::vector<UINT16> bfis(kSteps, 0xEE);
        std::vector<UINT32> flags(kSteps, 0xEE);
        RunFrames(kSteps * 4 + 2, [&](int n) {
            if (n == 0) {
                FitCanceller(fitted);
                ConfigureBuffer(0, PAL_TCHF_CHN, 0);
                pal_StartTch(0x04, 0, nullptr);
            }
            const int done = n - 2;
            if (done >= 0 && done % 4 == 3) {
                seen[done / 4] = DecodedWords();
                bfis[done / 4] = g_mailbox.spc2pal.speechDecIn.bfi;
                flags[done / 4] = g_mailbox.spc2pal.decodeFlag;
            }
            if (n < kSteps * 4) { AskBurst(static_cast<UINT8>(n % 4), 0x1); }
        });
        // Steps 1 and 2 complete frames the downlink DTX hold still hands over as bad.
        for (int st = 3; st < kSteps; ++st) {
            SCOPED_TRACE(st);
            EXPECT_EQ(bfis[st], fitted ? 0 : 1);
            EXPECT_EQ(flags[st], fitted ? 1u : 0u);
            if (fitted) { EXPECT_EQ(seen[st], Words16(frames[st - 1])); }
        }
        EXPECT_TRUE(chip.Faults().empty());
    }
}

// Once a traffic frame came good from the canceller's copy, a weak burst (SNR below 2) is
// reported with SNR 1 and its offsets held near nominal (frequency within 15 Hz, timing within
// 2 quarter symbols): the plain equaliser's measurements of such a burst are noise. Stronger
// bursts, and every burst without the canceller, are reported as measured.
TEST_F(PalSoftBlockTest, WeakTrafficBurstsAreReportedConditionedAfterTheCancellersGoodFrame)
{
    struct Case {
        const char* what;
        bool fitted;
        INT16 snr, fof, tof;     // measured (timing from the capture's start)
        UINT8 snrOut;
        INT16 fofOut, tofOut;    // reported (timing from the burst's nominal start)
    } const cases[] = {
        {"weak, canceller", true, -3, 200, 30, 1, 15, 2},
        {"weak, early and low, canceller", true, 1, -90, 3, 1, -15, -2},
        {"strong, canceller", true, 2, 200, 30, 2, 200, 14},
        {"weak, no canceller", false, -3, 200, 30, 0, 200, 14},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SoftBitEqualiser::Clear();
        constexpr int kSteps = 4;
        SPP_N_BURST_RESULT_T m{};
        m.Snr = k.snr;
        m.FOf = k.fof;
        m.TOf = k.tof;
        m.Pwr = 60;
        (void)PushDamagedSpeech(kSteps, m);
        using Report = decltype(g_mailbox.spc2pal.win[0].rx.burstRes);
        RunFrames(kSteps * 4 + 2, [&](int n) {
            if (n == 0) {
                FitCanceller(k.fitted);
                ConfigureBuffer(0, PAL_TCHF_CHN, 0);
                pal_StartTch(0x04, 0, nullptr);
            }
            if (n < kSteps * 4) { AskBurst(static_cast<UINT8>(n % 4), 0x1); }
        });
        // The reports of the last step's bursts, after the frames the copy decoded.
        for (const auto& w : g_mailbox.spc2pal.win) {
            const Report& r = w.rx.burstRes;
            EXPECT_EQ(r.snr, k.snrOut);
            EXPECT_EQ(r.fof, k.fofOut);
            EXPECT_EQ(r.tof, k.tofOut);
        }
        EXPECT_TRUE(chip.Faults().empty());
    }
}

// The bursts of TCH/F9.6 blocks (a new one every 4 bursts over the data interleaver's 24
// positions), made by the BCPU's own encoder, checked against TS 45.003's equations; in
// libosmocoding's burst layout.
std::vector<sim::test::CodedBurst> DataBursts(const std::vector<std::array<UINT32, 8>>& blocks, UINT8 mode)
{
    constexpr unsigned kDepth = 24;
    std::vector<UINT32> tx(kDepth * 4, 0);
    std::vector<sim::test::CodedBurst> bursts(4 * blocks.size());
    for (unsigned burst = 0; burst < bursts.size(); ++burst) {
        const unsigned pos = burst % kDepth;
        if (burst % 4 == 0) {
            EXPECT_TRUE(spp_EncodeBlock(blocks[burst / 4].data(), mode, 0, 0, 0, SPP_ITLV_DATA, static_cast<UINT8>(pos),
                                        tx.data()));
        }
        bursts[burst].fill(0);
        for (unsigned i = 0; i < 114; ++i) {
            bursts[burst][i < 57 ? i : i + 2] = static_cast<std::uint8_t>((tx[pos * 4 + i / 32] >> (i % 32)) & 1u);
        }
    }
    return bursts;
}

// TCH/F9.6: blocks of 240 user bits, each spread over 22 bursts, a new one every 4 bursts (the
// BCPU's own encoder, checked against TS 45.003's equations, makes the bursts): each block
// reaches the mailbox once its last burst is in, with the bits sent.
TEST_F(PalSoftBlockTest, CircuitDataBlocksReachTheMailboxAfterTheirTwentySecondBurst)
{
    constexpr UINT8 kMode = 0x88;
    constexpr unsigned kBlocks = 8, kSpan = 22;
    std::mt19937 rng(9);
    std::vector<std::array<UINT32, 8>> data(kBlocks);
    for (auto& d : data) {
        for (UINT32& w : d) { w = rng(); }
        d[7] &= 0xFFFFu;   // 240 user bits
    }
    for (const auto& bits : DataBursts(data, kMode)) { Push(bits); }
    std::vector<std::vector<UINT32>> got(kBlocks);
    RunFrames(4 * kBlocks + 2, [&](int n) {
        if (n == 0) {
            ConfigureBuffer(0, PAL_TCHF_CHN, 0);
            pal_StartTch(kMode, 0, nullptr);
        }
        const int done = n - 2;
        // Block b is complete with burst 4b + 21, the second of a step.
        if (done >= static_cast<int>(kSpan) - 1 && (done + 1 - static_cast<int>(kSpan)) % 4 == 0) {
            const unsigned block = (static_cast<unsigned>(done) + 1 - kSpan) / 4;
            const auto& r = g_mailbox.spc2pal.statWin.rx.nBlock[0];
            EXPECT_EQ(r.bfi, 0);
            EXPECT_EQ(r.sid, 1);   // a circuit-data buffer
            EXPECT_EQ(r.data[0], nullptr);   // the user's bits are the second part
            if (r.data[1] != nullptr && block < kBlocks) {
                const UINT32* w = reinterpret_cast<const UINT32*>(r.data[1]);
                got[block].assign(w, w + 8);
            }
        }
        if (n < static_cast<int>(4 * kBlocks)) { AskBurst(static_cast<UINT8>(n % 4), 0x1); }
    });
    // Blocks 0-2 of the 8 are complete within the 32 bursts.
    for (unsigned b = 0; b < kBlocks; ++b) {
        SCOPED_TRACE(b);
        if (4 * b + kSpan > 4 * kBlocks) {   // not complete yet
            EXPECT_TRUE(got[b].empty());
            continue;
        }
        ASSERT_EQ(got[b].size(), 8u);
        EXPECT_EQ(std::vector<UINT32>(got[b].begin(), got[b].end()), std::vector<UINT32>(data[b].begin(), data[b].end()));
    }
    EXPECT_TRUE(chip.Faults().empty());
}

// A FACCH that libosmocoding's full-rate encoder puts over 8 bursts of a TCH/F9.6 stream
// (stealing half their bits and setting their flags) reaches the mailbox as a control block with
// the stealing verdict as its coding scheme, after its eighth burst; a data block that does not
// share its bursts still decodes whole.
TEST_F(PalSoftBlockTest, AFacchOnADataChannelIsGatheredOutOfTheDataBursts)
{
    constexpr UINT8 kMode = 0x88;
    constexpr unsigned kBlocks = 9, kFacchFirst = 4, kSpan = 22;
    std::mt19937 rng(10);
    std::vector<std::array<UINT32, 8>> data(kBlocks);
    for (auto& d : data) {
        for (UINT32& w : d) { w = rng(); }
        d[7] &= 0xFFFFu;
    }
    std::vector<std::uint8_t> facch(23);
    for (auto& o : facch) { o = static_cast<std::uint8_t>(rng()); }
    std::vector<sim::test::CodedBurst> bursts = DataBursts(data, kMode);
    // The FACCH alone through the speech channel's interleaving: its 8 bursts carry its bits (even
    // ones in the first 4, odd ones in the last 4) and its stealing flags, zeros elsewhere.
    sim::test::TchDownlink dl(sim::test::TchDownlink::Codec::FR, 0);
    dl.Facch(std::span<const std::uint8_t, 23>(facch.data(), 23));
    for (unsigned b = 0; b < 8; ++b) {
        if (b == 4) { dl.Skip(); }
        const sim::test::CodedBurst& f = dl.Burst(b % 4);
        sim::test::CodedBurst& burst = bursts[kFacchFirst + b];
        for (unsigned j = b / 4; j < 114; j += 2) {
            const unsigned at = j < 57 ? j : j + 2;
            burst[at] = f[at];
        }
        burst[b < 4 ? 58 : 57] = f[b < 4 ? 58 : 57];
    }
    for (const auto& bits : bursts) { Push(bits); }
    std::vector<std::uint8_t> gotFacch;
    UINT8 facchCs = 0;
    std::vector<UINT32> block3;
    RunFrames(4 * kBlocks + 2, [&](int n) {
        if (n == 0) {
            ConfigureBuffer(0, PAL_TCHF_CHN, 0);
            pal_StartTch(kMode, 0, nullptr);
        }
        const int done = n - 2;
        const auto& r = g_mailbox.spc2pal.statWin.rx.nBlock[0];
        if (done == static_cast<int>(kFacchFirst + 7) && r.data[0] != nullptr) {
            gotFacch.assign(r.data[0], r.data[0] + 23);
            facchCs = r.cs;
            EXPECT_EQ(r.bfi, 0);
        }
        if (done == static_cast<int>(4 * 3 + kSpan - 1) && r.data[1] != nullptr) {
            const UINT32* w = reinterpret_cast<const UINT32*>(r.data[1]);
            block3.assign(w, w + 8);
        }
        if (n < static_cast<int>(4 * kBlocks)) { AskBurst(static_cast<UINT8>(n % 4), 0x1); }
    });
    EXPECT_EQ(gotFacch, facch);
    EXPECT_EQ(facchCs, 1);
    EXPECT_EQ(block3, std::vector<UINT32>(data[3].begin(), data[3].end()));
    EXPECT_TRUE(chip.Faults().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, PalSpeechTest,
    ::testing::Values(SpeechCase {"TCH/FS", sim::test::TchDownlink::Codec::FR, 0x04, 0},
                      SpeechCase {"TCH/EFS", sim::test::TchDownlink::Codec::EFR, 0x14, 0},
                      SpeechCase {"TCH/AFS 12.2", sim::test::TchDownlink::Codec::AFS, 0x24, 7},
                      SpeechCase {"TCH/AFS 5.9", sim::test::TchDownlink::Codec::AFS, 0x24, 2},
                      SpeechCase {"TCH/AHS 7.95", sim::test::TchDownlink::Codec::AHS, 0x25, 5},
                      SpeechCase {"TCH/HS", sim::test::TchDownlink::Codec::HR, 0x05, 0}),
    [](const ::testing::TestParamInfo<SpeechCase>& i) {
        std::string name = i.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) { ch = '_'; }
        }
        return name;
    });

}  // namespace
