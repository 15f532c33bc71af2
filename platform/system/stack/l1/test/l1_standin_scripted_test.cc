// The layer-1 stand-in on its scripted back end, driven by a test task in RR's place: layer 1's
// requests posted directly, LAPDm as a task of the booted firmware, libosmocore's LAPDm as the
// network's data link. The random access and its IMMEDIATE ASSIGNMENT, the connection, SAPI 0
// and SAPI 3 both ways, and the release.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
#include <osmocom/gsm/protocol/gsm_08_58.h>
}

#include "il_window.h"
#include "itf_l1.h"
#include "itf_lap.h"
#include "l1_standin.h"
#include "lap.h"
#include "scripted_network.h"
#include "standin_rr.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using task_bench::Bytes;
using namespace l1_standin;
using namespace l1_standin::rr;

constexpr u8 kRrMbx = 3;
constexpr u16 kArfcn = 871;
constexpr Dedicated kSdcch{0x43, 1, 0, 7, kArfcn, 2};   // SDCCH/4 sub-channel 1, TSC 7, TA 2
constexpr u32 kFirstFn = 2715648 - 3000;                  // the hyperframe wraps during the test

ScriptedNetwork* g_net;

std::optional<task_bench::Got> Wait(u32 id, u32 ms = 20000) { return task_bench::WaitFor(task_bench::Message(id), ms, 5); }

bool WaitNet(u8 rslType, size_t count, u32 ms = 20000)
{
    return task_bench::WaitUntil([&] { return g_net->Link().EventsOf(rslType).size() >= count; }, ms, 10);
}

void AccessAndConnection()
{
    // Channel request for a location update with NECI 1: 000 and five random bits, three bursts.
    RachOn(0x00, 5, 55, 7, 2);
    std::vector<task_bench::Got> reported;
    for (int i = 0; i < 3; ++i) {
        auto ind = Wait(L1_RACH_IND);
        ASSERT_TRUE(ind.has_value()) << "burst " << i;
        reported.push_back(*ind);
    }
    task_bench::Sleep(2000);
    ASSERT_EQ(g_net->Accesses().size(), 3u) << "NbMaxRetrans 2: three bursts, no more";
    EXPECT_FALSE(Wait(L1_RACH_IND, 10).has_value());
    for (size_t i = 0; i < reported.size(); ++i) {
        const auto rach = BodyOf<l1_RachInd_t>(reported[i]);
        const Access& access = g_net->Accesses()[i];
        EXPECT_EQ(rach.Info, access.ra) << "the content sent is the one reported";
        EXPECT_EQ(rach.Info & 0xE0, 0) << "the cause bits stay";
        EXPECT_EQ(rach.RFN, access.fn % 42432) << "reduced frame number of the burst";
        EXPECT_TRUE(IsRachFrame(access.fn));
        if (i > 0) {   // S + 0..T-1 RACH frames apart
            const u32 gap = (access.fn + 2715648 - g_net->Accesses()[i - 1].fn) % 2715648;
            EXPECT_GT(gap, 55u);
        }
    }
    // The network answered each burst; each IMMEDIATE ASSIGNMENT reached RR on the CCCH, its
    // request reference naming the burst's content and frame as libosmocore reads the frame.
    for (size_t i = 0; i < reported.size(); ++i) {
        auto ind = Wait(L1_DATA_IND);
        ASSERT_TRUE(ind.has_value()) << "assignment " << i;
        EXPECT_EQ(ind->mbx, kRrMbx);
        const l1_DataInd_t hdr = BodyOf<l1_DataInd_t>(*ind);
        EXPECT_EQ(hdr.ChnId, L1_CCCH_ID);
        EXPECT_EQ(hdr.Arfcn, kArfcn);
        const Bytes ia = PayloadOf(*ind);
        ASSERT_EQ(ia.size(), 23u);
        EXPECT_EQ(ia[1], 0x06);
        EXPECT_EQ(ia[2], 0x3F);
        const auto rach = BodyOf<l1_RachInd_t>(reported[i]);
        gsm_time t;
        gsm_fn2gsmtime(&t, rach.RFN);
        EXPECT_EQ(ia[7], rach.Info);
        EXPECT_EQ(ia[8], (t.t1 % 32) << 3 | t.t3 >> 3);
        EXPECT_EQ(ia[9], (t.t3 & 7) << 5 | t.t2);
        EXPECT_EQ(ia[4], 0x28) << "SDCCH/4 sub-channel 1 (00101) on TS0";
        EXPECT_EQ(ia[10], kSdcch.ta);
        EXPECT_TRUE(g_net->CcchSent()[i].fn % 51 == 6 || g_net->CcchSent()[i].fn % 51 == 12 || g_net->CcchSent()[i].fn % 51 == 16);
    }

    task_bench::Post(L1_MBX, L1_RACHOFF_REQ, 0, {0});
    Connect(kSdcch);
    ASSERT_TRUE(Wait(L1_CONNECT_CNF).has_value());

    // SAPI 0 with the initial message; contention resolution through libosmocore's UA.
    ToLapdm(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, kLocationUpdate);
    ASSERT_TRUE(Wait(LAP_ESTABLISH_CNF).has_value());
    ASSERT_TRUE(WaitNet(RSL_MT_EST_IND, 1));
    EXPECT_EQ(g_net->Link().EventsOf(RSL_MT_EST_IND)[0].l3, kLocationUpdate);

    // Data both ways on SAPI 0, some longer than a frame.
    const Bytes up[] = {Numbered(0x10, 3), Numbered(0x20, 40)};
    const Bytes down[] = {Numbered(0x30, 17), Numbered(0x40, 60)};
    for (const Bytes& m : up) { ToLapdm(LAP_DATA_REQ, LAP_SAPI0_IDX, m); }
    for (const Bytes& m : down) { g_net->Link().Send(0, m); }
    ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND, 2, 60000));
    for (size_t i = 0; i < 2; ++i) {
        auto ind = Wait(LAP_DATA_IND, 60000);
        ASSERT_TRUE(ind.has_value()) << "downlink " << i;
        EXPECT_EQ(PayloadOf(*ind), down[i]) << "downlink " << i;
        EXPECT_EQ(g_net->Link().EventsOf(RSL_MT_DATA_IND)[i].l3, up[i]) << "uplink " << i;
    }

    // SAPI 3 on the SDCCH: the mobile establishes it, then a short message each way.
    ToLapdm(LAP_ESTABLISH_REQ, LAP_SAPI3_IDX);
    ASSERT_TRUE(Wait(LAP_ESTABLISH_CNF).has_value());
    ASSERT_TRUE(WaitNet(RSL_MT_EST_IND, 2));
    EXPECT_EQ(g_net->Link().EventsOf(RSL_MT_EST_IND)[1].sapi, 3);
    const Bytes sms = Numbered(0x09, 30);
    ToLapdm(LAP_DATA_REQ, LAP_SAPI3_IDX, sms);
    g_net->Link().Send(3, Numbered(0x50, 25));
    ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND, 3, 60000));
    EXPECT_EQ(g_net->Link().EventsOf(RSL_MT_DATA_IND)[2].sapi, 3);
    EXPECT_EQ(g_net->Link().EventsOf(RSL_MT_DATA_IND)[2].l3, sms);
    auto sapi3 = Wait(LAP_DATA_IND, 60000);
    ASSERT_TRUE(sapi3.has_value());
    EXPECT_EQ(il_WindowOf(sapi3->body).hdr[0], LAP_SAPI3_IDX);
    EXPECT_EQ(PayloadOf(*sapi3), Numbered(0x50, 25));

    // The network releases SAPI 0 (DISC, UA); RR hears it and releases the channel.
    g_net->Link().Release(0, false);
    ASSERT_TRUE(Wait(LAP_RELEASE_IND, 30000).has_value());
    ASSERT_TRUE(WaitNet(RSL_MT_REL_CONF, 1));
    task_bench::Post(L1_MBX, L1_RELEASE_REQ, 0, {0});
    task_bench::Sleep(500);
    const size_t sent = Uplink().size();
    task_bench::Sleep(1000);
    EXPECT_EQ(Uplink().size(), sent) << "nothing on the uplink after the release";
    // Each frame in the uplink was taken once and reached the network once, in order: the data
    // the network's layer 3 got equals what RR sent.
    EXPECT_EQ(g_net->Link().EventsOf(RSL_MT_DATA_IND).size(), 3u);
    Stop();
}

class L1StandInScripted : public ::testing::Test {};

TEST_F(L1StandInScripted, AccessAssignmentConnectionDataOnBothSapisAndRelease)
{
    ScriptedNetwork network(kFirstFn);
    network.AssignOnAccess(kSdcch);
    g_net = &network;
    Install(network, {.arfcn = kArfcn});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, kTaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
        sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<kRrMbx>),
    };
    task_bench::RunOnNewChip({.stack = kStack, .scenario = AccessAndConnection, .limit = sim::Seconds(600)});
    EXPECT_EQ(MissedFrames(), 0u) << "the frame clock runs every frame";
}

}  // namespace
