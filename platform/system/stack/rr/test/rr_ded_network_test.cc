// A whole dedicated connection of the "RR" task with LAPDm and the layer-1 stand-in as tasks,
// against the stand-in's scripted network and libosmocore's LAPDm on the network's side: data
// both ways on SAPI 0 and SAPI 3, an assignment, a handover that fails and returns to the old
// channel, and the channel release with DISC and UA. Every message reaches the other side once
// and in order. MM, CC, RLU and the stack interface are recording doubles.
#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <osmocom/gsm/protocol/gsm_08_58.h>
}

#include "itf_l1.h"
#include "itf_lap.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "lap.h"
#include "rr_ded.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_standin_stack.h"
#include "rr_task.h"
#include "scripted_network.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"
#include "tshark_peer.h"

namespace {

using namespace rr_test;
using l1_standin::Dedicated;
using l1_standin::ScriptedNetwork;

constexpr Dedicated kSdcch{0x43, 1, 0, 7, kServingArfcn, 2};
const Bytes kLocationUpdate = {0x05, 0x08, 0x72, 0x62, 0xF2, 0x10, 0x00, 0x01, 0x33,
                               0x08, 0x29, 0x26, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10};

ScriptedNetwork* g_net;

size_t NetCount(u8 rslType) { return rr_test::NetCount(*g_net, rslType); }
bool WaitNet(u8 rslType, size_t count, u32 ms = 20000) { return rr_test::WaitNet(*g_net, rslType, count, ms); }

// What MM got as RR_DATA_IND, as layer-3 octets.
Bytes L3Of(const Got& g)
{
    const u16 end = static_cast<u16>(g.At(16) | g.At(17) << 8);
    const u8 offset = g.At(18);
    if (end < offset || g.body.size() < 20u + end) { return {}; }
    return Bytes(g.body.begin() + 20 + offset, g.body.begin() + 20 + end);
}

void FromMm(const Bytes& l3) { Post(RR_TASK_MBX, RR_DATA_REQ, 0, Il({}, l3, 3)); }

void Connection()
{
    Sleep(1);
    sap_StackCfg[0] = sap_StackCfgDefal;   // as the stack interface task sets it at its start
    Serve(0, {.txIntegerCode = 4, .maxRetransCode = 1, .ccchConf = 1, .neci = 1});
    ConnectReq(0, RRD_EST_LOCUP, kLocationUpdate);
    ASSERT_EQ(WaitFor(RR_CONNECT_CNF, 0, 20000).id, RR_CONNECT_CNF);
    ASSERT_EQ(State(), RRD_COND);
    lapdm_net::LapdmNetwork& net = g_net->Link();

    // SAPI 0 both ways.
    const Bytes identityReq = {0x05, 0x18, 0x01};
    net.Send(0, identityReq);
    const Got down = WaitFor(RR_DATA_IND, 0, 5000);
    ASSERT_EQ(down.id, RR_DATA_IND);
    EXPECT_EQ(L3Of(down), identityReq);
    const Bytes identityResp = {0x05, 0x19, 0x08, 0x29, 0x26, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10};
    FromMm(identityResp);
    ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND, 1));
    Bytes up = net.EventsOf(RSL_MT_DATA_IND)[0].l3;
    up[1] &= 0x3F;   // N(SD)
    EXPECT_EQ(up, identityResp);

    // A short message: the SAPI 3 link comes up first, then the message goes on it.
    const Bytes cpData = {0x09, 0x01, 0x03, 0x00, 0x01, 0x02};
    FromMm(cpData);
    ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND, 2));
    const auto est = net.EventsOf(RSL_MT_EST_IND);
    ASSERT_EQ(est.size(), 2u);
    EXPECT_EQ(est[1].sapi, 3);
    EXPECT_EQ(net.EventsOf(RSL_MT_DATA_IND)[1].sapi, 3);
    EXPECT_EQ(net.EventsOf(RSL_MT_DATA_IND)[1].l3, cpData);
    const Bytes cpAck = {0x89, 0x04};
    net.Send(3, cpAck);
    const Got sms = WaitFor(RR_DATA_IND, 0, 5000);
    EXPECT_EQ(L3Of(sms), cpAck);

    // An assignment to an SDCCH/8 on timeslot 2: the link resumes there (a SABM without
    // information) and carries ASSIGNMENT COMPLETE first.
    net.Send(0, {0x06, 0x2E, 0x42, 0xE0, kServingArfcn, 0x05});
    ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND, 3));
    ASSERT_EQ(NetCount(RSL_MT_EST_IND), 3u);
    EXPECT_TRUE(net.EventsOf(RSL_MT_EST_IND)[2].l3.empty());
    EXPECT_EQ(net.EventsOf(RSL_MT_DATA_IND)[2].l3, (Bytes{0x06, 0x29, 0x00}));
    ASSERT_TRUE(task_bench::WaitUntil([] { return State() == RRD_COND; }, 5000, 10));
    EXPECT_EQ(rr_Data[0].Rrd.L1ConI->Cs.L1Param.ChanType, RRG_CHAN_SDCCH8);
    EXPECT_EQ(rr_Data[0].Rrd.L1ConI->Cs.L1Param.TN, 2);

    // A handover nobody answers on the new channel: back on the old one with HANDOVER FAILURE.
    net.Send(0, {0x06, 0x2B, 0x1C, 40, 0x40, 0x00, 40, 0x21, 0x05, 0xD0});
    ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND, 4, 5000));
    EXPECT_EQ(NetCount(RSL_MT_EST_IND), 4u);   // nothing on the target channel, the old link again
    EXPECT_EQ(net.EventsOf(RSL_MT_DATA_IND)[3].l3, (Bytes{0x06, 0x28, 111}));
    ASSERT_TRUE(task_bench::WaitUntil([] { return State() == RRD_COND; }, 5000, 10));
    EXPECT_EQ(rr_Data[0].Rrd.L1ConI->Cs.L1Param.TN, 2);
    const auto& requests = l1_standin::Requests();
    std::vector<u8> hoTypes;
    for (const auto& r : requests) {
        if (r.id == L1_CONNECT_REQ) { hoTypes.push_back(r.body.at(offsetof(l1_ConnectReq_t, HoType))); }
    }
    EXPECT_EQ(hoTypes, (std::vector<u8>{RRG_HO_IMM_ASS, RRG_HO_ASSIGN, RRG_HO_NON_SYNC, RRG_HO_OLD_CHAN}));

    // The data link still carries data after the return.
    FromMm(identityResp);
    ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND, 5));

    // CHANNEL RELEASE: DISC, the network's UA, and MM told.
    net.Send(0, {0x06, 0x0D, 0x00});
    ASSERT_EQ(WaitFor(RR_RELEASE_IND, 0, 5000).id, RR_RELEASE_IND);
    EXPECT_EQ(State(), RRD_VOID);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.id == L1_RELEASE_REQ; }), 1);
    EXPECT_GE(NetCount(RSL_MT_REL_IND), 1u);

    // tshark reads the uplink frames that carried the RR messages as LAPDm frames with them.
    if (TsharkAvailable()) {
        std::vector<Bytes> frames;
        for (const auto& f : g_net->Frames()) {
            if (f.octets.size() >= 5 && f.octets[3] == 0x06 && (f.octets[4] == 0x29 || f.octets[4] == 0x28)) {
                frames.push_back(f.octets);
            }
        }
        ASSERT_EQ(frames.size(), 2u);
        for (size_t i = 0; i < frames.size(); ++i) {
            const TsharkReading r = TsharkFieldsOfPdu("lapdm", frames[i], {"lapdm.sapi", "gsm_a.dtap.msg_rr_type", "gsm_a.rr.RRcause"});
            EXPECT_EQ(r.at("lapdm.sapi"), "0");
            EXPECT_EQ(r.at("gsm_a.dtap.msg_rr_type"), i == 0 ? "0x29" : "0x28");
            EXPECT_EQ(r.at("gsm_a.rr.RRcause"), i == 0 ? "0" : "111");
        }
    }

    // Nothing twice: four messages up on SAPI 0, one on SAPI 3; two down to MM.
    EXPECT_EQ(NetCount(RSL_MT_DATA_IND), 5u);
    EXPECT_TRUE(TakeId(RR_MM_MBX, RR_DATA_IND).empty());
    l1_standin::Stop();
    DropServingCells();
}

TEST(RrDedicatedNetwork, DataBothWaysAssignmentFailedHandoverAndReleaseThroughLapdm)
{
    ScriptedNetwork network;
    network.AssignOnAccess(kSdcch);
    g_net = &network;
    RunOnStandin(network, Connection);
}

}  // namespace
