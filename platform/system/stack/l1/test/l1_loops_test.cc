// The timing and power loops of a connection, closed through the air: the scripted cell measures
// the access burst's delay and assigns the timing advance it calls for, the uplink bursts then
// arrive on time; when the mobile moves away the cell orders more advance on the SACCH and the
// bursts come back on time; a power order six levels away is reached one level per 13 frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_cell_network.h"
#include "l1_dedicated.h"
#include "spc_mailbox.h"
#include "standin_rr.h"

namespace {

using namespace l1_air;
using namespace l1_standin::rr;

constexpr u32 kSim = 0;
constexpr u16 kArfcn = 40;
constexpr u8 kBsic = 0x1D;
constexpr l1_standin::Dedicated kSdcch {0x48, 2, 1, 3, kArfcn, 0};   // SDCCH/8 sub-channel 2 on TS1
constexpr sim::Time kSymbol = sim::QuarterBits(4);

sim::test::CellConfig Cell(sim::Time delay)
{
    sim::test::CellConfig c = TestCell(kArfcn, kBsic);
    c.slots[1] = sim::test::SlotUse::Scripted;
    c.tsc = kSdcch.tsc;
    c.link.propagationDelay = delay;
    return c;
}

// Idle on the cell, its CCCH read in page mode `mode` (4: every block, as for an access).
void Camp(u8 mode)
{
    InitReq(kSim);
    task_bench::Sleep(20);
    SynchReq(kSim, kArfcn, 80);
    ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, kSim, 4000).has_value());
    task_bench::Post(L1_MBX, L1_CCH_REQ, kSim, {static_cast<u8>(kArfcn), static_cast<u8>(kArfcn >> 8), 0, 1, 4, 0, 0, mode, 0, 0});
    task_bench::Sleep(200);
}

// Idle on the cell in access mode, then the access, the assignment and the connection at `level`.
void Connected(CellNetwork& cell, u8 level)
{
    Camp(4);
    RachOn(0x00, 5, 55, 7, 2);   // three bursts: any of their assignments will do
    const auto ia = WaitRr(L1_DATA_IND, kSim, 5000);
    ASSERT_TRUE(ia.has_value());
    const task_bench::Bytes assignment = PayloadOf(*ia);
    ASSERT_EQ(assignment[2], 0x3F);
    l1_standin::Dedicated c = kSdcch;
    c.ta = assignment[10];
    Connect(c, level, 64);
    ASSERT_TRUE(WaitRr(L1_CONNECT_CNF, kSim, 5000).has_value());
    cell.Order(level, c.ta);
}

void Release()
{
    task_bench::Post(L1_MBX, L1_RELEASE_REQ, kSim, {0});
    task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
    task_bench::Sleep(200);
    task_bench::Received().clear();
}

// The timing offsets of the channel's uplink bursts the cell heard since `from`.
std::vector<double> OffsetsSince(const CellNetwork& cell, size_t from)
{
    std::vector<double> out;
    const auto& bursts = cell.Uplink().Bursts();
    for (size_t i = from; i < bursts.size(); ++i) {
        if (!bursts[i].burst.access && bursts[i].tn == kSdcch.tn) { out.push_back(bursts[i].offsetSymbols); }
    }
    return out;
}

TEST(L1Loops, TheTimingAdvanceTheCellMeasuresAndOrdersBringsTheUplinkOnTime)
{
    AirBench bench;
    bench.UseLapdmTask();
    sim::test::ScriptedCell& scripted = bench.AddCell(Cell(6 * kSymbol));
    CellNetwork cell(bench, scripted, kSdcch);
    cell.MeasureTimingAdvance();
    bench.Run([&] {
        Connected(cell, 5);
        const auto& bursts = cell.Uplink().Bursts();
        ASSERT_FALSE(bursts.empty());
        EXPECT_GT(bursts.front().offsetSymbols, 12) << "the access burst comes late by the round trip";
        task_bench::Sleep(1000);
        const std::vector<double> assigned = OffsetsSince(cell, 1);
        ASSERT_GE(assigned.size(), 8u);
        for (double o : assigned) { EXPECT_NEAR(o, 0, 0.5) << "the assigned advance puts the bursts on time"; }

        // The mobile moves 4 symbols further away: the cell hears the bursts late and orders as
        // much more advance as they are late.
        sim::AirLink link = bench.Air().Link(0);
        link.propagationDelay += 4 * kSymbol;
        bench.Air().SetLink(0, link);
        task_bench::Sleep(3000);   // the frame clock follows the later downlink
        const size_t moved = bursts.size();
        task_bench::Sleep(500);
        const std::vector<double> late = OffsetsSince(cell, moved);
        ASSERT_FALSE(late.empty());
        EXPECT_GT(late.back(), 3) << "late by the longer way";
        const u8 ta = static_cast<u8>(l1_Ctx.TACtx->TACtx.Current + std::lround(late.back()));
        cell.Order(5, ta);
        task_bench::Sleep(1500);   // the order is read, then applied at the next period's end
        const size_t ordered = bursts.size();
        task_bench::Sleep(1000);
        const std::vector<double> after = OffsetsSince(cell, ordered);
        ASSERT_GE(after.size(), 8u);
        for (double o : after) { EXPECT_NEAR(o, 0, 0.5) << "back on time"; }
        EXPECT_EQ(l1_Ctx.TACtx->TACtx.Current, ta);
        EXPECT_EQ(l1_Ctx.ServMeasCfg[kSim].TA, ta);
        Release();
    }, sim::Seconds(60));
    EXPECT_EQ(cell.BadBlocks(), 0u);
}

TEST(L1Loops, APowerOrderSixLevelsAwayIsReachedOneLevelPerThirteenFrames)
{
    AirBench bench;
    bench.UseLapdmTask();
    CellNetwork cell(bench, bench.AddCell(Cell(0)), kSdcch);
    cell.Network().AssignOnAccess(kSdcch);
    struct Step {
        u32 fn;
        u8 level;
    };
    std::vector<Step> steps;
    bench.Run([&] {
        Connected(cell, 5);
        task_bench::Sleep(500);
        ASSERT_NE(l1_Ctx.TACtx, nullptr);
        cell.Order(11, 0);
        u8 level = l1_Ctx.TACtx->TxPwrCtx.Current;
        EXPECT_EQ(level, 5);
        const u32 until = l1_Ctx.Fn + 600;
        while (l1_Ctx.Fn < until) {
            task_bench::Sleep(1);
            if (l1_Ctx.TACtx->TxPwrCtx.Current != level) {
                level = l1_Ctx.TACtx->TxPwrCtx.Current;
                steps.push_back({l1_Ctx.Fn, level});
            }
        }
        Release();
    }, sim::Seconds(60));
    ASSERT_EQ(steps.size(), 6u);
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].level, 6 + i);
        EXPECT_EQ(steps[i].fn - steps[0].fn, 13 * i) << "one 2 dB step per 13 frames";
    }
    // What went out: the last bursts at level 11 (21 dBm), their SACCH header naming it.
    const auto& bursts = cell.Uplink().Bursts();
    ASSERT_FALSE(bursts.empty());
    EXPECT_NEAR(bursts.back().burst.powerCentiDbm, 2100, 150);
    ASSERT_FALSE(cell.Sacch().empty());
    EXPECT_EQ(cell.Sacch().back().octets[0], 11);
}

// A connection whose second frequency set starts `ahead` frames after the current frame: a
// starting time one frame away (already passed by the time the job starts) switches at once,
// one 100 frames away in the frame before the starting time, 99 frames after the request.
TEST(L1Loops, StartingTimesOneAndOneHundredFramesAwaySwitchTheFrequencySets)
{
    for (const u16 ahead : {1, 100}) {
        SCOPED_TRACE(ahead);
        AirBench bench;
        bench.UseLapdmTask();
        CellNetwork cell(bench, bench.AddCell(Cell(0)), kSdcch);
        cell.Network().AssignOnAccess(kSdcch);
        l1_FreqParam_t before {.NbArfcn = 1, .Maio = 0, .Hsn = 0, .Pad = 0, .MA = {kArfcn}};
        l1_FreqParam_t after = before;
        u16 st = 0;
        u32 requestRfn = 0, switchRfn = 0;
        bench.Run([&] {
            Camp(0);
            l1_ConnectReq_t req {};
            req.FreqParam[0] = &before;
            req.FreqParam[1] = &after;
            req.ChanType = kSdcch.chanType;
            req.TdmaOffset = kSdcch.sub;
            req.TN = kSdcch.tn;
            req.Tsc = kSdcch.tsc;
            req.Arfcn = kArfcn;
            req.PowerLevel = 5;
            req.CellOptions.Rlt = 64;
            requestRfn = l1_Ctx.RFn;   // the cell's frame clock: camped, the layer follows it
            st = static_cast<u16>((requestRfn + ahead) % L1_RFN_MAX);
            req.ST = st;
            task_bench::Post(L1_MBX, L1_CONNECT_REQ, kSim, BytesOf(req));
            while (switchRfn == 0 && l1_Ctx.RFn != (requestRfn + 300) % L1_RFN_MAX) {
                task_bench::Sleep(1);
                const l1_ConnectReq_t* running = l1_Ctx.ConnectReq;
                if (running != nullptr && running->FreqParam[0] == &after) { switchRfn = l1_Ctx.RFn; }
            }
            EXPECT_TRUE(WaitRr(L1_FREQ_REDEF_CNF, kSim, 100).has_value());
            EXPECT_TRUE(WaitRr(L1_CONNECT_CNF, kSim, 100).has_value());
            Release();
        }, sim::Seconds(60));
        ASSERT_NE(switchRfn, 0u) << "the second set never came into use";
        if (ahead == 1) {
            EXPECT_LE((switchRfn + L1_RFN_MAX - requestRfn) % L1_RFN_MAX, 3u) << "at once";
        } else {
            EXPECT_EQ(switchRfn, (st + L1_RFN_MAX - 1) % L1_RFN_MAX) << "in the frame that programs the starting time's";
        }
    }
}

// The changes of a running connection: a new frequency set replacing one still waiting comes
// into use at its starting time (the replaced and the retired sets' messages freed), new cell
// options set DTX and the radio-link counter, PHYSICAL INFORMATION's timing advance moves the
// uplink; without a connection each request is dropped.
TEST(L1Loops, FrequencyRedefinitionCellOptionsAndPhysicalInformationChangeTheConnection)
{
    AirBench bench;
    bench.UseLapdmTask();
    CellNetwork cell(bench, bench.AddCell(Cell(0)), kSdcch);
    cell.Network().AssignOnAccess(kSdcch);
    auto redef = [](u16 st, u8 hsn) {
        l1_FreqRedefReq_t r {};
        r.ST = st;
        r.FreqParam = {.NbArfcn = 1, .Maio = 0, .Hsn = hsn, .Pad = 0, .MA = {kArfcn}};
        task_bench::Post(L1_MBX, L1_FREQ_REDEF_REQ, kSim, BytesOf(r));
    };
    auto hsnInUse = [] {
        const l1_ConnectReq_t* req = l1_Ctx.ConnectReq;
        return req == nullptr || req->FreqParam[0] == nullptr ? -1 : req->FreqParam[0]->Hsn;
    };
    bench.Run([&] {
        Connected(cell, 5);
        task_bench::Sleep(500);
        ASSERT_NE(l1_Ctx.ConnectReq, nullptr);
        const u32 now = l1_Ctx.RFn;
        redef(static_cast<u16>((now + 200) % L1_RFN_MAX), 5);
        const u16 st = static_cast<u16>((now + 60) % L1_RFN_MAX);
        redef(st, 9);
        u32 switchRfn = 0;
        while (switchRfn == 0 && l1_Ctx.RFn != (now + 300) % L1_RFN_MAX) {
            task_bench::Sleep(1);
            if (hsnInUse() == 9) { switchRfn = l1_Ctx.RFn; }
        }
        EXPECT_EQ(switchRfn, (st + L1_RFN_MAX - 1) % L1_RFN_MAX) << "in the frame that programs the starting time's";
        EXPECT_TRUE(WaitRr(L1_FREQ_REDEF_CNF, kSim, 100).has_value());
        task_bench::Sleep(1200);
        EXPECT_EQ(hsnInUse(), 9) << "the replaced set never comes";
        EXPECT_FALSE(WaitRr(L1_FREQ_REDEF_CNF, kSim, 10).has_value());
        redef(static_cast<u16>((l1_Ctx.RFn + 1) % L1_RFN_MAX), 11);
        task_bench::Sleep(50);
        EXPECT_EQ(hsnInUse(), 11) << "a starting time next frame: at once";

        task_bench::Post(L1_MBX, L1_CELLOPTUPDT_REQ, kSim, BytesOf(l1_CellOpt_t {.Pwrc = TRUE, .Rlt = 20, .Dtx = 2, .Pad = 0}));
        task_bench::Sleep(20);
        EXPECT_EQ(g_mailbox.pal2spc.dtxAllowed, 0);
        EXPECT_EQ(CellOn(kSim, kArfcn)->RLInit, 20);
        EXPECT_LE(CellOn(kSim, kArfcn)->RLCnt, 20);
        EXPECT_EQ(l1_Ctx.ConnectReq->CellOptions.Rlt, 20);
        EXPECT_FALSE(l1_Ctx.ServMeasCfg[kSim].PwrC) << "one carrier: no hopping";
        task_bench::Post(L1_MBX, L1_CELLOPTUPDT_REQ, kSim, BytesOf(l1_CellOpt_t {.Pwrc = TRUE, .Rlt = 32, .Dtx = 0, .Pad = 0}));
        task_bench::Sleep(20);
        EXPECT_EQ(g_mailbox.pal2spc.dtxAllowed, 1);

        const size_t before = cell.Uplink().Bursts().size();
        task_bench::Sleep(300);
        const std::vector<double> at0 = OffsetsSince(cell, before);
        task_bench::Post(L1_MBX, L1_PHY_INFO_REQ, kSim, {7});
        task_bench::Post(L1_MBX, L1_PHY_INFO_REQ, kSim, {64});   // out of range: ignored
        task_bench::Sleep(50);
        EXPECT_EQ(l1_Ctx.TACtx->TACtx.Current, 7);
        EXPECT_EQ(l1_Ctx.ServMeasCfg[kSim].TA, 7);
        const size_t moved = cell.Uplink().Bursts().size();
        task_bench::Sleep(300);
        const std::vector<double> at7 = OffsetsSince(cell, moved);
        ASSERT_FALSE(at0.empty());
        ASSERT_FALSE(at7.empty());
        EXPECT_NEAR(at0.back() - at7.back(), 7, 0.5) << "seven bit periods earlier";
        Release();

        redef(static_cast<u16>((l1_Ctx.RFn + 50) % L1_RFN_MAX), 3);
        task_bench::Post(L1_MBX, L1_CELLOPTUPDT_REQ, kSim, BytesOf(l1_CellOpt_t {}));
        task_bench::Post(L1_MBX, L1_PHY_INFO_REQ, kSim, {3});
        task_bench::Sleep(300);
        EXPECT_FALSE(WaitRr(L1_FREQ_REDEF_CNF, kSim, 10).has_value());
    }, sim::Seconds(60));
    EXPECT_EQ(cell.BadBlocks(), 0u);
}

}  // namespace
