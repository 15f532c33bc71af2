// Blocks of a scripted cell received as samples: the receiver front end renders the cell's
// bursts, the BCPU program equalises and decodes them through the frame cycle, and the octets,
// CRC verdicts, coding schemes, USFs and speech frames libosmocoding coded arrive in the mailbox
// and through the layer's block getter.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <optional>

#include "pal_block_fixture.h"
#include "scripted_cell.h"
#include "scripted_downlink.h"
#include "patch.h"
#include "spc_ctx.h"
#include "spp_equalize.h"
#include "sys_ctrl.h"

namespace {

using sim::test::CodedBurst;

constexpr INT16 kDate = 1000;   // of timeslot 0's burst in the frame
constexpr UINT8 kBcc = 2;       // the cell's BSIC 0x2A: the BCCH carrier's training sequence
constexpr UINT8 kTsc = 3;       // of the cell's other channels

class PalAirBlockTest : public PalBlockTest {
protected:
    // Frame 1 measures where a window dated kDate opens its capture; in frame 2 the cell goes on
    // the air with its timeslot 0 on time for such windows, cell frame firstFn in TCU frame 3.
    // jobs(k, fn), from frame interrupt 2 on (k = 0, 1, ...), asks the windows of cell frame fn.
    void RunOnCell(sim::test::CellConfig config, std::uint32_t firstFn, int frames,
                   const std::function<void(sim::test::ScriptedCell&)>& script,
                   const std::function<void(int k, std::uint32_t fn)>& jobs)
    {
        sim::Time frame1 = 0;
        RunFrames(frames + 2, [&](int n) {
            if (n == 0) {
                frame1 = chip.Now() - sim::QuarterBits(chip.Model<sim::TcuModel>().Count()) + sim::kFrame;
                AskBurst(0, 0x1, 4, config.arfcn, kDate);
                return;
            }
            if (n == 1) { return; }
            if (n == 2) {
                const auto& parts = chip.Model<sim::BcpuModel>().RfinDma().Parts();
                ASSERT_FALSE(parts.empty());
                const sim::Time lag = parts.front().recordingStart - frame1;
                // A burst on time begins 4 symbols into its capture.
                config.link.epoch = frame1 + 2 * sim::kFrame + lag + sim::QuarterBits(16);
                config.link.fnAtEpoch = firstFn;
                cell = std::make_unique<sim::test::ScriptedCell>(config);
                script(*cell);
                cell->PutOn(air);
                if (interfererConfig) {
                    // A co-channel cell on the same frame timing, a quarter symbol apart.
                    interfererConfig->link.epoch = config.link.epoch + interfererDelay * sim::kQuarterBit;
                    interfererConfig->link.fnAtEpoch = firstFn;
                    interferer = std::make_unique<sim::test::ScriptedCell>(*interfererConfig);
                    interferer->PutOn(air);
                }
            }
            jobs(n - 2, firstFn + static_cast<std::uint32_t>(n - 2));
        });
    }

    static std::vector<std::uint8_t> ReadBlock(UINT8 buffer, unsigned octets, pal_NBlockResult_t& res)
    {
        pal_GetNBlockResult(buffer, 0, &res);
        std::vector<std::uint8_t> v;
        if (res.Data[0] != nullptr) { v.assign(res.Data[0], res.Data[0] + octets); }
        std::free(res.Data[0]);
        std::free(res.Data[1]);
        return v;
    }

    std::unique_ptr<sim::test::ScriptedCell> cell;
    std::optional<sim::test::CellConfig> interfererConfig;   // put on the air with the cell
    unsigned interfererDelay = 1;                            // quarter symbols behind the cell
    std::unique_ptr<sim::test::ScriptedCell> interferer;
};

sim::test::CellConfig Cell()
{
    sim::test::CellConfig config;
    config.arfcn = 20;
    config.levelDbm = -70;
    config.tsc = kTsc;
    return config;
}

sim::test::L2Block Numbered(std::uint8_t first)
{
    sim::test::L2Block l2;
    for (std::size_t i = 0; i < l2.size(); ++i) { l2[i] = static_cast<std::uint8_t>(first + 7 * i); }
    return l2;
}

TEST_F(PalAirBlockTest, BcchAndPagingBlocksOfTheCellsFirstTimeslot)
{
    const sim::test::L2Block bcch = Numbered(0x11);
    const sim::test::L2Block paging = Numbered(0x40);
    std::vector<std::vector<std::uint8_t>> got;
    std::vector<pal_NBlockResult_t> results;
    // Cell frames 2-5 carry the BCCH block, 6-9 the first CCCH block (51-multiframe).
    RunOnCell(Cell(), 2, 11, [&](sim::test::ScriptedCell& c) {
        c.SetBcch({bcch});
        c.SetCcch([&](std::uint32_t fn) { return fn % 51 == 6 ? std::optional(paging) : std::nullopt; });
    }, [&](int k, std::uint32_t fn) {
        if (k == 0) { ConfigureBuffer(0, PAL_CCH_CHN, 0); }
        if (k == 5 || k == 9) {
            pal_NBlockResult_t res;
            got.push_back(ReadBlock(0, 23, res));
            results.push_back(res);
        }
        if (k < 8) { AskBurst(static_cast<UINT8>((fn % 51 - 2) % 4), 0x1, 0, 20, kDate, kBcc); }
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::vector<std::uint8_t>(bcch.begin(), bcch.end()));
    EXPECT_EQ(got[1], std::vector<std::uint8_t>(paging.begin(), paging.end()));
    for (const auto& r : results) {
        EXPECT_EQ(r.Bfi, 0);
        EXPECT_EQ(r.Cs, GSM_CS1);
        EXPECT_EQ(r.BitTotal, 456);
        EXPECT_LT(r.BitError, 5);
    }
    // On time within a symbol (the modulator's filter delays the burst's energy a little).
    EXPECT_NEAR(g_mailbox.spc2pal.win[0].rx.burstRes.tof, 0, 4);
    EXPECT_TRUE(chip.Faults().empty());
}

// A dedicated control channel on timeslot 1: SDCCH and SACCH blocks are both xCCH-coded; the
// cell sends one block per four frames from the first.
TEST_F(PalAirBlockTest, DedicatedControlBlocksOnAnotherTimeslot)
{
    const std::vector<sim::test::L2Block> blocks {Numbered(0x21), Numbered(0x05), Numbered(0x9C)};
    // A SACCH block: L1 header (power level 5, timing advance 3), then a measurement-free L2 frame.
    const sim::test::L2Block sacch {0x05, 0x03, 0x01, 0x03, 0x49, 0x06, 0x1D, 0x9F, 0x6D, 0x18, 0x10, 0x80,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2B, 0x2B, 0x2B, 0x2B};
    std::vector<sim::test::L2Block> sent = blocks;
    sent.push_back(sacch);
    std::vector<sim::test::CodedBlock> coded;
    for (const auto& b : sent) { coded.push_back(sim::test::XcchBlock(b)); }
    constexpr std::uint32_t kFirst = 1000;
    std::vector<std::vector<std::uint8_t>> got;
    sim::test::CellConfig config = Cell();
    config.slots[1] = sim::test::SlotUse::Scripted;
    const int frames = static_cast<int>(4 * sent.size());
    RunOnCell(config, kFirst, frames + 2, [&](sim::test::ScriptedCell& c) {
        c.SetSlotScript(1, [&](std::uint32_t fn) -> std::optional<CodedBurst> {
            const std::uint32_t i = fn - kFirst;
            if (fn < kFirst || i >= 4 * coded.size()) { return std::nullopt; }
            return coded[i / 4][i % 4];
        });
    }, [&](int k, std::uint32_t) {
        if (k == 0) { ConfigureBuffer(1, PAL_CCH_CHN, 0); }
        if (k >= 5 && k % 4 == 1) {
            pal_NBlockResult_t res;
            got.push_back(ReadBlock(1, 23, res));
            EXPECT_EQ(res.Bfi, 0) << k;
        }
        if (k < frames) { AskBurst(static_cast<UINT8>(k % 4), 0x1, 1, 20, kDate + 625, kTsc); }
    });
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i], std::vector<std::uint8_t>(sent[i].begin(), sent[i].end())) << i;
    }
    EXPECT_TRUE(chip.Faults().empty());
}

// Half-burst equalisation: each normal-burst capture comes in two parts and the equaliser
// starts on the first. Wrapped through the patch units, each call records what the DMA had
// delivered when it began and when it ended, and equalises the same samples again as a whole
// burst for comparison (DC estimation and AGC are off: the equaliser leaves the samples as
// they are).
struct HalfBurstCall {
    bool halfMode = false;
    std::size_t partsAtEntry = 0, partsAtExit = 0;
    bool readyAtEntry = false, readyAtExit = false;
    std::array<UINT8, SPP_NB_SOFT_BITS> soft{}, wholeSoft{};
    SPP_N_BURST_RESULT_T result{}, whole{};
};
std::vector<HalfBurstCall> g_halfBurstCalls;

std::size_t DmaParts() { return sim::Chip::Current().Model<sim::BcpuModel>().RfinDma().Parts().size(); }

void RecordingEqualize(SPP_COMPLEX_T* samples, UINT8 tsc, UINT8* softBits, UINT8 bufIdx, SPP_N_BURST_RESULT_T* result)
{
    HalfBurstCall call;
    call.halfMode = g_sppGlobalParams.HalfBurstMode != 0;
    call.partsAtEntry = DmaParts();
    call.readyAtEntry = spp_FullBurstReady() == TRUE;
    spp_EqualizeNBurst(samples, tsc, softBits, bufIdx, result);
    call.partsAtExit = DmaParts();
    call.readyAtExit = spp_FullBurstReady() == TRUE;
    std::copy_n(softBits, SPP_NB_SOFT_BITS, call.soft.begin());
    call.result = *result;
    const UINT8 mode = g_sppGlobalParams.HalfBurstMode;
    g_sppGlobalParams.HalfBurstMode = 0;
    spp_EqualizeNBurst(samples, tsc, call.wholeSoft.data(), bufIdx, &call.whole);
    g_sppGlobalParams.HalfBurstMode = mode;
    g_halfBurstCalls.push_back(call);
}

TEST_F(PalAirBlockTest, HalfBurstEqualisationStartsOnTheFirstPartAndGivesTheWholeBurstsResults)
{
    g_halfBurstCalls.clear();
    ASSERT_GE(patch_ReplaceFunction(reinterpret_cast<const void*>(&spp_EqualizeNBurst),
                                    reinterpret_cast<const void*>(&RecordingEqualize)), 0);
    const sim::test::L2Block bcch = Numbered(0x31);
    std::vector<std::uint8_t> got;
    RunOnCell(Cell(), 2, 7, [&](sim::test::ScriptedCell& c) { c.SetBcch({bcch}); }, [&](int k, std::uint32_t fn) {
        if (k == 0) {
            ConfigureBuffer(0, PAL_CCH_CHN, 0);
            g_spcCtxStruct.equ_hburst_mode = 1;
        }
        if (k == 5) {
            pal_NBlockResult_t res;
            got = ReadBlock(0, 23, res);
            EXPECT_EQ(res.Bfi, 0);
        }
        if (k < 4) { AskBurst(static_cast<UINT8>((fn % 51 - 2) % 4), 0x1, 0, 20, kDate, kBcc); }
    });
    EXPECT_EQ(got, std::vector<std::uint8_t>(bcch.begin(), bcch.end()));
    // Every capture in two parts: 96 symbols, then the other 60 right after them.
    const auto& parts = chip.Model<sim::BcpuModel>().RfinDma().Parts();
    unsigned halves = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].samples != kSppHalfBurstSymbols) { continue; }
        ++halves;
        EXPECT_EQ(parts[i + 1].samples, SPC_NB_HALF_SYMBOLS - kSppHalfBurstSymbols) << i;
        EXPECT_EQ(parts[i + 1].address, parts[i].address + kSppHalfBurstSymbols * sizeof(SPP_COMPLEX_T)) << i;
        EXPECT_EQ(parts[i + 1].firstSymbol, parts[i].firstSymbol + kSppHalfBurstSymbols) << i;
    }
    EXPECT_EQ(halves, 4u);
    // The measuring window of the first frame came before the switch: a whole burst.
    std::erase_if(g_halfBurstCalls, [](const HalfBurstCall& c) { return !c.halfMode; });
    ASSERT_EQ(g_halfBurstCalls.size(), 4u);
    for (const HalfBurstCall& c : g_halfBurstCalls) {
        // Begun on the first part alone, ended after the second, which it consumed.
        EXPECT_EQ(c.partsAtExit, c.partsAtEntry + 1);
        EXPECT_FALSE(c.readyAtEntry);
        EXPECT_FALSE(c.readyAtExit);
        // The same decisions, timing and frequency; power and SNR taken over fewer symbols.
        EXPECT_EQ(c.soft, c.wholeSoft);
        EXPECT_EQ(c.result.TOf, c.whole.TOf);
        EXPECT_EQ(c.result.FOf, c.whole.FOf);
        EXPECT_NEAR(c.result.Pwr, c.whole.Pwr, 1);
        EXPECT_NEAR(c.result.Snr, c.whole.Snr, 1);
        EXPECT_GE(c.result.Snr, 8);
    }
    EXPECT_TRUE(chip.Faults().empty());
}

// A packet channel on timeslots 2 and 3 of the 52-multiframe: every block of CS-1 to CS-4 with
// the USF the cell gave it, the coding scheme read from the stealing flags.
TEST_F(PalAirBlockTest, PacketBlocksOfEveryCodingSchemeWithTheirUsf)
{
    constexpr std::uint32_t kFirst = 52 * 40;   // a 52-multiframe's first frame
    constexpr unsigned kBlocks = 4;
    struct Sent { std::vector<std::uint8_t> octets; unsigned cs; std::uint8_t usf; sim::test::CodedBlock coded; };
    std::vector<Sent> sent[2];
    for (unsigned b = 0; b < kBlocks; ++b) {
        for (unsigned ts = 0; ts < 2; ++ts) {
            const unsigned cs = (b + 2 * ts) % 4;
            const std::uint8_t usf = static_cast<std::uint8_t>((3 * b + 5 * ts + 1) % 8);
            Sent s {sim::test::PacketOctets(cs, usf, 10 * b + ts), cs, usf, {}};
            s.coded = sim::test::PdtchBlock(s.octets);
            sent[ts].push_back(s);
        }
    }
    sim::test::CellConfig config = Cell();
    config.slots[2] = config.slots[3] = sim::test::SlotUse::Scripted;
    struct Got { std::vector<std::uint8_t> octets; UINT8 cs, bfi, usf; };
    std::vector<Got> got[2];
    // 16 frames of blocks and the idle frame 12 between blocks 2 and 3.
    const int frames = 17;
    int lastBurstJob = -10;
    RunOnCell(config, kFirst, frames + 2, [&](sim::test::ScriptedCell& c) {
        for (unsigned ts = 0; ts < 2; ++ts) {
            c.SetSlotScript(2 + ts, [&, ts](std::uint32_t fn) -> std::optional<CodedBurst> {
                const auto pos = sim::test::PdchPosition(fn);
                if (!pos || fn < kFirst) { return std::nullopt; }
                const std::uint32_t block = pos->block - sim::test::PdchPosition(kFirst)->block;
                if (block >= kBlocks) { return std::nullopt; }
                return sent[ts][block].coded[pos->burst];
            });
        }
    }, [&](int k, std::uint32_t fn) {
        if (k == 0) {
            for (UINT8 b = 0; b < 2; ++b) { ConfigureBuffer(b, PAL_PDCH_CHN, MBOX_DSP_USF_READY); }
        }
        if (k == lastBurstJob + 2) {
            UINT8 usf[4];
            pal_GetUsf(usf);
            for (UINT8 ts = 0; ts < 2; ++ts) {
                pal_NBlockResult_t res;
                const unsigned octets = static_cast<unsigned>(sent[ts][got[ts].size()].octets.size());
                const std::vector<std::uint8_t> v = ReadBlock(ts, static_cast<UINT8>(octets), res);
                got[ts].push_back({v, res.Cs, res.Bfi, usf[ts]});
            }
        }
        const auto pos = sim::test::PdchPosition(fn);
        if (k < frames && pos) {
            AskBurst(static_cast<UINT8>(pos->burst), 0x3, 0, 20, kDate + 2 * 625, kTsc);
            if (pos->burst == 3) { lastBurstJob = k; }
        }
    });
    for (unsigned ts = 0; ts < 2; ++ts) {
        ASSERT_EQ(got[ts].size(), kBlocks) << ts;
        for (unsigned b = 0; b < kBlocks; ++b) {
            SCOPED_TRACE(testing::Message() << "timeslot " << 2 + ts << " block " << b);
            EXPECT_EQ(got[ts][b].cs, sent[ts][b].cs);
            EXPECT_EQ(got[ts][b].bfi, 0);
            EXPECT_EQ(got[ts][b].usf, sent[ts][b].usf);
            EXPECT_EQ(got[ts][b].octets, sent[ts][b].octets);
        }
    }
    EXPECT_TRUE(chip.Faults().empty());
}

// Packet blocks under a co-channel cell at C/I 0 dB (another training sequence, pseudo-random
// bursts on every timeslot), on two timeslots, on a chip with or without interference
// cancellation: the blocks that came through good, and those decodeFlag says the canceller's
// copy gave. Each seed moves the blocks to other frames of the hyperframe (other interferer
// bursts under them), gives them other contents and sets the interferer's delay (1 to 3
// quarter symbols).
struct CoChannelOutcome {
    unsigned blocks = 0, good = 0, fromCopy = 0;
};

class PalCoChannelTest : public PalAirBlockTest, public ::testing::WithParamInterface<unsigned> {
protected:
    CoChannelOutcome Run(bool fitted)
    {
        const unsigned seed = GetParam();
        const std::uint32_t first = 52 * (40 + 7 * seed);
        interfererDelay = 1 + seed % 3;
        constexpr unsigned kBlocks = 3;
        std::vector<std::vector<std::uint8_t>> octets[2];
        std::vector<sim::test::CodedBlock> coded[2];
        for (unsigned b = 0; b < kBlocks; ++b) {
            for (unsigned ts = 0; ts < 2; ++ts) {
                octets[ts].push_back(
                    sim::test::PacketOctets(0, static_cast<std::uint8_t>(b + ts), 20 * b + ts + 100 * seed));
                coded[ts].push_back(sim::test::PdtchBlock(octets[ts].back()));
            }
        }
        CoChannelOutcome o;
        o.blocks = 2 * kBlocks;
        sim::test::CellConfig config = Cell();
        config.slots[2] = config.slots[3] = sim::test::SlotUse::Scripted;
        sim::test::CellConfig other = Cell();
        other.tsc = (kTsc + 4) % 8;
        other.bsic = 0x2D;
        other.slots.fill(sim::test::SlotUse::Traffic);
        other.levelDbm = config.levelDbm;   // C/I 0 dB
        interfererConfig = other;
        const int frames = 13;
        int lastBurstJob = -10;
        unsigned read = 0;
        RunOnCell(config, first, frames + 2, [&](sim::test::ScriptedCell& c) {
            for (unsigned ts = 0; ts < 2; ++ts) {
                c.SetSlotScript(2 + ts, [&, ts](std::uint32_t fn) -> std::optional<CodedBurst> {
                    const auto pos = sim::test::PdchPosition(fn);
                    if (!pos || fn < first) { return std::nullopt; }
                    const std::uint32_t block = pos->block - sim::test::PdchPosition(first)->block;
                    if (block >= kBlocks) { return std::nullopt; }
                    return coded[ts][block][pos->burst];
                });
            }
        }, [&](int k, std::uint32_t fn) {
            if (k == 0) {
                hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
                hwp_sysCtrl->pllCtrl = fitted ? (hwp_sysCtrl->pllCtrl | 1u) : (hwp_sysCtrl->pllCtrl & ~1u);
                hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
                for (UINT8 b = 0; b < 2; ++b) { ConfigureBuffer(b, PAL_PDCH_CHN, MBOX_DSP_USF_READY); }
            }
            if (k == lastBurstJob + 2 && read < kBlocks) {
                const UINT32 flags = g_mailbox.spc2pal.decodeFlag;
                for (UINT8 ts = 0; ts < 2; ++ts) {
                    pal_NBlockResult_t res;
                    const std::vector<std::uint8_t> v = ReadBlock(ts, 23, res);
                    if (res.Bfi == 0 && v == octets[ts][read]) { ++o.good; }
                    if ((flags >> ts) & 1u) { ++o.fromCopy; }
                }
                ++read;
            }
            const auto pos = sim::test::PdchPosition(fn);
            if (k < frames && pos) {
                AskBurst(static_cast<UINT8>(pos->burst), 0x3, 0, 20, kDate + 2 * 625, kTsc);
                if (pos->burst == 3) { lastBurstJob = k; }
            }
        });
        EXPECT_EQ(read, kBlocks);
        EXPECT_TRUE(chip.Faults().empty());
        std::printf("C/I 0 dB, seed %u, %s the canceller: %u of %u blocks good, %u from its copy\n", seed,
                    fitted ? "with" : "without", o.good, o.blocks, o.fromCopy);
        return o;
    }
};

TEST_P(PalCoChannelTest, WithoutTheCancellerMostBlocksFail)
{
    const CoChannelOutcome o = Run(false);
    EXPECT_LE(o.good * 2, o.blocks);
    EXPECT_EQ(o.fromCopy, 0u);
}

TEST_P(PalCoChannelTest, WithTheCancellerTheBlocksComeThroughFromItsCopy)
{
    const CoChannelOutcome o = Run(true);
    EXPECT_GE(o.good + 1, o.blocks);
    EXPECT_GT(o.fromCopy, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PalCoChannelTest, ::testing::Range(0u, 4u));

// TCH/FS on timeslot 3 of the 26-multiframe (no window in the SACCH and idle frames): the
// speech frames reach the speech record; a FACCH steals its block.
TEST_F(PalAirBlockTest, FullRateSpeechAndAFacchOfTheTrafficChannel)
{
    constexpr std::uint32_t kFirst = 26 * 80;
    constexpr int kSteps = 8;
    constexpr int kFacchStep = 3;
    sim::test::TchDownlink dl(sim::test::TchDownlink::Codec::FR);
    std::vector<std::vector<std::uint8_t>> frames(kSteps);
    std::vector<CodedBurst> bursts;
    const sim::test::L2Block facch = Numbered(0x33);
    for (int s = 0; s < kSteps; ++s) {
        frames[s] = dl.RandomSpeech(static_cast<std::uint32_t>(40 + s));
        if (s == kFacchStep) {
            dl.Facch(facch);
        } else {
            dl.Speech(frames[s]);
        }
        for (unsigned b = 0; b < 4; ++b) { bursts.push_back(dl.Burst(b)); }
    }
    sim::test::CellConfig config = Cell();
    config.slots[3] = sim::test::SlotUse::Scripted;
    std::vector<std::vector<UINT16>> seen;
    std::vector<UINT16> bfis, cs;
    std::vector<std::vector<std::uint8_t>> octets;
    int lastBurstJob = -10;
    const std::uint32_t firstBlock = sim::test::TchfPosition(kFirst)->block;
    RunOnCell(config, kFirst, 36, [&](sim::test::ScriptedCell& c) {
        c.SetSlotScript(3, [&](std::uint32_t fn) -> std::optional<CodedBurst> {
            const auto pos = sim::test::TchfPosition(fn);
            if (!pos || fn < kFirst) { return std::nullopt; }
            const std::uint32_t i = 4 * (pos->block - firstBlock) + pos->burst;
            if (i >= bursts.size()) { return std::nullopt; }
            return bursts[i];
        });
    }, [&](int k, std::uint32_t fn) {
        if (k == 0) {
            ConfigureBuffer(0, PAL_TCHF_CHN, 0);
            pal_StartTch(0x04, 3, nullptr);
        }
        if (k == lastBurstJob + 2) {
            const auto& d = g_mailbox.spc2pal.speechDecIn.decInBuf;
            seen.emplace_back(std::begin(d), std::end(d));
            bfis.push_back(g_mailbox.spc2pal.speechDecIn.bfi);
            pal_NBlockResult_t res;
            octets.push_back(ReadBlock(0, 23, res));
            cs.push_back(res.Cs);
        }
        const auto pos = sim::test::TchfPosition(fn);
        if (pos && 4 * (pos->block - firstBlock) + pos->burst < bursts.size()) {
            AskBurst(static_cast<UINT8>(pos->burst), 0x1, 0, 20, kDate + 3 * 625, kTsc);
            if (pos->burst == 3) { lastBurstJob = k; }
        }
    });
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kSteps));
    // The completion after step s carries the frame sent in step s - 1.
    for (int s = 1; s < kSteps; ++s) {
        SCOPED_TRACE(s);
        const int sent = s - 1;
        if (sent == kFacchStep) {
            EXPECT_EQ(cs[s], 1);
            EXPECT_EQ(octets[s], std::vector<std::uint8_t>(facch.begin(), facch.end()));
            EXPECT_EQ(bfis[s], 1);
            continue;
        }
        std::vector<UINT16> expected(18, 0);
        for (std::size_t i = 0; i < frames[sent].size(); ++i) { expected[i / 16] |= static_cast<UINT16>(frames[sent][i] << (i % 16)); }
        EXPECT_EQ(cs[s], 0);
        EXPECT_EQ(seen[s], expected);
    }
    EXPECT_TRUE(chip.Faults().empty());
}

}  // namespace
