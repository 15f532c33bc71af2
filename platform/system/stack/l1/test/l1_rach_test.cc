// Random access on a scripted cell through the physical layer and the BCPU program: the cell's
// receiver places each access burst on its uplink timing and decodes it with libosmocoding for
// its BSIC; the bursts fall on RACH frames only, spread and spaced as the parameters allow, one
// L1_RACH_IND each with the content and the frame the cell heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_cell_network.h"
#include "l1_dedicated.h"
#include "l1_idle.h"
#include "scripted_ccch.h"
#include "scripted_cell_uplink.h"
#include "sim/models/modulator_model.h"

namespace {

using namespace l1_air;
using sim::test::CellUplink;

constexpr u32 kSim = 0;
constexpr u16 kArfcn = 40;
constexpr u8 kBsic = 0x1D;

sim::test::CellConfig Cell(bool combined)
{
    sim::test::CellConfig c = TestCell(kArfcn, kBsic);
    if (combined) { c.slots[0] = sim::test::SlotUse::BcchCcchSdcch4; }
    return c;
}

// Uplink RACH frames of a combined CCCH (TS 45.002 clause 7 table 5, combination V uplink).
bool CombinedRach(u32 fn)
{
    const u32 t3 = fn % 51;
    return t3 == 4 || t3 == 5 || (t3 >= 14 && t3 <= 36) || t3 == 45 || t3 == 46;
}
u32 RachFramesBetween(u32 from, u32 to, bool combined)
{
    u32 n = 0;
    for (u32 fn = from + 1; fn < to; ++fn) { n += !combined || CombinedRach(fn) ? 1 : 0; }
    return n;
}

void Camp(bool combined, u8 mode = 0)
{
    InitReq(kSim);
    task_bench::Sleep(20);
    SynchReq(kSim, kArfcn, 80);
    ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, kSim, 4000).has_value());
    task_bench::Post(L1_MBX, L1_CCH_REQ, kSim,
                     {static_cast<u8>(kArfcn), static_cast<u8>(kArfcn >> 8), static_cast<u8>(combined), 1, 4, 0, 0, mode, 0, 0});
    task_bench::Sleep(200);
    ASSERT_EQ(l1_Ctx.State[kSim], L1_STATE_IDLE);
}

struct Rach {
    u16 info;
    u8 randSize, power, s, t, retrans;
};
void RachOn(const Rach& r, u32 sim = kSim)
{
    task_bench::Post(L1_MBX, L1_RACHON_REQ, sim,
                     {static_cast<u8>(r.info), static_cast<u8>(r.info >> 8), 1, 1, r.randSize, r.power, r.s, r.t, r.retrans, 0, 0, 0});
}

void Finish()
{
    task_bench::Post(L1_MBX, L1_STOP_CH_REQ, kSim, {3});
    task_bench::Sleep(50);
    task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
    task_bench::Sleep(100);
    task_bench::Received().clear();
}

struct Case {
    const char* what;
    bool combined;
    Rach rach;
    s32 centiDbm;   // the power level's output
};
const Case kCases[] = {
    {"non-combined CCCH, 0x78 with 3 random bits, S 55 T 3, level 5", false, {0x78, 3, 5, 55, 3, 2}, 3300},
    {"combined CCCH, 0xE0 with 5 random bits, S 41 T 12, level 10", true, {0xE0, 5, 10, 41, 12, 2}, 2300},
};

TEST(L1Rach, BurstsDecodeOnRachFramesWithTheAskedContentSpacingAndPowerEachReportedToRr)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        AirBench bench;
        CellUplink uplink(bench.AddCell(Cell(c.combined)));
        bench.Chip().Model<sim::ModulatorModel>().SetSink(&uplink);
        std::vector<task_bench::Got> inds;
        bench.Run([&] {
            Camp(c.combined);
            task_bench::Received().clear();
            RachOn(c.rach);
            // Three bursts at most S + T RACH frames apart, then silence.
            task_bench::Sleep(3 * (c.rach.s + c.rach.t + 8) * (c.combined ? 2 : 1) * 5 + 3000);
            inds = task_bench::Of(task_bench::Message(L1_RACH_IND, kSim));
            EXPECT_EQ(l1_Ctx.Job[L1_RACH_JOB], L1_NO_JOB) << "the job deleted itself";
            EXPECT_EQ(l1_Ctx.RachOnReq, nullptr);
            Finish();
        }, sim::Seconds(60));
        const std::vector<CellUplink::Received>& bursts = uplink.Bursts();
        ASSERT_EQ(bursts.size(), 3u) << "NbMaxRetrans 2: three bursts";
        ASSERT_EQ(inds.size(), 3u);
        const u8 randMask = static_cast<u8>((1u << c.rach.randSize) - 1);
        for (size_t i = 0; i < bursts.size(); ++i) {
            SCOPED_TRACE(i);
            const CellUplink::Received& b = bursts[i];
            EXPECT_TRUE(CellUplink::AccessFraming(b.burst));
            EXPECT_EQ(b.tn, 0u);
            // Every burst at the same place in its slot: the frame clock follows the cell.
            EXPECT_NEAR(b.offsetSymbols, bursts[0].offsetSymbols, 0.5);
            EXPECT_TRUE(!c.combined || CombinedRach(b.fn)) << "frame " << b.fn % 51 << " is no RACH frame";
            const CellUplink::Decoded d = uplink.DecodeAccess(b, false);
            ASSERT_EQ(d.rc, 0);
            EXPECT_EQ(d.errors, 0);
            EXPECT_EQ(d.data[0] & ~randMask, c.rach.info);
            EXPECT_LT(d.data[0] & randMask, randMask) << "the random bits stay below 2^RandSize - 1";
            EXPECT_NEAR(b.burst.powerCentiDbm, c.centiDbm, 150);
            // The indication names what the cell decoded and the frame it heard it in.
            EXPECT_EQ(inds[i].At(0) | inds[i].At(1) << 8, d.data[0]);
            EXPECT_EQ(inds[i].At(2) | inds[i].At(3) << 8, b.fn % L1_RFN_MAX);
            EXPECT_LT(inds[i].at, b.burst.start + sim::Milliseconds(10)) << "reported as it goes";
            if (i > 0) {
                const u32 between = RachFramesBetween(bursts[i - 1].fn, b.fn, c.combined);
                EXPECT_GE(between, c.rach.s);
                EXPECT_LE(between, c.rach.s + c.rach.t - 1u);
            }
        }
    }
}

// The RACH frames before the first burst: a draw over max(T, 8) frames, from the first RACH frame
// on for a test SIM, from the second for any other; a draw past the second frame is shortened by
// one, so the widest spread is T - 1 frames for T above 8 and 7 below.
TEST(L1Rach, TheInitialSpreadStartsAtOnceOnlyForATestSimAndWidensWithTBeyond8)
{
    struct SpreadCase {
        u8 t;
        bool testSim;
        u16 min, max;
    };
    const SpreadCase cases[] = {
        {3, false, 1, 7}, {8, false, 1, 7}, {9, false, 1, 8}, {50, false, 1, 49},
        {3, true, 0, 7},  {8, true, 0, 7},  {9, true, 0, 8},  {50, true, 0, 49},
    };
    for (const SpreadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << unsigned{c.t} << (c.testSim ? ", test SIM" : ", ordinary SIM"));
        l1_RachOnReq_t req {};
        req.T = c.t;
        req.TestSim = c.testSim;
        u16 lo = 0xFFFF, hi = 0;
        for (int i = 0; i < 2000; ++i) {
            const u16 spread = l1s_RachInitialSpread(&req);
            lo = std::min(lo, spread);
            hi = std::max(hi, spread);
        }
        EXPECT_EQ(lo, c.min);
        EXPECT_EQ(hi, c.max);
    }
}

constexpr u8 kReadAll = 4;

// A cell whose every CCCH block is a paging request in normal page mode (what osmo-bts fills them
// with), its uplink heard, the module camped on it in read-all mode.
struct PagingCell {
    AirBench bench;
    sim::test::ScriptedCell& cell;
    CellUplink uplink;

    explicit PagingCell(bool combined = false) : cell(bench.AddCell(Cell(combined))), uplink(cell)
    {
        auto script = [combined](std::uint32_t fn) -> std::optional<sim::test::L2Block> {
            if (!sim::test::CcchBlockAt(fn, combined)) { return std::nullopt; }
            return sim::test::PagingRequest1(sim::test::PageMode::Normal, "001010000000004");
        };
        cell.SetCcch(script);
        bench.Bursts().SetBlockScript(script);
        bench.Chip().Model<sim::ModulatorModel>().SetSink(&uplink);
    }
};

// RR camps in read-all mode for its access: the network's answer may come in any CCCH block
// while the bursts still go, and the paging blocks' normal page mode does not narrow the reading
// back to the paging group.
TEST(L1Rach, EveryCcchBlockIsReadWhileTheAccessBurstsGo)
{
    PagingCell pc;
    pc.bench.Run([&] {
        Camp(false, kReadAll);
        task_bench::Received().clear();
        RachOn({0x00, 5, 5, 55, 3, 7});
        task_bench::Sleep(8 * (55 + 3 + 8) * 5 + 3000);
        const std::vector<task_bench::Got> inds = task_bench::Of(task_bench::Message(L1_RACH_IND, kSim));
        ASSERT_EQ(inds.size(), 8u);
        // Between the first and the last burst (at least 7 x 55 frames) most of the eight CCCH
        // blocks of each multiframe reach RR: all but the own paging block and a block whose
        // frames an access burst took.
        size_t during = 0;
        for (const task_bench::Got& g : task_bench::Received()) {
            if (g.id == L1_DATA_IND && g.At(2) == L1_CCCH_ID && g.at > inds.front().at && g.at < inds.back().at) { ++during; }
        }
        EXPECT_GE(during, 7u * 55u / 51u * 4u);
        EXPECT_EQ(l1_Ctx.CchReq[kSim]->Mode, kReadAll);
        Finish();
    }, sim::Seconds(60));
    EXPECT_EQ(pc.uplink.Bursts().size(), 8u) << "the reads took no burst's place";
}

// The first CCCH block after the BCCH block (frames 6 to 9, where osmo-bts puts the first
// IMMEDIATE ASSIGNMENT) is programmed in the frame of the BCCH block's last burst: a BCCH job that
// held the radio until that burst's result was read made the block "radio busy", and an access
// that started while RR read its system information missed the network's answer. On a combined
// CCCH the first burst goes at frame 14 at the earliest, clear of that block.
TEST(L1Rach, TheCcchBlockAfterASystemInformationBlockIsReadWhenTheAccessStartsDuringIt)
{
    PagingCell pc(true);
    u32 mf = 0;
    pc.bench.Run([&] {
        Camp(true, kReadAll);
        BcchReq(kSim, kArfcn, 0xFF, 9);   // every TC, nine times: a BCCH block in each multiframe
        task_bench::Sleep(300);
        while (l1_Ctx.Fn % 51 != 3) { task_bench::Sleep(1); }   // the frame clock follows the cell
        mf = l1_Ctx.Fn / 51;
        RachOn({0x00, 5, 5, 41, 3, 0});
        task_bench::Sleep(1000);
        Finish();
    }, sim::Seconds(60));
    ASSERT_EQ(pc.uplink.Bursts().size(), 1u);
    EXPECT_TRUE(pc.bench.Bursts().BlockBursts().contains(mf * 51 + 2)) << "the system information block read";
    EXPECT_TRUE(pc.bench.Bursts().BlockBursts().contains(mf * 51 + 6)) << "and the CCCH block right after it";
    EXPECT_GE(pc.uplink.Bursts()[0].fn, mf * 51 + 10);
}

// Reading everything, layer 1 reads the CCCH blocks that follow another one right away (16, 26,
// 36 and 46 of the non-combined multiframe) from their first burst: the network may answer an
// access in any block, and osmo-bts puts IMMEDIATE ASSIGNMENTs in paging blocks it has no page
// for. Such a block's first window is programmed while the block before it still reads its results.
TEST(L1Rach, ReadingEverythingReadsTheBlocksRightAfterAnother)
{
    PagingCell pc;
    size_t decoded = 0;
    u32 firstMf = 0;
    constexpr u32 kMultiframes = 20;
    pc.bench.Run([&] {
        Camp(false, kReadAll);
        task_bench::Received().clear();
        firstMf = l1_Ctx.Fn / 51 + 1;
        task_bench::Sleep((kMultiframes + 2) * 51 * 60 / 13);
        for (const task_bench::Got& g : task_bench::Received()) {
            if (g.id == L1_DATA_IND && (g.At(2) == L1_CCCH_ID || g.At(2) == L1_PCH_ID)) { ++decoded; }
        }
        Finish();
    }, sim::Seconds(60));
    EXPECT_GE(decoded, kMultiframes * 9) << "nine CCCH blocks a multiframe, each decoded";
    // While the paging quality is still taken as bad (the first multiframes), every block is read
    // from its first burst, the one right after another as well.
    const std::map<std::uint32_t, unsigned>& bursts = pc.bench.Bursts().BlockBursts();
    for (u32 mf = firstMf; mf < firstMf + 3; ++mf) {
        for (u32 t : l1s_CcchPos) {
            const auto it = bursts.find(mf * 51 + t);
            EXPECT_EQ(it == bursts.end() ? 0u : it->second, 4u) << "block at frame " << t << " of multiframe " << mf;
        }
    }
}

TEST(L1Rach, RefusedWhileTheOtherSimIsDedicated)
{
    AirBench bench;
    CellUplink uplink(bench.AddCell(Cell(false)));
    bench.Chip().Model<sim::ModulatorModel>().SetSink(&uplink);
    bench.Run([&] {
        Camp(false);
        task_bench::Received().clear();
        l1a_ChangeState(L1_STATE_ARG(L1_STATE_DEDICATED, 0x20), 1);
        RachOn({0x78, 3, 5, 3, 3, 2});
        task_bench::Sleep(2000);
        EXPECT_EQ(l1_Ctx.Job[L1_RACH_JOB], L1_NO_JOB);
        EXPECT_TRUE(task_bench::Of(task_bench::Message(L1_RACH_IND)).empty());
        l1a_ChangeState(L1_STATE_ARG(L1_STATE_NULL, 0), 1);
        Finish();
    }, sim::Seconds(30));
    EXPECT_TRUE(uplink.Bursts().empty());
}

}  // namespace
