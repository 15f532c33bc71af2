// Neighbour monitoring through the BCPU program over scripted cells: eight neighbours at known
// levels reported after one sweep with the serving cell's RXLEV and RXQUAL, the extended list
// in turn with the normal one, network-controlled reports, refused lists, and the packet
// measurement filters.
#include <gtest/gtest.h>

#include <vector>

#include "hal_critical_section.h"
#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_idle.h"
#include "l1_monitor.h"
#include "scripted_band.h"
#include "sxr_jbsd.h"

namespace {

using namespace l1_air;
using sim::test::CarrierLevel;

constexpr u32 kSim = 0;
constexpr CarrierLevel kServing {40, -60};
constexpr CarrierLevel kNeighbours[] = {{3, -55},  {8, -66},  {13, -72}, {18, -80},
                                        {23, -87}, {28, -93}, {33, -99}, {46, -104}};

task_bench::Bytes MonitorList(std::vector<u16> arfcns, u8 tag = 1)
{
    task_bench::Bytes body {static_cast<u8>(arfcns.size()), tag, 0, 0};
    for (u16 a : arfcns) { body.insert(body.end(), {static_cast<u8>(a), static_cast<u8>(a >> 8)}); }
    body.resize(4 + 2 * L1_MONITOR_LIST_SIZE, 0);
    return body;
}

std::vector<u16> ListArfcns()
{
    std::vector<u16> out {static_cast<u16>(kServing.arfcn)};
    for (const CarrierLevel& n : kNeighbours) { out.push_back(static_cast<u16>(n.arfcn)); }
    return out;
}

// The serving cell with its broadcast channels, the neighbours as plain carriers.
void AddCells(AirBench& bench)
{
    sim::test::CellConfig serving;
    serving.arfcn = kServing.arfcn;
    serving.bsic = 0x1D;
    serving.levelDbm = kServing.levelDbm;
    serving.link.epoch = sim::QuarterBits(1234);
    serving.link.fnAtEpoch = 5000;
    bench.AddCell(serving);
    for (const auto& cell : sim::test::BandAtLevels(kNeighbours)) { bench.AddCell(cell); }
}

// Camped on the serving cell: synchronised, idle.
void Camp()
{
    InitReq(kSim);
    task_bench::Sleep(20);
    SynchReq(kSim, static_cast<u16>(kServing.arfcn), 80);
    ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, kSim, 4000).has_value());
    l1a_ASynchChangeState(L1_STATE_ARG(L1_STATE_IDLE, 0) | L1_STATE_ARG_SIM(kSim));
    task_bench::Sleep(20);
}

// The l1_MonitorInd_t fields after RlaL.
constexpr std::size_t kRxLevFull = 2 + L1_MONITOR_LIST_SIZE;
constexpr std::size_t kRxQualFull = kRxLevFull + 3;
constexpr std::size_t kExtended = kRxLevFull + 10;

TEST(L1Monitoring, EightNeighboursReportAfterOneSweepWithTheServingCell)
{
    AirBench bench;
    AddCells(bench);
    bench.Run([&] {
        Camp();
        task_bench::Post(L1_MBX, L1_MONITOR_REQ, kSim, MonitorList(ListArfcns(), 1));
        task_bench::Sleep(1);
        {
            // What the paging blocks' decoding has summed meanwhile: 10 bit errors in 2000 bits.
            CriticalSection cs;
            l1_Ctx.ServMeasCfg[kSim].WrongBitCumul = 10;
            l1_Ctx.ServMeasCfg[kSim].TotalBit = 2000;
        }
        const sim::Time asked = sim::Chip::Current().Now();
        const auto ind = WaitRr(L1_MONITOR_IND, kSim, 3000);
        ASSERT_TRUE(ind.has_value());
        // One sweep: nine carriers four times, two windows every other frame, well inside a second.
        EXPECT_LT(ind->at - asked, sim::Milliseconds(400));
        EXPECT_EQ(ind->At(0), 9);
        EXPECT_EQ(ind->At(1), 1);
        EXPECT_NEAR(ind->At(2), -kServing.levelDbm, 2);
        for (std::size_t i = 0; i < std::size(kNeighbours); ++i) {
            EXPECT_NEAR(ind->At(3 + i), -kNeighbours[i].levelDbm, 2) << kNeighbours[i].arfcn;
        }
        EXPECT_NEAR(ind->At(kRxLevFull), 110 + kServing.levelDbm, 2);
        EXPECT_EQ(ind->At(kRxLevFull + 1), ind->At(kRxLevFull));
        EXPECT_EQ(ind->At(kRxQualFull), l1s_RxQual(10, 2000));
        EXPECT_EQ(ind->At(kRxQualFull), 2);   // 5 errors in 1024
        EXPECT_EQ(ind->At(kExtended), 0);
        EXPECT_EQ(l1_Ctx.ServMeasCfg[kSim].TotalBit, 0);   // the sums start again
        // The next report comes a paging period later.
        const auto next = WaitRr(L1_MONITOR_IND, kSim, 3000);
        ASSERT_TRUE(next.has_value());
        EXPECT_GT(next->at - ind->at, sim::Milliseconds(800));
        InitReq(kSim);
        task_bench::Sleep(20);
    });
}

// Synchronised but not yet camped, the module keeps its own frame timing: a serving cell whose
// timeslot 0 starts near the end of that frame has its bursts read across the frame's end, and
// the radio lengthens those frames and makes the following ones up by setting their windows up
// earlier. A monitoring window planned at the very start of such a frame would have to be set up
// before the frame began. With the BCCH read all the while, for cells at several timings, the
// monitoring must go on and be reported.
TEST(L1Monitoring, MonitoringGoesOnWhileTheBcchIsReadAcrossTheFramesEnd)
{
    for (const s32 epochQb : {0, 1234, 2500, 4000, 4700}) {
        SCOPED_TRACE(testing::Message() << "serving cell's epoch at quarter bit " << epochQb);
        AirBench bench;
        sim::test::CellConfig serving;
        serving.arfcn = kServing.arfcn;
        serving.bsic = 0x1D;
        serving.levelDbm = kServing.levelDbm;
        serving.link.epoch = sim::QuarterBits(epochQb);
        serving.link.fnAtEpoch = 5000;
        bench.AddCell(serving);
        for (const auto& cell : sim::test::BandAtLevels(kNeighbours)) { bench.AddCell(cell); }
        bench.Run([&] {
            InitReq(kSim);
            task_bench::Sleep(20);
            SynchReq(kSim, static_cast<u16>(kServing.arfcn), 80);
            ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, kSim, 4000).has_value());
            BcchReq(kSim, static_cast<u16>(kServing.arfcn), 0xFF, 200);   // every TC, many times
            task_bench::Post(L1_MBX, L1_MONITOR_REQ, kSim, MonitorList(ListArfcns()));
            for (int i = 0; i < 3; ++i) { ASSERT_TRUE(WaitRr(L1_MONITOR_IND, kSim, 3000).has_value()) << i; }
            InitReq(kSim);
            task_bench::Sleep(20);
        });
    }
}

TEST(L1Monitoring, AnExtendedListIsReportedOnceBetweenNormalReports)
{
    AirBench bench;
    AddCells(bench);
    bench.Run([&] {
        Camp();
        task_bench::Post(L1_MBX, L1_MONITOR_REQ, kSim, MonitorList(ListArfcns()));
        task_bench::Post(L1_MBX, L1_EXTD_MONITOR_REQ, kSim, MonitorList({3, 8, 60}, 0));
        std::vector<int> extended;
        for (int i = 0; i < 3; ++i) {
            const auto ind = WaitRr(L1_MONITOR_IND, kSim, 3000);
            ASSERT_TRUE(ind.has_value());
            extended.push_back(ind->At(kExtended));
            if (ind->At(kExtended) != 0) {
                EXPECT_EQ(ind->At(0), 3);
                EXPECT_NEAR(ind->At(2), 55, 2);
                EXPECT_GT(ind->At(4), 104);   // nothing on carrier 60
            }
        }
        EXPECT_EQ(extended, (std::vector<int>{0, 1, 0}));
        InitReq(kSim);
        task_bench::Sleep(20);
    });
}

TEST(L1Monitoring, NetworkControlledReportsCarryEachCarriersRxLev)
{
    AirBench bench;
    AddCells(bench);
    bench.Run([&] {
        Camp();
        task_bench::Post(L1_MBX, L1_MONITOR_REQ, kSim, MonitorList(ListArfcns(), 1));
        // NC2, reporting period index 4 in idle: 4 x 104 frames rounded to paging periods.
        task_bench::Post(L1_MBX, L1_NC_MONITOR_REQ, kSim, {2, 4, 2, 0});
        const auto nc = WaitRr(L1_NC_MONITOR_IND, kSim, 4000);
        ASSERT_TRUE(nc.has_value());
        EXPECT_EQ(nc->At(0), 9);
        EXPECT_EQ(nc->At(1), 1);
        EXPECT_EQ(nc->At(2), 255);
        EXPECT_NEAR(nc->At(3), 110 + kServing.levelDbm, 2);
        for (std::size_t i = 0; i < std::size(kNeighbours); ++i) {
            EXPECT_NEAR(nc->At(4 + i), 110 + kNeighbours[i].levelDbm, 2) << kNeighbours[i].arfcn;
        }
        EXPECT_EQ(l1_Ctx.MeasCfg[kSim].NcMeasState, L1_STATE_IDLE);
        // Mode 0 ends the reports.
        task_bench::Post(L1_MBX, L1_NC_MONITOR_REQ, kSim, {0, 0, 0, 0});
        task_bench::Sleep(20);
        (void)task_bench::Take(task_bench::Message(L1_NC_MONITOR_IND));
        EXPECT_EQ(l1_Ctx.MeasCfg[kSim].NcMeasCumul, nullptr);
        EXPECT_FALSE(WaitRr(L1_NC_MONITOR_IND, kSim, 3000).has_value());
        InitReq(kSim);
        task_bench::Sleep(20);
    });
}

TEST(L1Monitoring, AnInitialisationEndsTheNetworkControlledReports)
{
    AirBench bench;
    AddCells(bench);
    bench.Run([&] {
        Camp();
        task_bench::Post(L1_MBX, L1_MONITOR_REQ, kSim, MonitorList(ListArfcns(), 1));
        task_bench::Post(L1_MBX, L1_NC_MONITOR_REQ, kSim, {2, 4, 2, 0});
        ASSERT_TRUE(WaitRr(L1_NC_MONITOR_IND, kSim, 4000).has_value());
        InitReq(kSim);
        task_bench::Sleep(20);
        (void)task_bench::Take(task_bench::Message(L1_NC_MONITOR_IND));
        EXPECT_EQ(l1_Ctx.MeasCfg[kSim].NcMeasCumul, nullptr);
        EXPECT_FALSE(WaitRr(L1_NC_MONITOR_IND, kSim, 3000).has_value()) << "no report timer left behind";
    });
}

TEST(L1Monitoring, RefusesListsPastTheirMessageOrLimit)
{
    AirBench bench;
    AddCells(bench);
    bench.Run([&] {
        Camp();
        task_bench::Bytes tooMany = MonitorList(ListArfcns());
        tooMany[0] = L1_MONITOR_LIST_SIZE + 1;
        task_bench::Post(L1_MBX, L1_MONITOR_REQ, kSim, tooMany);
        task_bench::Post(L1_MBX, L1_MONITOR_REQ, kSim, {9, 1, 0, 0, 40, 0});   // nine announced, one there
        task_bench::Post(L1_MBX, L1_EXTD_MONITOR_REQ, kSim, {4, 0});
        task_bench::Post(L1_MBX, L1_MONITOR_REQ, 2, MonitorList(ListArfcns()));
        task_bench::Post(L1_MBX, L1_NC_MONITOR_REQ, kSim, {2});
        task_bench::Post(L1_MBX, L1_PMEAS_CTRL_REQ, kSim, {0, 1});
        task_bench::Sleep(300);
        EXPECT_EQ(l1_Ctx.MonitorReq[kSim], nullptr);
        EXPECT_EQ(l1_Ctx.ExtdMonitorReq[kSim], nullptr);
        EXPECT_EQ(l1_Ctx.MeasCfg[kSim].Meas, nullptr);
        EXPECT_EQ(l1_Ctx.PMeasCtrlReq[kSim], nullptr);
        EXPECT_EQ(l1_Ctx.MeasCfg[kSim].PacketMeas, 0);
        EXPECT_TRUE(task_bench::Of(task_bench::Message(L1_MONITOR_IND)).empty());
        InitReq(kSim);
        task_bench::Sleep(20);
    });
}

// A cell change: the serving carrier's place in the stored list follows the new serving cell,
// and the reports give its level as the serving one.
TEST(L1Monitoring, TheStoredListFollowsTheServingCarrierAfterACellChange)
{
    constexpr u16 kOther = 60;
    AirBench bench;
    AddCells(bench);
    sim::test::CellConfig other;
    other.arfcn = kOther;
    other.bsic = 0x22;
    other.levelDbm = -75;
    other.link.epoch = sim::QuarterBits(3321);
    other.link.fnAtEpoch = 90000;
    bench.AddCell(other);
    auto camp = [](u16 arfcn) {
        task_bench::Post(L1_MBX, L1_CCH_REQ, kSim, {static_cast<u8>(arfcn), static_cast<u8>(arfcn >> 8), 0, 1, 2, 0, 0, 0, 0, 0});
        task_bench::Sleep(100);
    };
    bench.Run([&] {
        InitReq(kSim);
        task_bench::Sleep(20);
        SynchReq(kSim, static_cast<u16>(kServing.arfcn), 80);
        ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, kSim, 4000).has_value());
        camp(static_cast<u16>(kServing.arfcn));
        task_bench::Post(L1_MBX, L1_MONITOR_REQ, kSim, MonitorList({static_cast<u16>(kServing.arfcn), 3, kOther}, 1));
        task_bench::Sleep(20);
        ASSERT_NE(l1_Ctx.Serving[kSim].Cell, nullptr);
        EXPECT_EQ(l1_Ctx.Serving[kSim].Cell->Arfcn, kServing.arfcn);
        EXPECT_EQ(l1_Ctx.MeasCfg[kSim].ServingIdx, 0);
        const auto before = WaitRr(L1_MONITOR_IND, kSim, 3000);
        ASSERT_TRUE(before.has_value());
        EXPECT_NEAR(before->At(kRxLevFull), 110 + kServing.levelDbm, 2);

        // The neighbour synchronised, then the reselection's camping request.
        SynchReq(kSim, kOther, 75);
        ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, kSim, 4000).has_value());
        camp(kOther);
        ASSERT_EQ(l1_Ctx.Serving[kSim].Cell->Arfcn, kOther);
        EXPECT_EQ(l1_Ctx.MeasCfg[kSim].ServingIdx, 2) << "the new serving carrier's place";
        task_bench::Received().clear();
        const auto after = WaitRr(L1_MONITOR_IND, kSim, 3000);
        ASSERT_TRUE(after.has_value());
        EXPECT_NEAR(after->At(kRxLevFull), 110 + other.levelDbm, 2) << "the new serving cell's level";
        task_bench::Post(L1_MBX, L1_STOP_CH_REQ, kSim, {L1_STOP_CCCH | L1_STOP_BCCH});
        task_bench::Sleep(50);
        InitReq(kSim);
        task_bench::Sleep(20);
    });
}

TEST(L1Monitoring, PacketMeasurementParametersSetTheFilters)
{
    struct Case {
        const char* what;
        u8 state;
        l1_PMeasCtrlReq_t req;
        u16 f, vf;
        u8 intvF;
        u16 intF;
    };
    const Case cases[] = {
        // T_AVG_T 3 on the BCCH: F = 0x8000 / 2 x 100/141.
        {"transfer, BCCH", L1_STATE_PACKET, {0, 0, 3, 0, 0, 4, 10}, 0x8000 / 2 * 100 / 141, 1, 4, 64},
        {"transfer, PDCH", L1_STATE_PACKET, {0, 0, 4, 0, 1, 5, 10}, 0x8000 / 8, 1, 5, 256 * 10 / 56},
        // Idle with four multiframes a paging period: e = 16, T_AVG_W 25 gives 16 x 1.4 x 4096 / 384.
        {"idle", L1_STATE_IDLE, {0, 25, 0, 0, 0, 0, 10}, 0x8000 / 238, 238, 1, 256},
        {"idle, short average", L1_STATE_IDLE, {0, 2, 0, 0, 0, 0, 10}, 0x8000 / 5, 5, 1, 256},
    };
    AirBench bench;
    bench.Run([&] {
        InitReq(kSim);
        task_bench::Sleep(20);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            {
                CriticalSection cs;
                l1_Ctx.State[kSim] = c.state;
            }
            const auto& r = c.req;
            task_bench::Post(L1_MBX, L1_PMEAS_CTRL_REQ, kSim, {r.Alpha, r.TAvgW, r.TAvgT, r.Pb, r.PCMeasChan, r.NAvgI, r.TxPwrMax});
            task_bench::Sleep(20);
            const l1_ServMeasCfg_t& s = l1_Ctx.ServMeasCfg[kSim];
            EXPECT_EQ(s.F, c.f);
            EXPECT_EQ(s.vF, c.vf);
            EXPECT_EQ(s.IntvF, c.intvF);
            EXPECT_EQ(s.IntF, c.intF);
            EXPECT_EQ(s.PcMeasBcch, c.state == L1_STATE_PACKET && r.PCMeasChan == 0 ? 1 : 0);
        }
        // Averaging periods past their range are limited.
        task_bench::Post(L1_MBX, L1_PMEAS_CTRL_REQ, kSim, {0, 40, 30, 0, 0, 20, 10});
        task_bench::Sleep(20);
        ASSERT_NE(l1_Ctx.PMeasCtrlReq[kSim], nullptr);
        EXPECT_EQ(l1_Ctx.PMeasCtrlReq[kSim]->TAvgW, 25);
        EXPECT_EQ(l1_Ctx.PMeasCtrlReq[kSim]->TAvgT, 25);
        EXPECT_EQ(l1_Ctx.PMeasCtrlReq[kSim]->NAvgI, 15);
        {
            CriticalSection cs;
            l1_Ctx.State[kSim] = L1_STATE_NULL;
        }
        InitReq(kSim);
        task_bench::Sleep(20);
    });
}

}  // namespace
