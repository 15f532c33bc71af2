// Dedicated mode of the "RR" task with LAPDm and the layer-1 stand-in as tasks over the stand-in's
// scripted world of two cells, libosmocore's LAPDm on the network's side: camped from the
// stack's start, a connection whose SACCH carries MEASUREMENT REPORTs with the level the world
// gives; a non-synchronised handover to the neighbour that the stand-in reaches with HANDOVER
// ACCESS and the network answers with PHYSICAL INFORMATION; a handover to a cell the stand-in
// cannot find (layer 1's error, back to the old channel with HANDOVER FAILURE); and the radio link
// failure when the serving cell fades. MM, CC, RLU and the stack interface are recording doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <osmocom/gsm/protocol/gsm_08_58.h>
}

#include "itf_l1.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "rr_ded.h"
#include "rr_evt.h"
#include "rr_mm_sim.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_standin_stack.h"
#include "rr_task.h"
#include "rr_world_cells.h"
#include "scripted_network.h"
#include "task_bench.h"

namespace {

using namespace rr_test;
using l1_standin::Dedicated;
using l1_standin::ScriptedNetwork;

constexpr u16 kFirst = 20, kSecond = 30, kNowhere = 40;
constexpr u8 kFirstBsic = 0x15, kSecondBsic = 0x2A;
constexpr u8 kBands = 0x4C;
constexpr u8 kHoRef = 0x21, kPhyInfoTa = 7;
// SDCCH/4 sub-channel 1 of the first cell (training sequence = its BCC).
constexpr Dedicated kSdcch{0x43, 1, 0, kFirstBsic & 7, kFirst, 2};
const Bytes kLocationUpdate = {0x05, 0x08, 0x72, 0x62, 0xF2, 0x24, 0x04, 0xD2, 0x33,
                               0x08, 0x29, 0x26, 0x24, 0x10, 0x32, 0x54, 0x76, 0x98};

ScriptedNetwork* g_net;

bool WaitNet(u8 rslType, size_t count, u32 ms = 20000) { return rr_test::WaitNet(*g_net, rslType, count, ms); }

std::vector<l1_standin::Request> RequestsOf(u32 id)
{
    std::vector<l1_standin::Request> out;
    for (const auto& r : l1_standin::Requests()) {
        if (r.id == id) { out.push_back(r); }
    }
    return out;
}

// HANDOVER COMMAND (TS 44.018 9.1.15) to an SDCCH/8 on timeslot 1 of the cell with `bsic` on
// `arfcn`, non-synchronised.
Bytes HandoverCommand(u16 arfcn, u8 bsic)
{
    const u8 cell = static_cast<u8>((arfcn >> 8 & 3) << 6 | bsic);   // BCCH ARFCN high, NCC, BCC
    return {0x06, 0x2B, cell, static_cast<u8>(arfcn), 0x41, static_cast<u8>((bsic & 7) << 5 | (arfcn >> 8 & 3)),
            static_cast<u8>(arfcn), kHoRef, 0x05, 0xD0};
}

// The MEASUREMENT REPORTs the network got on the SACCH.
std::vector<Bytes> MeasurementReports()
{
    std::vector<Bytes> out;
    for (const auto& e : g_net->Link().EventsOf(RSL_MT_UNIT_DATA_IND)) {
        if (e.sacch && e.l3.size() >= 3 && e.l3[0] == 0x06 && e.l3[1] == 0x15) { out.push_back(e.l3); }
    }
    return out;
}

u8 RxLevFull(const Bytes& report) { return report[2] & 0x3F; }

void Scenario()
{
    task_bench::Sleep(1);
    sap_StackCfg[0] = sap_StackCfgDefal;   // as the stack interface task sets it at its start
    ResetMmSims();
    rr_Data_t& ctx = rr_Data[0];
    ctx.SimPresent = TRUE;
    ctx.GprsWanted = FALSE;
    const u8 plmn[3] = {0x62, 0xF2, 0x24};
    std::memcpy(ctx.Rri.HPlmn, plmn, 3);
    std::memset(ctx.Rri.LRPlmn, 0xFF, 3);
    ctx.Rrd.SimAcc[1] = 0x01;
    task_bench::Post(RR_TASK_MBX, STK_START_REQ, 0, {kBands, 0xFF, 0xFF, 0xFF, 0});
    ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(RR_CELL_IND), 60000).has_value());
    ASSERT_EQ(ctx.MainCell->Arfcn, kFirst);
    // MM takes the cell, as it would after the cell indication.
    Post(RR_TASK_MBX, RR_CELL_RSP, 0, {static_cast<u8>(kFirst), 0});
    Sleep(1);

    // The connection, then the measurement reports of its SACCH: the first cell's -60 dBm.
    ConnectReq(0, RRD_EST_LOCUP, kLocationUpdate);
    ASSERT_EQ(WaitFor(RR_CONNECT_CNF, 0, 20000).id, RR_CONNECT_CNF);
    ASSERT_TRUE(task_bench::WaitUntil([] { return MeasurementReports().size() >= 2; }, 10000, 10));
    EXPECT_EQ(RxLevFull(MeasurementReports().back()), 50);
    EXPECT_FALSE(RequestsOf(L1_MONITOR_REQ).empty());

    // A handover to the neighbour: HANDOVER ACCESS on the new channel until PHYSICAL
    // INFORMATION, whose timing advance layer 1 gets; the link resumes there with a SABM and
// carries HANDOVER COMPLETE first.
    lapdm_net::LapdmNetwork& net = g_net->Link();
    g_net->AnswerHandoverAccess(ScriptedNetwork::PhysicalInformation{kHoRef, kPhyInfoTa});
    net.Send(0, HandoverCommand(kSecond, kSecondBsic));
    ASSERT_TRUE(WaitNet(RSL_MT_EST_IND, 2, 10000));
    ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND, 2, 5000));
    EXPECT_TRUE(net.EventsOf(RSL_MT_EST_IND)[1].l3.empty());
    EXPECT_EQ(net.EventsOf(RSL_MT_DATA_IND)[1].l3, (Bytes{0x06, 0x2C, 0x00}));
    ASSERT_TRUE(task_bench::WaitUntil([] { return State() == RRD_COND; }, 5000, 10));
    EXPECT_EQ(rr_Data[0].Rrd.L1ConI->Cs.L1Param.Arfcn, kSecond);
    ASSERT_FALSE(g_net->HandoverAccesses().empty());
    for (const auto& a : g_net->HandoverAccesses()) {
        EXPECT_EQ(a.hoRef, kHoRef);
        EXPECT_EQ(a.slot.channel, l1_standin::Channel::Sdcch);
        EXPECT_EQ(a.slot.tn, 1);
    }
    const auto phyInfo = RequestsOf(L1_PHY_INFO_REQ);
    ASSERT_EQ(phyInfo.size(), 1u);
    EXPECT_EQ(phyInfo[0].body.at(0), kPhyInfoTa);
    // Measurement reports go on on the new channel. (Their serving level is the one RR keeps
    // until the new cell's SACCH names the carriers to monitor; this network sends no SI5.)
    const size_t reports = MeasurementReports().size();
    EXPECT_TRUE(task_bench::WaitUntil([&] { return MeasurementReports().size() >= reports + 2; }, 10000, 10));

    // A handover to a cell layer 1 does not find: its error, and back on the old channel, where
    // the link is re-established and carries HANDOVER FAILURE first.
    const size_t accesses = g_net->HandoverAccesses().size();
    net.Send(0, HandoverCommand(kNowhere, kSecondBsic));
    ASSERT_TRUE(WaitNet(RSL_MT_EST_IND, 3, 10000));
    ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND, 3, 5000));
    EXPECT_TRUE(net.EventsOf(RSL_MT_EST_IND)[2].l3.empty());
    EXPECT_EQ(net.EventsOf(RSL_MT_DATA_IND)[2].l3, (Bytes{0x06, 0x28, 111}));
    ASSERT_TRUE(task_bench::WaitUntil([] { return State() == RRD_COND; }, 5000, 10));
    EXPECT_EQ(rr_Data[0].Rrd.L1ConI->Cs.L1Param.Arfcn, kSecond);
    EXPECT_EQ(g_net->HandoverAccesses().size(), accesses) << "no access where no cell is";
    std::vector<u8> hoTypes;
    for (const auto& r : RequestsOf(L1_CONNECT_REQ)) { hoTypes.push_back(r.body.at(offsetof(l1_ConnectReq_t, HoType))); }
    EXPECT_EQ(hoTypes, (std::vector<u8>{RRG_HO_IMM_ASS, RRG_HO_NON_SYNC, RRG_HO_NON_SYNC, RRG_HO_OLD_CHAN}));

    // The serving cell fades below what the mobile decodes: the radio link counter runs out and
    // the connection ends with cause 4.
    (void)TakeId(RR_MM_MBX, RR_RELEASE_IND);
    g_net->Cells().LevelAt(kSecond, sim::Chip::Current().Now(), -120);
    const Got released = WaitFor(RR_RELEASE_IND, 0, 30000);
    ASSERT_EQ(released.id, RR_RELEASE_IND);
    EXPECT_EQ(released.At(0), RRD_REL_BAD_ASSIGNMENT);
    EXPECT_EQ(State(), RRD_VOID);
    EXPECT_FALSE(RequestsOf(L1_RELEASE_REQ).empty());

    StopOnStandin();
}

}  // namespace

TEST(RrDedicatedWorld, MeasuresHandsOverWithAccessFallsBackAndLosesTheRadioLink)
{
    ScriptedNetwork network(1000);
    network.Cells().Add(WorldCellOf(kFirst, kFirstBsic, -60, 1));
    network.Cells().Add(WorldCellOf(kSecond, kSecondBsic, -75, 2));
    network.AssignOnAccess(kSdcch);
    g_net = &network;
    RunOnStandin(network, Scenario, {.config = {.arfcn = kFirst}, .leakCheck = false});
}
