// A whole connection of the "RR" task with LAPDm and the layer-1 stand-in as tasks of the booted
// firmware, against the stand-in's scripted network: the channel requests go on the air, the
// network's IMMEDIATE ASSIGNMENTs (libosmocore's records) come back on the CCCH, the SABM carries
// the initial message and libosmocore's LAPDm answers with the UA that resolves the contention.
// MM, CC, RLU and the stack interface are recording doubles; the idle machines are not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <osmocom/gsm/protocol/gsm_08_58.h>
}

#include "itf_l1.h"
#include "itf_lap.h"
#include "l1_standin.h"
#include "lap.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_standin_stack.h"
#include "rr_task.h"
#include "scripted_network.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using namespace rr_test;
using l1_standin::Dedicated;
using l1_standin::ScriptedNetwork;

constexpr Dedicated kSdcch{0x43, 1, 0, 7, kServingArfcn, 2};   // SDCCH/4 sub-channel 1, TSC 7, TA 2
// A LOCATION UPDATING REQUEST (TS 24.008 9.2.15): IMSI attach, LAI 262-01-1, IMSI 262010000000001.
const Bytes kLocationUpdate = {0x05, 0x08, 0x72, 0x62, 0xF2, 0x10, 0x00, 0x01, 0x33,
                               0x08, 0x29, 0x26, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10};

ScriptedNetwork* g_net;

bool WaitNet(u8 rslType, size_t count, u32 ms = 20000)
{
    return task_bench::WaitUntil([&] { return g_net->Link().EventsOf(rslType).size() >= count; }, ms, 10);
}

void LocationUpdate()
{
    Sleep(1);
    // RR's cell as the idle machines would leave it: combined CCCH, M = 2 (three requests).
    Serve(0, {.txIntegerCode = 4, .maxRetransCode = 1, .ccchConf = 1, .neci = 1});
    ConnectReq(0, RRD_EST_LOCUP, kLocationUpdate);
    ASSERT_TRUE(WaitFor(RR_CONNECT_CNF, 0, 20000).id == RR_CONNECT_CNF);
    EXPECT_EQ(State(), RRD_COND);

    // The requests went on the air with the location-updating code and were answered; only one
    // assignment was taken, though each request got one.
    const auto& accesses = g_net->Accesses();
    ASSERT_FALSE(accesses.empty());
    for (const l1_standin::Access& a : accesses) { EXPECT_EQ(a.ra & 0xF0, 0x00) << "0000xxxx with NECI 1"; }
    const auto& requests = l1_standin::Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.id == L1_CONNECT_REQ; }), 1);
    const auto con = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.id == L1_CONNECT_REQ; });
    ASSERT_NE(con, requests.end());
    l1_ConnectReq_t req{};
    std::memcpy(&req, con->body.data(), std::min(con->body.size(), sizeof req));
    EXPECT_EQ(req.ChanType, RRG_CHAN_SDCCH4);
    EXPECT_EQ(req.TdmaOffset, kSdcch.sub);
    EXPECT_EQ(req.Tsc, kSdcch.tsc);
    EXPECT_EQ(req.TA, kSdcch.ta);

    // The network's layer 3 got the initial message from the SABM, once.
    ASSERT_TRUE(WaitNet(RSL_MT_EST_IND, 1));
    EXPECT_EQ(g_net->Link().EventsOf(RSL_MT_EST_IND).size(), 1u);
    EXPECT_EQ(g_net->Link().EventsOf(RSL_MT_EST_IND)[0].l3, kLocationUpdate);

    // MM ends it: the link is released with DISC and UA, layer 1 lets the channel go, MM hears of it.
    Abort(0);
    Sleep(500);
    EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_NORMAL});
    EXPECT_EQ(State(), RRD_VOID);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.id == L1_RELEASE_REQ; }), 1);
    const size_t sent = l1_standin::Uplink().size();
    Sleep(1000);
    EXPECT_EQ(l1_standin::Uplink().size(), sent) << "nothing on the uplink after the release";
    l1_standin::Stop();
    DropServingCells();
}

TEST(RrConnectionNetwork, LocationUpdateRequestReachesTheNetworkThroughAccessAssignmentAndSabm)
{
    ScriptedNetwork network(2715648 - 2000);   // the hyperframe wraps during the access
    network.AssignOnAccess(kSdcch);
    g_net = &network;
    RunOnStandin(network, LocationUpdate);
}

}  // namespace
