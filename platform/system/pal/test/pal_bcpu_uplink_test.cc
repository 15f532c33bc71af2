// The uplink end to end: blocks and access bursts asked through the layer's encoding requests
// and transmit windows, frame by frame as layer 1 asks them, sent by the BCPU program through
// the modulator model to a scripted cell's receiver, which places each burst on its uplink
// timing and decodes it with libosmocoding.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

extern "C" {
#include <osmocom/codec/codec.h>
}

#include "pal_context.h"
#include "pal_frame_fixture.h"
#include "pal_layer_setup.h"
#include "pal_mailbox.h"
#include "pal_mailbox_internal.h"
#include "scripted_cell.h"
#include "scripted_cell_uplink.h"
#include "sim/models/modulator_model.h"
#include "sim/models/tcu_model.h"
#include "spc_mailbox.h"
#include "spp_coding.h"

// The kernel's heap, which the result getters' block copies use, and its idle hook, which the
// transceiver driver registers with.
extern "C" void* _sxr_HMalloc(u32 size, u8) { return std::calloc(1, size); }
extern "C" BOOL sxs_RegisterDebugIdleHookFunc(void (*)(void)) { return TRUE; }

namespace {

using sim::test::CellUplink;

// From a transmit window's date to its first burst's first bit: the frame's set-up time (450
// quarter bits), the transmit timing's offset against the receive timing (-53), the modulator
// start's calibrated advance (-10) and the modulator's preamble (4 symbols).
constexpr INT32 kTxLead = 450 - 53 - 10 + 4 * 4;
constexpr UINT32 kCellFn = 1000;
constexpr UINT8 kTsc = 5;
constexpr UINT8 kCtrlBuffer = 4;

std::vector<UINT8> RandomBlock(std::mt19937& rng, unsigned n)
{
    std::vector<UINT8> b(n);
    for (UINT8& x : b) { x = static_cast<UINT8>(rng()); }
    return b;
}

class PalUplinkTest : public PalCycleTest {
protected:
    PalUplinkTest()
    {
        UseDefaultCalibration();
        const sim::RunResult r = Run([] {
            OpenRadioDrivers();
            palHwInit();
            palStartBcpu();
        });
        EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    }

    // In frame interrupt 0: the cell's downlink frame fn starts when the frame being prepared
    // does, and the cell hears the module's bursts.
    void PlaceCell(std::uint32_t fn = kCellFn)
    {
        sim::test::CellConfig config;
        config.arfcn = 20;
        config.tsc = kTsc;
        config.link.epoch = chip.Now() - sim::QuarterBits(chip.Model<sim::TcuModel>().Count()) + sim::kFrame;
        config.link.fnAtEpoch = fn;
        cell.emplace(config);
        uplink.emplace(*cell);
        chip.Model<sim::ModulatorModel>().SetSink(&*uplink);
        // The counters of the frame being prepared, as layer 1 sets them once synchronised (the
        // BCPU's ciphering runs on them).
        const SPC_MBOX_GSM_COUNTERS_T counters {static_cast<UINT16>(fn / (26 * 51) % 2048), static_cast<UINT8>(fn % 26),
                                                static_cast<UINT8>(fn % 51)};
        g_palCtx.NextCounter = counters;
        g_mailbox.pal2spc.counters[g_palCtx.FrameValid] = counters;
        pal_StopCiphering();   // as an initialisation leaves it
    }

    // A transmit window whose first burst falls on the start of uplink timeslot tn.
    static pal_TxWin_t Window(unsigned tn, UINT8 burst, UINT8 bitmap, std::array<UINT8, 4> route, UINT8 pcl = 10)
    {
        pal_TxWin_t w = TxWin(0, static_cast<INT16>(625 * (3 + tn) - kTxLead), bitmap);
        for (unsigned i = 0; i < 4; ++i) {
            w.RouteMap[i] = route[i];
            w.TxPower[i] = pcl;
        }
        w.BstIdx = burst;
        w.Tsc = kTsc;
        return w;
    }

    void SendsCipheredBlock(UINT8 algo);

    static std::vector<std::uint32_t> Frames(std::uint32_t first, unsigned n)
    {
        std::vector<std::uint32_t> fns;
        for (unsigned i = 0; i < n; ++i) { fns.push_back(first + i); }
        return fns;
    }

    std::optional<sim::test::ScriptedCell> cell;
    std::optional<CellUplink> uplink;
};


// A full-rate speech frame (260 bits, codec order) as the VoC leaves it in the mailbox, first
// bit in bit 0.
struct SpeechFrame {
    std::array<UINT16, 18> words {};
    std::vector<std::uint8_t> Bits(unsigned n = 260) const
    {
        std::vector<std::uint8_t> bits(n);
        for (unsigned i = 0; i < n; ++i) { bits[i] = static_cast<std::uint8_t>((words[i / 16] >> (i % 16)) & 1u); }
        return bits;
    }
};

SpeechFrame RandomSpeech(std::mt19937& rng)
{
    SpeechFrame f;
    for (UINT16& w : f.words) { w = static_cast<UINT16>(rng()); }
    f.words[16] &= 0x000F;   // 260 bits
    f.words[17] = 0;
    return f;
}

void PutSpeech(const SpeechFrame& f, UINT16 sp = 1)
{
    SPC_MBOX_SPEECH_ENC_OUT_T& out = g_mailbox.pal2spc.speechEncOut;
    out.sp = sp;
    for (unsigned i = 0; i < 18; ++i) { out.encOutBuf[i] = f.words[i]; }
}

// A half-rate frame: 112 bits.
SpeechFrame RandomHalfRateSpeech(std::mt19937& rng)
{
    SpeechFrame f;
    for (unsigned i = 0; i < 7; ++i) { f.words[i] = static_cast<UINT16>(rng()); }
    return f;
}

// A decoded frame after its header octet, MSB first.
std::vector<std::uint8_t> MsbBits(const std::vector<std::uint8_t>& bytes, unsigned skip, unsigned n)
{
    std::vector<std::uint8_t> bits(n);
    for (unsigned i = 0; i < n; ++i) { bits[i] = static_cast<std::uint8_t>((bytes[(i + skip) / 8] >> (7 - (i + skip) % 8)) & 1u); }
    return bits;
}

// A decoded full-rate frame (RTP: the 0xD signature nibble, then the 260 bits MSB first).
std::vector<std::uint8_t> RtpBits(const std::vector<std::uint8_t>& rtp) { return MsbBits(rtp, 4, 260); }

TEST_F(PalUplinkTest, AControlBlockReachesTheCellInItsSlotOverFourFrames)
{
    std::mt19937 rng(1);
    std::vector<UINT8> block = RandomBlock(rng, 23);
    RunFrames(4, [&](int n) {
        if (n == 0) {
            PlaceCell();
            pal_NBlockDesc_t enc {kCtrlBuffer, kTsc, GSM_CS1, MBOX_CCH_CHN, block.data()};
            pal_NblockEncoding(&enc);
        }
        pal_TxWin_t w = Window(2, static_cast<UINT8>(n), 1, {kCtrlBuffer, 0, 0, 0});
        pal_SetTxWin(&w);
    });
    ASSERT_TRUE(uplink);
    const auto& bursts = uplink->Bursts();
    ASSERT_EQ(bursts.size(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bursts[i].fn, kCellFn + i);
        EXPECT_EQ(bursts[i].tn, 2u);
        EXPECT_NEAR(bursts[i].offsetSymbols, 0, 0.5);
        EXPECT_TRUE(CellUplink::TrainingIs(bursts[i].burst, kTsc));
    }
    const auto fns = Frames(kCellFn, 4);
    const CellUplink::Decoded d = uplink->DecodeXcch(fns, 2);
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.data, block);
    EXPECT_TRUE(chip.Faults().empty());
    EXPECT_TRUE(chip.Model<sim::ModulatorModel>().Faults().empty());
}

TEST_F(PalUplinkTest, AccessBurstsOf8And11BitsDecodeWithTheCellsBsicAtThePowerOfTheirLevel)
{
    // pal_ABurstEncoding hands an 11-bit value over as its 8 high bits then its 3 low bits.
    struct Case { const char* what; UINT16 ra; UINT8 size; UINT8 pcl; std::int32_t centiDbm; };
    const Case cases[] = {
        {"8 bits at level 6 (31 dBm)", 0x5A, 8, 6, 3100},
        {"11 bits all ones at level 10 (23 dBm)", 0x7FF, 11, 10, 2300},
        {"11 bits, only the highest at level 15 (13 dBm)", 0x400, 11, 15, 1300},
        {"8 bits zero at level 19 (5 dBm)", 0x00, 8, 19, 500},
    };
    constexpr unsigned kTn = 0;
    const int frames = static_cast<int>(std::size(cases));
    RunFrames(frames, [&](int n) {
        if (n == 0) { PlaceCell(); }
        const Case& c = cases[n];
        pal_ABurstDesc_t enc {c.ra, 2, cell->Config().bsic, c.size};
        pal_ABurstEncoding(&enc);
        pal_TxWin_t w = Window(kTn, 0, 1, {2, 0, 0, 0}, c.pcl);
        pal_SetTxWin(&w);
    });
    ASSERT_TRUE(uplink);
    ASSERT_EQ(uplink->Bursts().size(), std::size(cases));
    for (int n = 0; n < frames; ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.what);
        const CellUplink::Received& r = uplink->Bursts()[n];
        EXPECT_EQ(r.fn, kCellFn + n);
        EXPECT_EQ(r.tn, kTn);
        EXPECT_NEAR(r.offsetSymbols, 0, 0.5);
        EXPECT_TRUE(CellUplink::AccessFraming(r.burst));
        const CellUplink::Decoded d = uplink->DecodeAccess(r, c.size == 11);
        ASSERT_EQ(d.rc, 0);
        EXPECT_EQ(d.errors, 0);
        EXPECT_EQ(d.data[0] | (c.size == 11 ? d.data[1] << 8 : 0), c.ra);
        // The driver corrects the ramp for the chip's temperature, which the model's PA does not
        // reproduce: the level is right within that, the steps between levels exactly.
        EXPECT_NEAR(r.burst.powerCentiDbm, c.centiDbm, 150);
        if (n > 0) {
            EXPECT_NEAR(uplink->Bursts()[n - 1].burst.powerCentiDbm - r.burst.powerCentiDbm, cases[n - 1].centiDbm - c.centiDbm, 30);
        }
    }
    EXPECT_TRUE(chip.Model<sim::ModulatorModel>().Faults().empty());
}

TEST_F(PalUplinkTest, PacketBlocksOfTheFourCodingSchemesGoOutInFourSlotsWithTheirStealingFlags)
{
    std::mt19937 rng(2);
    constexpr unsigned kSizes[4] = {23, 34, 40, 54};
    constexpr UINT8 kLastOctetBits[4] = {0xFF, 0x7F, 0x07, 0x7F};
    std::vector<std::vector<UINT8>> blocks;
    for (unsigned cs = 0; cs < 4; ++cs) { blocks.push_back(RandomBlock(rng, kSizes[cs])); }
    RunFrames(4, [&](int n) {
        if (n == 0) {
            PlaceCell();
            for (UINT8 cs = 0; cs < 4; ++cs) {
                pal_NBlockDesc_t enc {cs, kTsc, cs, MBOX_PDCH_CHN, blocks[cs].data()};
                pal_NblockEncoding(&enc);
            }
        }
        pal_TxWin_t w = Window(0, static_cast<UINT8>(n), 0xF, {0, 1, 2, 3});
        pal_SetTxWin(&w);
    });
    ASSERT_TRUE(uplink);
    ASSERT_EQ(uplink->Bursts().size(), 16u);
    const auto fns = Frames(kCellFn, 4);
    for (unsigned tn = 0; tn < 4; ++tn) {
        SCOPED_TRACE(tn);
        for (std::uint32_t fn : fns) {
            const CellUplink::Received* r = uplink->At(fn, tn);
            ASSERT_NE(r, nullptr) << fn;
            EXPECT_NEAR(r->offsetSymbols, 0, 0.5);
            EXPECT_EQ(r->burst.position, tn);
        }
        const CellUplink::Decoded d = uplink->DecodePdtch(fns, tn);
        ASSERT_EQ(d.rc, static_cast<int>(kSizes[tn]));
        // The last octet's spare bits are not sent (CS-2 271 bits, CS-3 315, CS-4 431).
        std::vector<UINT8> sent = blocks[tn];
        sent.back() &= kLastOctetBits[tn];
        EXPECT_EQ(d.data, sent);
    }
    // CS-4's flags over its four bursts: 0,0,0,1,0,1,1,0 (the flag after the first half first).
    std::vector<int> flags;
    for (std::uint32_t fn : fns) {
        flags.push_back(uplink->At(fn, 3)->burst.bits[60]);
        flags.push_back(uplink->At(fn, 3)->burst.bits[87]);
    }
    EXPECT_EQ(flags, (std::vector<int> {0, 0, 0, 1, 0, 1, 1, 0}));
}

// Full-rate speech on timeslot kTchTn; blocks of 4 bursts, one a frame.
class PalUplinkTchTest : public PalUplinkTest {
protected:
    static constexpr unsigned kTchTn = 2;
    static constexpr UINT8 kTchBuffer = 1;
    static constexpr UINT8 kFrSpeech = 0x04;   // TCH mode byte: full rate, speech, FR codec

    // Runs `blocks` blocks; before each, block(k) sets what it carries.
    void RunBlocks(int blocks, std::uint32_t firstFn, const std::function<void(int)>& block, UINT8 mode = kFrSpeech)
    {
        RunFrames(4 * blocks, [&](int n) {
            if (n == 0) {
                PlaceCell(firstFn);
                pal_StartTch(mode, kTchTn, nullptr);
            }
            if (n % 4 == 0) { block(n / 4); }
            pal_TxWin_t w = Window(kTchTn, static_cast<UINT8>(n % 4), 1, {kTchBuffer, 0, 0, 0});
            pal_SetTxWin(&w);
        });
    }
    void Facch(std::vector<UINT8>& l2)
    {
        pal_NBlockDesc_t enc {kTchBuffer, kTsc, GSM_CS1, MBOX_FACCH_CHN, l2.data()};
        pal_NblockEncoding(&enc);
    }
    // The block whose even bits went out in block step k (bursts of steps k and k + 1).
    CellUplink::Decoded Block(std::uint32_t firstFn, int k, bool efr = false) const
    {
        return uplink->DecodeTchFr(Frames(firstFn + 4 * k, 8), kTchTn, efr);
    }
    // The TCH/F9.6 block whose 22 bursts start at firstFn, decoded with the BCPU's data decoder
    // (checked against TS 45.003's equations): its 30 octets and bit errors.
    struct DataBlock {
        std::vector<UINT8> octets;
        int bitErrors = -1;
    };
    DataBlock DecodeDataBlock(std::uint32_t firstFn, UINT8 mode) const
    {
        const std::vector<std::int8_t> soft = uplink->SoftBursts(Frames(firstFn, 22), kTchTn);
        if (soft.size() != 22u * 116) { return {}; }
        std::vector<UINT8> rx(24 * 128, 0);
        auto ours = [](std::int8_t v) { return static_cast<UINT8>(v < 0 ? 0x80 | std::min(-v, 127) : std::min<int>(v, 127)); };
        for (unsigned b = 0; b < 22; ++b) {
            for (unsigned i = 0; i < 57; ++i) {
                rx[b * 128 + i] = ours(soft[b * 116 + i]);
                rx[b * 128 + 57 + i] = ours(soft[b * 116 + 59 + i]);
            }
        }
        UINT8 block[456];
        spp_DeinterleaveBlock(rx.data(), SPP_ITLV_DATA, 0, block);
        UINT32 out[14] = {};
        UINT32 work[SPP_DECODE_WORK_WORDS];
        SPP_N_BLOCK_RESULT_T r;
        spp_DecodeBlock(block, mode, 0, 0, out, 0, work, &r);
        const auto* octets = reinterpret_cast<const UINT8*>(out);
        return {std::vector<UINT8>(octets, octets + 30), r.BitError};
    }
};

TEST_F(PalUplinkTchTest, SpeechFramesDecodeAndAFacchBlockStealsTheBlockItReplaces)
{
    std::mt19937 rng(3);
    std::vector<UINT8> first = RandomBlock(rng, 23), stolen = RandomBlock(rng, 23);
    const SpeechFrame a = RandomSpeech(rng), replaced = RandomSpeech(rng), c = RandomSpeech(rng);
    RunBlocks(5, kCellFn, [&](int k) {
        switch (k) {
        case 0: Facch(first); break;            // the channel's first block is signalling
        case 1: PutSpeech(a); break;
        case 2: PutSpeech(replaced); Facch(stolen); break;
        default: PutSpeech(c); break;
        }
    });
    ASSERT_TRUE(uplink);
    EXPECT_EQ(uplink->Bursts().size(), 20u);
    const CellUplink::Decoded b0 = Block(kCellFn, 0);
    ASSERT_EQ(b0.rc, 23);
    EXPECT_EQ(b0.data, first);
    const CellUplink::Decoded b1 = Block(kCellFn, 1);
    ASSERT_EQ(b1.rc, 33);
    EXPECT_EQ(b1.errors, 0);
    EXPECT_EQ(RtpBits(b1.data), a.Bits());
    const CellUplink::Decoded b2 = Block(kCellFn, 2);
    ASSERT_EQ(b2.rc, 23);
    EXPECT_EQ(b2.data, stolen);
    const CellUplink::Decoded b3 = Block(kCellFn, 3);
    ASSERT_EQ(b3.rc, 33);
    EXPECT_EQ(RtpBits(b3.data), c.Bits());
    for (const CellUplink::Received& r : uplink->Bursts()) {
        EXPECT_EQ(r.tn, kTchTn);
        EXPECT_TRUE(CellUplink::TrainingIs(r.burst, kTsc));
    }
}

// TCH/F9.6: a block of 30 octets every 4 bursts, each spread over 22 bursts among its
// neighbours'; the cell's receiver gathers a block's 22 bursts and decodes them with the BCPU's
// data decoder (checked against TS 45.003's equations). A step with no block sends idle ones.
TEST_F(PalUplinkTchTest, CircuitDataBlocksGoOutOverTwentyTwoBursts)
{
    constexpr UINT8 kData96 = 0x88;
    constexpr int kBlocks = 9;   // blocks 0-3 complete within the 36 bursts
    std::mt19937 rng(8);
    std::vector<std::vector<UINT8>> sent;
    for (int k = 0; k < kBlocks; ++k) { sent.push_back(RandomBlock(rng, 30)); }
    RunBlocks(kBlocks, kCellFn, [&](int k) {
        if (k == 2) { return; }   // nothing to send: idle
        pal_NBlockDesc_t enc {kTchBuffer, kTsc, 0, PAL_CDATA_CHN, sent[k].data()};
        pal_NblockEncoding(&enc);
    }, kData96);
    ASSERT_TRUE(uplink);
    EXPECT_EQ(uplink->Bursts().size(), 4u * kBlocks);
    int checked = 0;
    for (int k = 0; 4 * k + 22 <= 4 * kBlocks; ++k, ++checked) {
        SCOPED_TRACE(k);
        const DataBlock got = DecodeDataBlock(kCellFn + 4 * k, kData96);
        EXPECT_EQ(got.bitErrors, 0);
        EXPECT_EQ(got.octets, k == 2 ? std::vector<UINT8>(30, 0xFF) : sent[k]);
    }
    EXPECT_EQ(checked, 4);
}

// A FACCH on TCH/F9.6 steals the even bits of the 4 bursts of its step and the odd bits of the
// next 4, with their stealing flags, as on a speech channel: libosmocoding's full-rate decoder
// finds the FACCH in those 8 bursts; a data block that does not share them still decodes clean.
TEST_F(PalUplinkTchTest, AFacchOnADataChannelStealsEightBurstsOfItsBlocks)
{
    constexpr UINT8 kData96 = 0x88;
    constexpr int kBlocks = 9;
    std::mt19937 rng(12);
    std::vector<UINT8> facch = RandomBlock(rng, 23);
    std::vector<std::vector<UINT8>> sent;
    for (int k = 0; k < kBlocks; ++k) { sent.push_back(RandomBlock(rng, 30)); }
    RunBlocks(kBlocks, kCellFn, [&](int k) {
        pal_NBlockDesc_t enc {kTchBuffer, kTsc, 0, PAL_CDATA_CHN, sent[k].data()};
        if (k == 1) {
            Facch(facch);
            return;
        }
        pal_NblockEncoding(&enc);
    }, kData96);
    ASSERT_TRUE(uplink);
    const CellUplink::Decoded d = Block(kCellFn, 1);
    ASSERT_EQ(d.rc, 23);
    EXPECT_EQ(d.data, facch);
    EXPECT_EQ(d.errors, 0);
    // Block 3 starts with the burst after the FACCH's last.
    const DataBlock after = DecodeDataBlock(kCellFn + 12, kData96);
    EXPECT_EQ(after.bitErrors, 0);
    EXPECT_EQ(after.octets, sent[3]);
}

TEST_F(PalUplinkTchTest, EnhancedFullRateSpeechDecodes)
{
    constexpr UINT8 kEfrSpeech = 0x14;   // full rate, speech, EFR codec
    std::mt19937 rng(8);
    std::vector<UINT8> first = RandomBlock(rng, 23);
    SpeechFrame efr = RandomSpeech(rng);
    efr.words[15] &= 0x000F;   // 244 bits
    efr.words[16] = 0;
    RunBlocks(3, kCellFn, [&](int k) {
        if (k == 0) { Facch(first); }
        PutSpeech(efr);
    }, kEfrSpeech);
    ASSERT_TRUE(uplink);
    const CellUplink::Decoded d = Block(kCellFn, 1, true);
    ASSERT_EQ(d.rc, 31);   // RTP: the 0xC signature nibble and 244 bits
    EXPECT_EQ(MsbBits(d.data, 4, 244), efr.Bits(244));
}

TEST_F(PalUplinkTchTest, HalfRateSpeechFollowsAFacchThatTookTwoBlocks)
{
    constexpr UINT8 kHrSpeech = 0x05;   // half rate, sub-channel 0, speech
    std::mt19937 rng(7);
    std::vector<UINT8> facch = RandomBlock(rng, 23);
    const SpeechFrame a = RandomHalfRateSpeech(rng), b = RandomHalfRateSpeech(rng), stolen = RandomHalfRateSpeech(rng);
    // A block every 2 bursts: the FACCH/H over bursts 0-5, speech from burst 4.
    RunFrames(12, [&](int n) {
        if (n == 0) {
            PlaceCell();
            pal_StartTch(kHrSpeech, kTchTn, nullptr);
            Facch(facch);
        }
        if (n == 2) { PutSpeech(stolen); }
        if (n == 4) { PutSpeech(a); }
        if (n >= 6) { PutSpeech(b); }
        pal_TxWin_t w = Window(kTchTn, static_cast<UINT8>(n % 4), 1, {kTchBuffer, 0, 0, 0});
        pal_SetTxWin(&w);
    });
    ASSERT_TRUE(uplink);
    const CellUplink::Decoded f = uplink->DecodeTchHr(Frames(kCellFn, 6), kTchTn);
    ASSERT_EQ(f.rc, 23);
    EXPECT_EQ(f.data, facch);
    for (const auto& [first, frame] : {std::pair<std::uint32_t, const SpeechFrame*> {4, &a}, {6, &b}}) {
        SCOPED_TRACE(first);
        const CellUplink::Decoded d = uplink->DecodeTchHr(Frames(kCellFn + first, 6), kTchTn);
        ASSERT_EQ(d.rc, 15);   // the header octet and 14 octets
        EXPECT_EQ(MsbBits(d.data, 8, 112), frame->Bits(112));
    }
}

TEST_F(PalUplinkTchTest, LoopIOfTheTestLoopsSendsTheAlternatingPatternWhateverTheVocoderSays)
{
    std::mt19937 rng(4);
    std::vector<UINT8> first = RandomBlock(rng, 23);
    RunBlocks(3, kCellFn, [&](int k) {
        if (k == 0) {
            Facch(first);
            pal_SetTchLoop(PAL_CLOSE_I_LOOP);
        }
        PutSpeech(RandomSpeech(rng));
    });
    ASSERT_TRUE(uplink);
    const CellUplink::Decoded d = Block(kCellFn, 1);
    ASSERT_EQ(d.rc, 33);
    std::vector<std::uint8_t> pattern(260);
    for (unsigned i = 0; i < 260; ++i) { pattern[i] = (i % 2 == 0) ? 1 : 0; }   // 0x55555555 words, bit 0 first
    EXPECT_EQ(RtpBits(d.data), pattern);
}

TEST_F(PalUplinkTchTest, DtxRestsTheTransmitterOnSilenceButSendsTheSidBlock)
{
    // Frames 48-51 of the 104-frame multiframe carry silence; the block from frame 52 is the
    // one that carries the SID frame on a full-rate channel.
    constexpr std::uint32_t kFn = 104 * 20 + 48;
    std::mt19937 rng(5);
    std::vector<UINT8> first = RandomBlock(rng, 23);
    const SpeechFrame sid = RandomSpeech(rng);
    bool dtxUsedAfterSilence = false;
    RunBlocks(3, kFn - 4, [&](int k) {
        if (k == 0) { Facch(first); }
        if (k == 1) { pal_SetDtx(TRUE); }
        PutSpeech(sid, 0);
    });
    dtxUsedAfterSilence = g_mailbox.spc2pal.dtxUsed == 1;
    ASSERT_TRUE(uplink);
    for (std::uint32_t fn = kFn; fn < kFn + 4; ++fn) { EXPECT_EQ(uplink->At(fn, kTchTn), nullptr) << fn; }
    for (std::uint32_t fn = kFn + 4; fn < kFn + 8; ++fn) { EXPECT_NE(uplink->At(fn, kTchTn), nullptr) << fn; }
    EXPECT_TRUE(dtxUsedAfterSilence);
}

// AMR speech: the frame of the vocoder's mode, its in-band identifier the indication of that
// mode (frames starting at FN mod 26 = 0, 8, 17) or the codec mode request (the others).
class PalUplinkAmrTest : public PalUplinkTchTest {
protected:
    static constexpr std::uint32_t kT2Zero = 104 * 20;   // FN mod 26 = 0
    static constexpr std::array<std::uint8_t, 4> kSet {0, 2, 4, 5};   // 4.75, 5.9, 7.4, 7.95
    static constexpr UINT16 kVocModes[8] = {0x000F, 0x001F, 0x002F, 0x003F, 0x004F, 0x005F, 0x006F, 0x0077};

    static pal_AMRCfg_t Config()
    {
        pal_AMRCfg_t cfg {};
        cfg.startModeIdx = 255;   // no start mode: the second codec of the four
        cfg.nbActiveCodecSet = 4;
        for (unsigned i = 0; i < 4; ++i) { cfg.activeCodecSet[i] = kSet[i]; }
        return cfg;
    }
    static void PutAmr(const SpeechFrame& f, UINT8 mode)
    {
        PutSpeech(f);
        g_mailbox.pal2spc.speechEncOut.encMode = kVocModes[mode];
    }
    // The frame's bits in class order (TS 45.003 3.9.2.1), as libosmocoding hands them out.
    static std::vector<std::uint8_t> ClassOrder(const SpeechFrame& f, UINT8 mode)
    {
        static const uint16_t* const kOrder[8] = {gsm690_4_75_bitorder, gsm690_5_15_bitorder, gsm690_5_9_bitorder,
                                                  gsm690_6_7_bitorder,  gsm690_7_4_bitorder,  gsm690_7_95_bitorder,
                                                  gsm690_10_2_bitorder, gsm690_12_2_bitorder};
        const unsigned n = gsm690_bitlength[mode];
        const std::vector<std::uint8_t> codec = f.Bits(n);
        std::vector<std::uint8_t> cls(n);
        for (unsigned i = 0; i < n; ++i) { cls[i] = codec[kOrder[mode][i]]; }
        return cls;
    }
    void ExpectFrame(bool half, std::uint32_t firstFn, bool cmr, UINT8 ft, const SpeechFrame& f, UINT8 inband)
    {
        const UINT8 mode = kSet[ft];
        const CellUplink::AmrDecoded d = uplink->DecodeTchAmr(half, Frames(firstFn, half ? 6 : 8), kTchTn, kSet, cmr, ft);
        ASSERT_EQ(d.rc, static_cast<int>((gsm690_bitlength[mode] + 7) / 8));
        EXPECT_EQ(d.errors, 0);
        EXPECT_EQ(d.inband, inband);
        EXPECT_EQ(MsbBits(d.data, 0, gsm690_bitlength[mode]), ClassOrder(f, mode));
    }
};

TEST_F(PalUplinkAmrTest, FullRateFramesCarryTheCodecIndicationOrRequestByFrame)
{
    constexpr UINT8 kAfs = 0x24;   // full rate, speech, AMR
    std::mt19937 rng(11);
    std::vector<UINT8> first = RandomBlock(rng, 23);
    const SpeechFrame a = RandomSpeech(rng), b = RandomSpeech(rng), c = RandomSpeech(rng);
    pal_AMRCfg_t cfg = Config();
    // The channel's first block is signalling; the speech blocks start at FN mod 26 = 0, 4, 8.
    const std::uint32_t fn0 = kT2Zero - 4;
    const sim::RunResult r = RunFrames(20, [&](int n) {
        if (n == 0) {
            PlaceCell(fn0);
            pal_StartTch(kAfs, kTchTn, &cfg);
            Facch(first);
        }
        // The vocoder starts on 5.9 (the set's second codec), then switches to 7.95.
        if (n == 4) { PutAmr(a, 2); }
        if (n == 8) { PutAmr(b, 5); }
        if (n >= 12) { PutAmr(c, 5); }
        pal_TxWin_t w = Window(kTchTn, static_cast<UINT8>(n % 4), 1, {kTchBuffer, 0, 0, 0});
        pal_SetTxWin(&w);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    ASSERT_TRUE(uplink);
    {
        SCOPED_TRACE("FN mod 26 = 0: the indication of 5.9");
        ExpectFrame(false, fn0 + 4, false, 1, a, 1);
    }
    {
        SCOPED_TRACE("FN mod 26 = 4: the request, still the start index");
        ExpectFrame(false, fn0 + 8, true, 3, b, 1);
    }
    {
        SCOPED_TRACE("FN mod 26 = 8: the indication of 7.95");
        ExpectFrame(false, fn0 + 12, false, 3, c, 3);
    }
}

TEST_F(PalUplinkAmrTest, HalfRateFramesCarryTheCodecIndicationOrRequestByFrame)
{
    constexpr UINT8 kAhs = 0x25;   // half rate, sub-channel 0, speech, AMR
    std::mt19937 rng(12);
    std::vector<UINT8> facch = RandomBlock(rng, 23);
    SpeechFrame frames[5];
    for (SpeechFrame& f : frames) { f = RandomSpeech(rng); }
    pal_AMRCfg_t cfg = Config();
    // A block every 2 bursts: a FACCH/H over bursts 0-5, speech blocks from burst 4, the first
    // at FN mod 26 = 0.
    const std::uint32_t fn0 = kT2Zero - 4;
    const sim::RunResult r = RunFrames(18, [&](int n) {
        if (n == 0) {
            PlaceCell(fn0);
            pal_StartTch(kAhs, kTchTn, &cfg);
            Facch(facch);
        }
        if (n % 2 == 0 && n >= 2) {
            const int k = std::min(std::max(n / 2 - 2, 0), 4);
            PutAmr(frames[k], k == 4 ? 4 : 2);
        }
        pal_TxWin_t w = Window(kTchTn, static_cast<UINT8>(n % 4), 1, {kTchBuffer, 0, 0, 0});
        pal_SetTxWin(&w);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    ASSERT_TRUE(uplink);
    {
        SCOPED_TRACE("FN mod 26 = 0: the indication of 5.9");
        ExpectFrame(true, fn0 + 4, false, 1, frames[0], 1);
    }
    {
        SCOPED_TRACE("FN mod 26 = 2: the request");
        ExpectFrame(true, fn0 + 6, true, 1, frames[1], 1);
    }
    {
        SCOPED_TRACE("FN mod 26 = 8: the indication of 7.4");
        ExpectFrame(true, fn0 + 12, false, 2, frames[4], 2);
    }
}

// A ciphered control block decodes after deciphering with libosmocore's key streams of its
// frames, and is noise without.
void PalUplinkTest::SendsCipheredBlock(UINT8 algo)
{
    std::array<UINT8, 8> kc {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    std::mt19937 rng(6 + algo);
    std::vector<UINT8> block = RandomBlock(rng, 23);
    RunFrames(4, [&](int n) {
        if (n == 0) {
            PlaceCell();
            pal_StartCiphering(algo, kc.data());
            pal_NBlockDesc_t enc {kCtrlBuffer, kTsc, GSM_CS1, MBOX_CCH_CHN, block.data()};
            pal_NblockEncoding(&enc);
        }
        pal_TxWin_t w = Window(1, static_cast<UINT8>(n), 1, {kCtrlBuffer, 0, 0, 0});
        pal_SetTxWin(&w);
    });
    ASSERT_TRUE(uplink);
    const auto fns = Frames(kCellFn, 4);
    EXPECT_NE(uplink->DecodeXcch(fns, 1).rc, 0);
    uplink->SetCiphering(algo + 1, kc);
    const CellUplink::Decoded d = uplink->DecodeXcch(fns, 1);
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.data, block);
}

TEST_F(PalUplinkTest, A51CipheredBlocksDecodeAfterLibosmocoresKeyStream) { SendsCipheredBlock(MBOX_CIPH_A51); }
TEST_F(PalUplinkTest, A53CipheredBlocksDecodeAfterLibosmocoresKeyStream) { SendsCipheredBlock(MBOX_CIPH_A53); }

}  // namespace
