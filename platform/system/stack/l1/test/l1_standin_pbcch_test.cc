// The PBCCH of the stand-in's world: where a cell's PSI lie in the 52-multiframes (PSI1 in B0 and
// B6 of the first multiframe of its period, the high-rate cycle after it, the low-rate cycle
// going on across periods), and the stand-in delivering, frame by frame, exactly the blocks an
// L1_PBCCH_REQ's bitmaps name until it is replaced or stopped.
#include <gtest/gtest.h>

#include <set>

#include "itf_l1.h"
#include "l1_idle.h"
#include "l1_standin.h"
#include "scripted_network.h"
#include "standin_pbcch.h"
#include "standin_rr.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using namespace l1_standin;
using namespace l1_standin::rr;
using Cycle = PsiPlace::Cycle;

constexpr u8 kRrMbx = 3;
constexpr u16 kArfcn = 10;
constexpr u8 kTn = 2;

TEST(L1StandInPbcch, PsiPlacesInThePeriodsOfTheMultiframes)
{
    struct Case {
        PbcchLayout layout;
        u32 fn;
        std::optional<PsiPlace> place;
    };
    // Two blocks (B0 26 frames before B6), a period of two multiframes, one other high-rate
    // message and three low-rate ones: one low-rate block a period.
    constexpr PbcchLayout two{.blocks = 2, .repeatPeriod = 2, .highRate = 3, .lowRate = 3};
    // Four blocks (B0, B3, B6, B9 at 0, 13, 26, 39), one multiframe a period, two other high-rate.
    constexpr PbcchLayout four{.blocks = 4, .repeatPeriod = 1, .highRate = 4, .lowRate = 2};
    const Case cases[] = {
        {two, 0, PsiPlace{Cycle::Psi1, 0, 0}},
        {two, 26, PsiPlace{Cycle::Psi1, 1, 0}},
        {two, 52, PsiPlace{Cycle::HighRate, 2, 0}},
        {two, 78, PsiPlace{Cycle::LowRate, 0, 0}},
        {two, 2 * 52 + 78, PsiPlace{Cycle::LowRate, 1, 1}},
        {two, 4 * 52 + 78, PsiPlace{Cycle::LowRate, 2, 2}},
        {two, 6 * 52 + 78, PsiPlace{Cycle::LowRate, 0, 0}},
        {two, 2 * 52 + 26, PsiPlace{Cycle::Psi1, 1, 0}},
        {two, 13, std::nullopt},   // B3 is no PBCCH block with two
        {two, 1, std::nullopt},    // no block begins there
        {four, 0, PsiPlace{Cycle::Psi1, 0, 0}},
        {four, 13, PsiPlace{Cycle::HighRate, 1, 0}},
        {four, 26, PsiPlace{Cycle::Psi1, 2, 1}},
        {four, 39, PsiPlace{Cycle::HighRate, 3, 1}},
        {four, 52 + 39, PsiPlace{Cycle::HighRate, 3, 1}},
        // One block a multiframe and a period of one: PSI1 in every B0. Three blocks and no other
        // high-rate message: B3 carries the low-rate cycle, or nothing without one.
        {{.blocks = 1, .repeatPeriod = 1, .highRate = 1, .lowRate = 0}, 52, PsiPlace{Cycle::Psi1, 0, 0}},
        {{.blocks = 3, .repeatPeriod = 1, .highRate = 2, .lowRate = 0}, 13, std::nullopt},
        {{.blocks = 3, .repeatPeriod = 1, .highRate = 2, .lowRate = 1}, 13, PsiPlace{Cycle::LowRate, 0, 0}},
        {{.blocks = 3, .repeatPeriod = 1, .highRate = 2, .lowRate = 1}, 26, PsiPlace{Cycle::Psi1, 1, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PsiPlaceAt(c.layout, c.fn), c.place) << "blocks " << int{c.layout.blocks} << " fn " << c.fn;
    }
    // The block ending three frames after its first.
    EXPECT_EQ(PbcchBlockEnding(two, kTn, 29), (BlockSlot{Channel::Pbcch, kTn, 26}));
    EXPECT_FALSE(PbcchBlockEnding(two, kTn, 26).has_value());
}

ScriptedNetwork* g_net;

Block Tagged(u8 tag)
{
    Block b;
    b.fill(0x2B);
    b[0] = 0x40;   // a control block without a poll
    b[1] = tag;
    return b;
}

l1_PBcchReq_t RequestOf(u32 hr, u32 lr)
{
    l1_PBcchReq_t req{};
    req.Arfcn = kArfcn;
    req.FreqParam.NbArfcn = 1;
    req.FreqParam.MA[0] = kArfcn;
    req.Tn = kTn;
    req.PS1RepeatPeriod = 2;
    req.PBcchBlks = 2;
    req.PsiHrNb = 3;
    req.PsiLrNb = 3;
    req.PsiHrBitMap = hr;
    req.PsiLrBitMap[0] = lr;
    return req;
}

struct Read {
    u32 fn;
    u8 tag;
};

// The PBCCH blocks that reach RR for `ms`, each checked as an indication of the PBCCH.
std::vector<Read> ReadFor(u32 ms)
{
    task_bench::Sleep(ms);
    std::vector<Read> out;
    for (const auto& got : task_bench::Take(task_bench::Message(L1_DATA_IND))) {
        const auto ind = BodyOf<l1_DataInd_t>(got);
        EXPECT_EQ(ind.ChnId, L1_PBCCH_ID);
        EXPECT_EQ(ind.Arfcn, kArfcn);
        EXPECT_EQ(ind.TN, kTn);
        out.push_back({ind.Timestamp, PayloadOf(got)[1]});
    }
    return out;
}

void Scenario()
{
    // PSI1 alone: B0 and B6 of each period's first multiframe, nothing else.
    task_bench::Post(L1_MBX, L1_PBCCH_REQ, 0, BytesOf(RequestOf(0x3, 0)));
    auto reads = ReadFor(3000);
    ASSERT_GE(reads.size(), 10u);
    for (const Read& r : reads) {
        EXPECT_EQ(r.tag, 0x01) << r.fn;
        EXPECT_TRUE(r.fn % 104 == 0 || r.fn % 104 == 26) << r.fn;
    }
    // The high-rate message and the low-rate cycle's second one: each at its place.
    task_bench::Post(L1_MBX, L1_PBCCH_REQ, 0, BytesOf(RequestOf(0x4, 0x2)));
    (void)ReadFor(100);
    reads = ReadFor(6000);
    std::set<u8> tags;
    for (const Read& r : reads) {
        tags.insert(r.tag);
        if (r.tag == 0x21) {
            EXPECT_EQ(r.fn % 104, 52u);
        } else {
            EXPECT_EQ(r.tag, 0x31);
            EXPECT_EQ(r.fn % 104, 78u);
            EXPECT_EQ((r.fn / 104) % 3, 1u) << "one low-rate block a period, the second message every third";
        }
    }
    EXPECT_EQ(tags, (std::set<u8>{0x21, 0x31}));
    // A request whose timeslot is not the cell's PBCCH reads nothing; stopped, nothing comes.
    l1_PBcchReq_t elsewhere = RequestOf(0x7, 0x7);
    elsewhere.Tn = 3;
    task_bench::Post(L1_MBX, L1_PBCCH_REQ, 0, BytesOf(elsewhere));
    (void)ReadFor(100);
    EXPECT_TRUE(ReadFor(2000).empty());
    task_bench::Post(L1_MBX, L1_PBCCH_REQ, 0, BytesOf(RequestOf(0x7, 0x7)));
    (void)ReadFor(100);
    EXPECT_FALSE(ReadFor(2000).empty());
    task_bench::Post(L1_MBX, L1_STOP_CH_REQ, 0, {L1_STOP_PBCCH});
    (void)ReadFor(100);
    EXPECT_TRUE(ReadFor(2000).empty()) << "stopped";
    Stop();
}

TEST(L1StandInPbcch, DeliversTheBlocksTheBitmapsNameAtTheirFrames)
{
    ScriptedNetwork network(1000);
    WorldCell cell{.arfcn = kArfcn, .bsic = 5, .levels = {{0, -60}}};
    cell.pbcch = PbcchCell{.tn = kTn, .blocks = 2, .repeatPeriod = 2, .psi1 = Tagged(0x01), .highRate = {Tagged(0x21)},
                           .lowRate = {Tagged(0x30), Tagged(0x31), Tagged(0x32)}};
    network.Cells().Add(cell);
    g_net = &network;
    Install(network, {.arfcn = kArfcn});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, kTaskParse),
        sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<kRrMbx>),
    };
    task_bench::RunOnNewChip({.stack = kStack, .scenario = Scenario, .limit = sim::Seconds(600)});
}

}  // namespace
