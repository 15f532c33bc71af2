// The layer-1 stand-in as osmo-bts-trx's transceiver, against the network the network script
// runs on loopback (scripts/network/network.sh): layer 1's requests posted directly by a test
// task in RR's place, LAPDm as a task of the booted firmware, the chip paced to the wall clock.
// A channel request with RA 0x05 reaches osmo-bsc as a location-updating CHAN RQD, its
// IMMEDIATE ASSIGNMENT is matched, the SABM carries a LOCATION UPDATING REQUEST from the
// landed encoder, osmo-msc's answer comes back on the dedicated channel, and CHANNEL RELEASE
// ends in DISC and UA; once more with authentication and A5/1, and with RR's connection machine
// taking MM's request, once plain and once in dedicated mode ciphering by itself. The chip keeps pace with the wall clock only on a host that is
// not overloaded: the BTS drops what comes late.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

extern "C" {
#include <osmocom/crypt/auth.h>
}

#include "cod_mm_ul_msgs.h"
#include "il_window.h"
#include "itf_l1.h"
#include "itf_lap.h"
#include "l1_standin.h"
#include "lap.h"
#include "network_log.h"
#include "network_vty.h"
#include "osmo_trx_air.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_task.h"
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
constexpr const char* kChanRqd = "CHAN RQD: reason: Location updating (ra=0x05";

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) { ++n; }
    return n;
}

Bytes g_answer;   // osmo-msc's answer to the LOCATION UPDATING REQUEST
OsmoTrxAir* g_air;

// An L1_DATA_IND for RR on channel `chnId` whose octets `what` selects.
task_bench::Filter DataInd(u8 chnId, const std::function<bool(const Bytes&)>& what)
{
    return [chnId, what](const Got& g) {
        if (g.id != L1_DATA_IND || g.mbx != kRrMbx) { return false; }
        const il_Window w = il_WindowOf(g.body);
        return w.hdr.size() > 2 && w.hdr[2] == chnId && w.data.size() == 23 && what(w.data);
    };
}

// A subscriber of the network's HLR (scripts/network/subscribers.txt).
struct Subscriber {
    std::array<u8, 8> identity;   // the IMSI as a mobile identity's value (TS 24.008 10.5.1.4)
    osmo_auth_algo algorithm;
    std::array<u8, 16> ki;
};
// 001010000000001: no keys, no authentication unless the network asks for it.
constexpr Subscriber kPlain{{0x09, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10}, OSMO_AUTH_ALG_NONE, {}};
// 001010000000002: keys of its own, but no authentication unless the network asks for it. RR's
// test leaves its location update unfinished (MM is not there to complete it): another IMSI keeps
// it from meeting the next run's.
constexpr Subscriber kOther{{0x09, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x20}, OSMO_AUTH_ALG_NONE, {}};
// 001010000000003: 2G "xor" with Ki 00112233445566778899aabbccddeeff.
constexpr Subscriber kXor{{0x09, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x30}, OSMO_AUTH_ALG_XOR,
                          {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};

// A LOCATION UPDATING REQUEST for an IMSI attach in LAI 001-01-1, CKSN 7 (no key), classmark 1
// with A5/1, from the landed encoder.
Bytes LocationUpdatingRequest(const Subscriber& s)
{
    c_LOCATION_UPDATE_REQUEST r{};
    const u8 lai[5] = {0x00, 0xF1, 0x10, 0x00, 0x01};
    std::memcpy(r.LAI, lai, sizeof lai);
    r.CKSN = 7;
    r.MsClassmark1 = 0x33;
    r.LocUpRequestType = {0, 2};
    std::memcpy(r.MobileId.value, s.identity.data(), s.identity.size());
    r.MobileId.usedBits = 8 * s.identity.size();
    u8 buffer[COD_MM_UL_MAX_OCTETS];
    const long bits = ENCODE_c_LOCATION_UPDATE_REQUEST(buffer, 0, &r);
    EXPECT_GT(bits, 0);
    return Bytes(buffer, buffer + (bits > 0 ? bits / 8 : 0));
}

// An MM message with its send sequence number N(SD) in bits 7-8 of the type (TS 24.007 11.2.3.2.3).
Bytes WithSequence(Bytes mm, u8 nsd)
{
    mm[1] = static_cast<u8>((mm[1] & 0x3F) | (nsd << 6));
    return mm;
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

std::optional<Bytes> WaitLayer3(u8 pd, u8 type, u32 ms = 15 * kSeconds)
{
    const auto got = task_bench::WaitFor(Layer3(pd, type), ms, 5);
    if (!got) { return std::nullopt; }
    return PayloadOf(*got);
}

// The live cell up, a channel request with RA 0x05 answered, the SDCCH open and SAPI 0
// established with `initial` in the SABM (the UA resolving the contention).
void AccessAndEstablish(const Bytes& initial)
{
    // The BTS restarts after an earlier transceiver's end before it powers this one on, and the
    // BSC then brings the cell up: SYSTEM INFORMATION TYPE 3 on the BCCH.
    const auto si3 = task_bench::WaitFor(DataInd(L1_BCCH_ID, [](const Bytes& b) { return b[1] == 0x06 && b[2] == 0x1B; }), 60 * kSeconds, 50);
    ASSERT_TRUE(si3.has_value()) << "no SYSTEM INFORMATION TYPE 3 within 60 s";

    // A channel request for a location update (NECI 1: 000 and 5 random bits; 0x05 here), and
    // the IMMEDIATE ASSIGNMENT whose request reference names its content and frame.
    std::optional<Got> assignment;
    const size_t chanRqd = Count(NetworkLog("bsc"), kChanRqd);
    for (int attempt = 0; attempt < 5 && !assignment; ++attempt) {   // the BTS may miss a burst
        RachOn(0x05, 0, 41, 3, 0);   // one burst
        const auto ind = task_bench::WaitFor(task_bench::Message(L1_RACH_IND), 3 * kSeconds, 5);
        ASSERT_TRUE(ind.has_value()) << "no L1_RACH_IND";
        const auto rach = BodyOf<l1_RachInd_t>(*ind);
        ASSERT_EQ(rach.Info, 0x05);
        const auto time = RequestReferenceTime(rach.RFN);
        assignment = task_bench::WaitFor(DataInd(L1_CCCH_ID, [&](const Bytes& b) {
                                             return b[1] == 0x06 && b[2] == 0x3F && b[7] == 0x05 && b[8] == time[0] && b[9] == time[1];
                                         }), 3 * kSeconds, 5);
    }
    ASSERT_TRUE(assignment.has_value()) << "no IMMEDIATE ASSIGNMENT answered RA 0x05";
    EXPECT_GT(Count(NetworkLog("bsc"), kChanRqd), chanRqd) << "osmo-bsc logged no location-updating CHAN RQD";
    const auto channel = ChannelOf(PayloadOf(*assignment));
    ASSERT_TRUE(channel.has_value()) << "an SDCCH is assigned";
    EXPECT_EQ(channel->arfcn, kArfcn);

    task_bench::Post(L1_MBX, L1_RACHOFF_REQ, 0, {0});
    Connect(*channel);
    ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(L1_CONNECT_CNF), 2 * kSeconds, 5).has_value());
    ToLapdm(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, initial);
    ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(LAP_ESTABLISH_CNF), 10 * kSeconds, 5).has_value()) << "no UA";
}

// LOCATION UPDATING ACCEPT (the IMSI is osmo-hlr's); with a new TMSI the network waits for TMSI
// REALLOCATION COMPLETE (sequence number `nsd`) before CHANNEL RELEASE, which the mobile answers
// by ending the link (DISC, the BTS's UA) before the channel goes.
void AcceptAndRelease(u8 nsd)
{
    const auto answer = task_bench::WaitFor([](const Got& g) { return Layer3(0x05, 0x02)(g) || Layer3(0x05, 0x04)(g); }, 15 * kSeconds, 5);
    ASSERT_TRUE(answer.has_value()) << "no LOCATION UPDATING ACCEPT or REJECT";
    g_answer = PayloadOf(*answer);
    if ((g_answer[1] & 0x3F) == 0x02 && g_answer.size() > 9) { ToLapdm(LAP_DATA_REQ, LAP_SAPI0_IDX, WithSequence({0x05, 0x1B}, nsd)); }
    ASSERT_TRUE(WaitLayer3(0x06, 0x0D).has_value()) << "no CHANNEL RELEASE";
    ToLapdm(LAP_NORMAL_RELEASE_REQ, LAP_SAPI0_IDX);
    ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(LAP_NORMAL_RELEASE_CNF), 10 * kSeconds, 5).has_value()) << "no UA to the DISC";
    task_bench::Post(L1_MBX, L1_RELEASE_REQ, 0, {0});
    task_bench::Sleep(200);
}

void LocationUpdate()
{
    AccessAndEstablish(LocationUpdatingRequest(kPlain));
    AcceptAndRelease(1);
    Stop();
}

// The subscriber's SRES and Kc from libosmocore's osmo_auth for the RAND of an AUTHENTICATION
// REQUEST, and the AUTHENTICATION RESPONSE from the landed encoder.
void Authenticate(const Subscriber& s, const Bytes& request, osmo_auth_vector& vector, Bytes& response)
{
    ASSERT_GE(request.size(), 19u);
    osmo_sub_auth_data aud{};
    aud.type = OSMO_AUTH_TYPE_GSM;
    aud.algo = s.algorithm;
    std::copy(s.ki.begin(), s.ki.end(), aud.u.gsm.ki);
    ASSERT_EQ(osmo_auth_gen_vec(&vector, &aud, request.data() + 3), 0);
    c_AUTHENTICATION_RESPONSE r{};
    std::memcpy(r.AuthParam, vector.sres, 4);
    u8 buffer[COD_MM_UL_MAX_OCTETS];
    ASSERT_EQ(ENCODE_c_AUTHENTICATION_RESPONSE(buffer, 0, &r), 6 * 8);
    response.assign(buffer, buffer + 6);
}

// With authentication and A5/1 required: the test, standing for MM, answers AUTHENTICATION
// REQUEST with the SRES of libosmocore's osmo_auth for the subscriber's Ki and, standing for RR,
// starts ciphering with its Kc on CIPHERING MODE COMMAND and answers CIPHERING MODE COMPLETE.
void CipheredLocationUpdate()
{
    AccessAndEstablish(LocationUpdatingRequest(kXor));
    const auto request = WaitLayer3(0x05, 0x12);
    ASSERT_TRUE(request.has_value()) << "no AUTHENTICATION REQUEST";
    osmo_auth_vector vector{};
    Bytes answer;
    ASSERT_NO_FATAL_FAILURE(Authenticate(kXor, *request, vector, answer));
    ToLapdm(LAP_DATA_REQ, LAP_SAPI0_IDX, WithSequence(answer, 1));

    const auto command = WaitLayer3(0x06, 0x35);
    ASSERT_TRUE(command.has_value()) << "no CIPHERING MODE COMMAND";
    ASSERT_GE(command->size(), 3u);
    EXPECT_EQ((*command)[2] & 0x0F, 0x01) << "start ciphering with A5/1 (algorithm identifier 000)";
    l1_CiphParam_t cipher{};
    std::memcpy(cipher.Kc, vector.kc, 8);
    cipher.Algo = ((*command)[2] >> 1) & 7;
    cipher.Start = TRUE;
    task_bench::Post(L1_MBX, L1_CIPHER_REQ, 0, BytesOf(cipher));
    ToLapdm(LAP_DATA_REQ, LAP_SAPI0_IDX, {0x06, 0x32});   // CIPHERING MODE COMPLETE
    // The network goes on only once it reads the ciphered uplink, and the accept comes ciphered.
    AcceptAndRelease(2);
    Stop();
}

// The stand-in, LAPDm and a recorder in RR's place.
constexpr sxs_TaskCfg_t kLayer2Stack[] = {
    sxs_StackTask(SXS_TASK_L1, kTaskParse),
    sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
    sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<kRrMbx>),
};

// Runs `scenario` with `stack` on a new chip whose stand-in is the transceiver. Each test has a
// transceiver of its own: the firmware's boot runs before the BTS powers it on, unpaced.
void RunOnTheLiveCell(void (*scenario)(), std::span<const sxs_TaskCfg_t> stack = kLayer2Stack, bool bcch = true)
{
    std::string error;
    auto air = OsmoTrxAir::Open("127.0.0.1:5700", kBsic, error);
    ASSERT_NE(air, nullptr) << error;
    g_air = air.get();
    g_answer.clear();
    Install(*air, {.arfcn = kArfcn, .camped = true, .bcch = bcch});
    {
        sim::Board board;
        sim::Chip chip{board};
        air->Attach(chip.Events());
        const sim::RunResult r = task_bench::Run(chip, {.stack = stack, .scenario = scenario, .limit = sim::Seconds(120)});
        air->Link().Detach();
        EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    }
    g_air = nullptr;
    std::printf("stand-in: %u uplink bursts, %u refused, %u frames run late\n%s", air->UplinkBursts(), air->RefusedBursts(),
                MissedFrames(), sim::FormatTrxLinkStats(air->Link().Stats()).c_str());
}

// Until the cell's BCCH decodes, read off the link directly (RR's idle machines, which would
// take BCCH blocks, are not built).
bool WaitForBcch(u32 ms)
{
    return task_bench::WaitUntil([] {
        const u32 fn = g_air->FrameNumber();
        const u32 start = fn - fn % 51 + 2;   // this multiframe's BCCH block, once it has gone by
        if (fn % 51 < 6) { return false; }
        const auto block = g_air->Receive({Channel::Bcch, 0, start % kHyperframe});
        return block && (*block)[1] == 0x06;
    }, ms, 50);
}

// RR's connection machine takes MM's request: channel requests for a location update, the
// network's IMMEDIATE ASSIGNMENT matched, L1_CONNECT_REQ, the SABM with the LOCATION UPDATING
// REQUEST and its UA, RR_CONNECT_CNF. osmo-msc's answer then reaches LAPDm on the SDCCH.
void RrLocationUpdate()
{
    ASSERT_TRUE(WaitForBcch(60 * kSeconds)) << "no BCCH within 60 s";
    // RR's cell as the idle machines would leave it: osmo-bsc's combined CCCH, NECI 1, LAI 001-01-1.
    rr_test::Serve(0, {.txIntegerCode = 4, .maxRetransCode = 1, .ccchConf = 1, .neci = 1, .lai = {0x00, 0xF1, 0x10, 0x00, 0x01}});
    const size_t chanRqd = Count(NetworkLog("bsc"), "CHAN RQD: reason: Location updating");
    const Bytes request = LocationUpdatingRequest(kOther);
    rr_test::ConnectReq(0, RRD_EST_LOCUP, request);
    ASSERT_EQ(rr_test::WaitFor(RR_CONNECT_CNF, 0, 20 * kSeconds).id, RR_CONNECT_CNF) << "no connection";
    EXPECT_EQ(rr_test::State(), RRD_COND);
    EXPECT_GT(Count(NetworkLog("bsc"), "CHAN RQD: reason: Location updating"), chanRqd);
    for (const Sent& s : Uplink()) {
        if (s.slot.channel == Channel::Ccch) { EXPECT_EQ(s.info & 0xF0, 0x00) << "0000xxxx: a location update with NECI 1"; }
    }
    // osmo-msc's LOCATION UPDATING ACCEPT, an I frame on SAPI 0 of the SDCCH.
    const bool accepted = task_bench::WaitUntil([] {
        for (const Delivered& d : Downlink()) {
            if (d.slot.channel == Channel::Sdcch && (d.block[0] & 0xFC) == 0 && (d.block[1] & 1) == 0 && d.block[3] == 0x05 &&
                (d.block[4] & 0x3F) == 0x02) {
                return true;
            }
        }
        return false;
    }, 15 * kSeconds, 20);
    EXPECT_TRUE(accepted) << "no LOCATION UPDATING ACCEPT on the SDCCH";
    // MM ends it: the link is released locally, layer 1 lets the channel go.
    rr_test::Abort(0);
    rr_test::Sleep(500);
    EXPECT_EQ(rr_test::State(), RRD_VOID);
    const auto& requests = Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const Request& r) { return r.id == L1_RELEASE_REQ; }), 1);
    Stop();
    rr_test::DropServingCells();
}

// An upper-layer message RR handed MM with this protocol discriminator and type.
std::optional<Bytes> WaitRrDataInd(u8 pd, u8 type, u32 ms = 15 * kSeconds)
{
    const auto got = task_bench::WaitFor([pd, type](const Got& g) {
        if (g.id != RR_DATA_IND || g.mbx != RR_MM_MBX) { return false; }
        const Bytes l3 = il_WindowOf(g.body).data;
        return l3.size() >= 2 && (l3[0] & 0x0F) == pd && (l3[1] & 0x3F) == type;
    }, ms, 5);
    if (!got) { return std::nullopt; }
    return il_WindowOf(got->body).data;
}

// RR in dedicated mode with authentication and A5/1 required: the test, standing for MM, gets
// osmo-msc's AUTHENTICATION REQUEST as RR_DATA_IND, answers it with osmo_auth's SRES through
// RR_DATA_REQ and gives RR the Kc; RR starts ciphering on CIPHERING MODE COMMAND by itself, and
// the LOCATION UPDATING ACCEPT, sent ciphered, reaches MM as RR_DATA_IND; the network's CHANNEL
// RELEASE ends in RR_RELEASE_IND.
void RrCipheredLocationUpdate()
{
    ASSERT_TRUE(WaitForBcch(60 * kSeconds)) << "no BCCH within 60 s";
    rr_test::Serve(0, {.txIntegerCode = 4, .maxRetransCode = 1, .ccchConf = 1, .neci = 1, .lai = {0x00, 0xF1, 0x10, 0x00, 0x01}});
    // The BTS may still be bringing the cell up after the last test's transceiver: an access that
    // goes unanswered is tried again, as MM would.
    bool connected = false;
    for (int attempt = 0; attempt < 4 && !connected; ++attempt) {
        rr_test::ConnectReq(0, RRD_EST_LOCUP, LocationUpdatingRequest(kXor));
        const auto got = task_bench::WaitFor([](const Got& g) {
            return g.mbx == RR_MM_MBX && (g.id == RR_CONNECT_CNF || g.id == RR_RELEASE_IND);
        }, 20 * kSeconds, 5);
        connected = got.has_value() && got->id == RR_CONNECT_CNF;
        if (!connected) { rr_test::Sleep(2000); }
    }
    ASSERT_TRUE(connected) << "no connection";
    const auto request = WaitRrDataInd(0x05, 0x12);
    ASSERT_TRUE(request.has_value()) << "no AUTHENTICATION REQUEST as RR_DATA_IND";
    osmo_auth_vector vector{};
    Bytes answer;
    ASSERT_NO_FATAL_FAILURE(Authenticate(kXor, *request, vector, answer));
    rr_test::Post(RR_TASK_MBX, RR_KC_IND, 0, Bytes(vector.kc, vector.kc + 8));
    rr_test::Post(RR_TASK_MBX, RR_DATA_REQ, 0, rr_test::Il({}, answer, 3));

    const auto ciph = task_bench::WaitFor(task_bench::Message(RR_CIPH_IND), 15 * kSeconds, 5);
    ASSERT_TRUE(ciph.has_value()) << "RR did not start ciphering";
    EXPECT_EQ(ciph->body.at(0), 1);
    const auto& requests = Requests();
    const auto cipher = std::find_if(requests.begin(), requests.end(), [](const Request& r) { return r.id == L1_CIPHER_REQ; });
    ASSERT_NE(cipher, requests.end()) << "no L1_CIPHER_REQ from RR";
    const auto accept = WaitRrDataInd(0x05, 0x02);
    ASSERT_TRUE(accept.has_value()) << "no LOCATION UPDATING ACCEPT as RR_DATA_IND: the ciphered uplink was not accepted";
    // A new TMSI is confirmed (RR numbers the message); CHANNEL RELEASE then ends the link and the
    // connection by RR's own doing.
    if (accept->size() > 9) { rr_test::Post(RR_TASK_MBX, RR_DATA_REQ, 0, rr_test::Il({}, {0x05, 0x1B}, 3)); }
    EXPECT_EQ(rr_test::WaitFor(RR_RELEASE_IND, 0, 15 * kSeconds).id, RR_RELEASE_IND) << "no release after CHANNEL RELEASE";
    rr_test::Sleep(500);
    EXPECT_EQ(rr_test::State(), RRD_VOID);
    Stop();
    rr_test::DropServingCells();
}

// The MSC's and BSC's settings for a test, put back as the network script configures them.
class NetworkSettings {
public:
    NetworkSettings(std::initializer_list<const char*> msc, std::initializer_list<const char*> bsc)
    {
        Apply(kMscVty, msc);
        Apply(kBscVty, bsc);
    }
    ~NetworkSettings()
    {
        Apply(kMscVty, {"authentication optional", "encryption a5 0"});
        Apply(kBscVty, {"encryption a5 0"});
    }

private:
    static constexpr int kMscVty = 4254, kBscVty = 4242;
    static void Apply(int port, std::initializer_list<const char*> settings)
    {
        std::vector<std::string> commands{"configure terminal", "network"};
        commands.insert(commands.end(), settings.begin(), settings.end());
        commands.emplace_back("end");
        const std::string out = network_vty::Ask(port, commands);
        EXPECT_FALSE(network_vty::Failed(out)) << out;
    }
};

TEST(L1StandInOsmocom, ChannelRequestAssignmentLocationUpdateAndRelease)
{
    RunOnTheLiveCell(LocationUpdate);
    ASSERT_FALSE(g_answer.empty());
    EXPECT_EQ(g_answer[1] & 0x3F, 0x02) << "IMSI 001010000000001 is osmo-hlr's: accepted";
}

TEST(L1StandInOsmocom, AuthenticationAndA5_1CipheringBeforeTheAccept)
{
    const NetworkSettings settings({"authentication required", "encryption a5 1"}, {"encryption a5 1"});
    RunOnTheLiveCell(CipheredLocationUpdate);
    ASSERT_FALSE(g_answer.empty());
    EXPECT_EQ(g_answer[1] & 0x3F, 0x02) << "authenticated and ciphered: accepted";
    EXPECT_NE(NetworkLog("msc").find("IMSI-001010000000003"), std::string::npos);
}

// The stand-in, LAPDm and RR; recorders in the places of RLU, MM, CC and the stack interface task.
constexpr sxs_TaskCfg_t kRrStack[] = {
    sxs_StackTask(SXS_TASK_L1, kTaskParse),
    sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
    sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
    sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<RR_RLU_MBX>),
    sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<RR_MM_MBX>),
    sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<rr_test::kCcMbx>),
    sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<RR_API_MBX>),
};

TEST(L1StandInOsmocom, RrConnectionMachineGetsItsLocationUpdateToTheNetwork)
{
    RunOnTheLiveCell(RrLocationUpdate, kRrStack, false);
}

TEST(L1StandInOsmocom, RrDedicatedModeCiphersWithA5_1AndHandsMmTheAccept)
{
    const NetworkSettings settings({"authentication required", "encryption a5 1"}, {"encryption a5 1"});
    RunOnTheLiveCell(RrCipheredLocationUpdate, kRrStack, false);
}

}  // namespace

