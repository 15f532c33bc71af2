// The layer-1 stand-in as osmo-bts-trx's transceiver, against the network the network script
// runs on loopback (scripts/network/network.sh): layer 1's requests posted directly by a test
// task in RR's place, LAPDm as a task of the booted firmware, the chip paced to the wall clock.
// A channel request with RA 0x05 reaches osmo-bsc as a location-updating CHAN RQD, its
// IMMEDIATE ASSIGNMENT is matched, the SABM carries a LOCATION UPDATING REQUEST from the
// landed encoder, osmo-msc's answer comes back on the dedicated channel, and CHANNEL RELEASE
// ends in DISC and UA.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "cod_mm_ul_msgs.h"
#include "il_window.h"
#include "itf_l1.h"
#include "itf_lap.h"
#include "l1_standin.h"
#include "lap.h"
#include "network_log.h"
#include "osmo_trx_air.h"
#include "standin_rr.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using task_bench::Bytes;
using task_bench::Got;
using namespace l1_standin;
using namespace l1_standin::rr;

constexpr u8 kRrMbx = 3;
constexpr u8 kBsic = 63;
constexpr u16 kArfcn = 871;
constexpr u32 kSeconds = 1000;   // in the waits' milliseconds

OsmoTrxAir* g_air;
std::optional<Dedicated> g_channel;
Bytes g_answer;

// An L1_DATA_IND for RR on channel `chnId` whose octets `what` selects.
task_bench::Filter DataInd(u8 chnId, const std::function<bool(const Bytes&)>& what)
{
    return [chnId, what](const Got& g) {
        if (g.id != L1_DATA_IND || g.mbx != kRrMbx) { return false; }
        const il_Window w = il_WindowOf(g.body);
        return w.hdr.size() > 2 && w.hdr[2] == chnId && w.data.size() == 23 && what(w.data);
    };
}

// A LOCATION UPDATING REQUEST for an IMSI attach of 001010000000001 in LAI 001-01-1, CKSN 7
// (no key), from the landed encoder.
Bytes LocationUpdatingRequest()
{
    c_LOCATION_UPDATE_REQUEST r{};
    const u8 lai[5] = {0x00, 0xF1, 0x10, 0x00, 0x01};
    std::memcpy(r.LAI, lai, sizeof lai);
    r.CKSN = 7;
    r.MsClassmark1 = 0x33;
    r.LocUpRequestType = {0, 2};
    const u8 imsi[8] = {0x09, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10};
    std::memcpy(r.MobileId.value, imsi, sizeof imsi);
    r.MobileId.usedBits = 8 * sizeof imsi;
    u8 buffer[COD_MM_UL_MAX_OCTETS];
    const long bits = ENCODE_c_LOCATION_UPDATE_REQUEST(buffer, 0, &r);
    EXPECT_GT(bits, 0);
    return Bytes(buffer, buffer + (bits > 0 ? bits / 8 : 0));
}

// The channel an IMMEDIATE ASSIGNMENT (TS 44.018 9.1.18) gives: SDCCH/4 or SDCCH/8, one ARFCN.
std::optional<Dedicated> ChannelOf(const Bytes& ia)
{
    const u8 type = ia[4] >> 3;
    if ((type & 0x1C) != 0x04 && (type & 0x18) != 0x08) { return std::nullopt; }
    Dedicated c;
    c.chanType = (type & 0x1C) == 0x04 ? 0x43 : 0x44;
    c.sub = (type & 0x1C) == 0x04 ? (type & 3) : (type & 7);
    c.tn = ia[4] & 7;
    c.tsc = ia[5] >> 5;
    c.arfcn = static_cast<u16>(((ia[5] & 3) << 8) | ia[6]);
    c.ta = ia[10];
    return c;
}

// A layer-3 message from the network on SAPI 0 with this protocol discriminator and type.
task_bench::Filter Layer3(u8 pd, u8 type)
{
    return [pd, type](const Got& g) {
        if (g.id != LAP_DATA_IND) { return false; }
        const Bytes l3 = il_WindowOf(g.body).data;
        return l3.size() >= 2 && (l3[0] & 0x0F) == pd && (l3[1] & 0x3F) == type;
    };
}

void LocationUpdate()
{
    // The BTS restarts after an earlier transceiver's end before it powers this one on, and the
    // BSC then brings the cell up: SYSTEM INFORMATION TYPE 3 on the BCCH.
    const auto si3 = task_bench::WaitFor(DataInd(L1_BCCH_ID, [](const Bytes& b) { return b[1] == 0x06 && b[2] == 0x1B; }), 45 * kSeconds, 50);
    ASSERT_TRUE(si3.has_value()) << "no SYSTEM INFORMATION TYPE 3 within 45 s";

    // A channel request for a location update (NECI 1: 000 and 5 random bits; 0x05 here), and
    // the IMMEDIATE ASSIGNMENT whose request reference names its content and frame.
    std::optional<Got> assignment;
    l1_RachInd_t rach{};
    for (int attempt = 0; attempt < 5 && !assignment; ++attempt) {   // the BTS may miss a burst
        RachOn(0x05, 0, 41, 3, 0);   // one burst
        const auto ind = task_bench::WaitFor(task_bench::Message(L1_RACH_IND), 3 * kSeconds, 5);
        ASSERT_TRUE(ind.has_value()) << "no L1_RACH_IND";
        rach = BodyOf<l1_RachInd_t>(*ind);
        ASSERT_EQ(rach.Info, 0x05);
        const auto time = RequestReferenceTime(rach.RFN);
        assignment = task_bench::WaitFor(DataInd(L1_CCCH_ID, [&](const Bytes& b) {
                                             return b[1] == 0x06 && b[2] == 0x3F && b[7] == 0x05 && b[8] == time[0] && b[9] == time[1];
                                         }), 3 * kSeconds, 5);
    }
    ASSERT_TRUE(assignment.has_value()) << "no IMMEDIATE ASSIGNMENT answered RA 0x05";
    const std::string bsc = NetworkLog("bsc");
    EXPECT_NE(bsc.find("CHAN RQD: reason: Location updating (ra=0x05"), std::string::npos) << "osmo-bsc logged no CHAN RQD";
    g_channel = ChannelOf(PayloadOf(*assignment));
    ASSERT_TRUE(g_channel.has_value()) << "an SDCCH is assigned";
    EXPECT_EQ(g_channel->arfcn, kArfcn);

    task_bench::Post(L1_MBX, L1_RACHOFF_REQ, 0, {0});
    Connect(*g_channel);
    ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(L1_CONNECT_CNF), 2 * kSeconds, 5).has_value());

    // SABM with the LOCATION UPDATING REQUEST; the UA echoes it (contention resolved).
    const Bytes request = LocationUpdatingRequest();
    ASSERT_EQ(request.size(), 18u);
    ToLapdm(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, request);
    ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(LAP_ESTABLISH_CNF), 10 * kSeconds, 5).has_value()) << "no UA";

    // osmo-msc's answer: LOCATION UPDATING ACCEPT (the IMSI is osmo-hlr's) or REJECT.
    auto answer = task_bench::WaitFor([](const Got& g) { return Layer3(0x05, 0x02)(g) || Layer3(0x05, 0x04)(g); }, 15 * kSeconds, 5);
    ASSERT_TRUE(answer.has_value()) << "no LOCATION UPDATING ACCEPT or REJECT";
    g_answer = PayloadOf(*answer);
    // With a new TMSI the network waits for TMSI REALLOCATION COMPLETE (N(SD) 1, the second
    // MM message) before it releases the channel.
    if ((g_answer[1] & 0x3F) == 0x02 && g_answer.size() > 9) { ToLapdm(LAP_DATA_REQ, LAP_SAPI0_IDX, {0x05, 0x5B}); }
    ASSERT_TRUE(task_bench::WaitFor(Layer3(0x06, 0x0D), 15 * kSeconds, 5).has_value()) << "no CHANNEL RELEASE";
    // The mobile ends the link (DISC), the BTS answers UA, then the channel goes.
    ToLapdm(LAP_NORMAL_RELEASE_REQ, LAP_SAPI0_IDX);
    ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(LAP_NORMAL_RELEASE_CNF), 10 * kSeconds, 5).has_value()) << "no UA to the DISC";
    task_bench::Post(L1_MBX, L1_RELEASE_REQ, 0, {0});
    task_bench::Sleep(200);
    Stop();
}

TEST(L1StandInOsmocom, ChannelRequestAssignmentLocationUpdateAndRelease)
{
    std::string error;
    auto air = OsmoTrxAir::Open("127.0.0.1:5700", kBsic, error);
    ASSERT_NE(air, nullptr) << error;
    g_air = air.get();
    Install(*air, {.arfcn = kArfcn, .camped = true, .bcch = true});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, kTaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
        sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<kRrMbx>),
    };
    {
        sim::Board board;
        sim::Chip chip{board};
        air->Attach(chip.Events());
        const sim::RunResult r = task_bench::Run(chip, {.stack = kStack, .scenario = LocationUpdate, .limit = sim::Seconds(100)});
        air->Link().Detach();
        EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    }
    ASSERT_FALSE(g_answer.empty());
    EXPECT_EQ(g_answer[1] & 0x3F, 0x02) << "IMSI 001010000000001 is osmo-hlr's: accepted";
    std::printf("stand-in: %u uplink bursts, %u refused, %u frames run late\n%s", air->UplinkBursts(), air->RefusedBursts(),
                MissedFrames(), sim::FormatTrxLinkStats(air->Link().Stats()).c_str());
}

}  // namespace
