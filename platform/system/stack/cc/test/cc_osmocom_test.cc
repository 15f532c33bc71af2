// Calls on the network on loopback: the real "CC", "SS", "MM" and "Sim" tasks, RR's connection
// machine, LAPDm and the layer-1 stand-in as osmo-bts-trx's transceiver with its TCH/F; the stack
// interface task is a recorder that plays the framework.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cc_api.h"
#include "cs_live.h"
#include "itf_l1.h"
#include "mncc_peer.h"
#include "task_bench.h"

namespace {

using cs_live::kSeconds;
using task_bench::Bytes;

// Speech, full rate only, version 1 (TS 24.008 10.5.4.5).
const Bytes kSpeechBearer = {0x60, 0x00};

template <typename T>
Bytes OctetsOf(const T& body)
{
    const auto* octets = reinterpret_cast<const u8*>(&body);
    return Bytes(octets, octets + sizeof body);
}

// The called number: type unknown, ISDN plan, the digits in BCD.
Bytes CalledNumber(const char* digits)
{
    Bytes number{0x81};
    for (const char* d = digits; *d != '\0'; d += 2) {
        const u8 high = d[1] != '\0' ? static_cast<u8>(d[1] - '0') : 0x0F;
        number.push_back(static_cast<u8>(high << 4 | (d[0] - '0')));
        if (d[1] == '\0') { break; }
    }
    return number;
}

void CallNumber(const char* digits)
{
    api_CcSetupReq_t req{};
    req.CallType = MM_CALL_MO;
    req.Bearer1Len = static_cast<u8>(kSpeechBearer.size());
    std::copy(kSpeechBearer.begin(), kSpeechBearer.end(), req.Bearer1);
    const Bytes number = CalledNumber(digits);
    req.CPNLen = static_cast<u8>(number.size());
    std::copy(number.begin(), number.end(), req.CalledPartyNb);
    task_bench::Post(CC_MBX, CC_SETUP_REQ, 0, OctetsOf(req));
}

void Disconnect(u8 ti)
{
    api_CcDiscReq_t req{};
    req.TI = ti;
    task_bench::Post(CC_MBX, CC_DISC_REQ, 0, OctetsOf(req));
}
template <typename Req>
void Answer(u32 id, u8 ti)
{
    Req req{};
    req.TI = ti;
    task_bench::Post(CC_MBX, id, 0, OctetsOf(req));
}

struct CallOutcome {
    std::vector<u32> reports;   // CC's indications to the framework, in order
    Bytes discInd;              // the first CC_DISC_IND's body
    u8 ti = 0xFF;               // of the mobile's call (CC_TI_IND)
    bool tchConnected = false;  // layer 1 asked for a TCH/F
    Bytes assignmentComplete;   // the RR message sent on FACCH/F
    bool assignmentAnswered = false;   // osmo-bsc reported the assignment complete to the MSC
    u32 facchDown = 0;          // FACCH/F blocks received
    bool idleAfter = false;
};
CallOutcome g_call;

using cs_live::TchConnected;

// The framework's part while calls end: a disconnection is answered with RELEASE, a release with
// RELEASE COMPLETE (CC waits for it in U11); true once MM and RR are idle.
bool FrameworkClearsUntilIdle(u32 limitMs)
{
    return task_bench::WaitUntil([] {
        for (const task_bench::Got& g : task_bench::Take(task_bench::ToMailbox(CC_API_MBX))) {
            if ((g.id >> 16) != CC_MBX) { continue; }   // MM's indications share the mailbox
            g_call.reports.push_back(g.id);
            if (g.id == CC_DISC_IND && g_call.discInd.empty()) { g_call.discInd = g.body; }
            if (g.id == CC_DISC_IND) { Answer<api_CcReleaseReq_t>(CC_REL_REQ, g.At(0)); }
            if (g.id == CC_REL_IND) { Answer<api_CcReleaseCmpltReq_t>(CC_RELCMPLT_REQ, g.At(0)); }
        }
        return cs_live::Idle();
    }, limitMs, 50);
}

// A mobile-originated call to the subscriber's own number through osmo-msc's internal MNCC: CALL
// PROCEEDING, the assignment of a TCH/F (SABM and ASSIGNMENT COMPLETE on FACCH/F), the network's
// SETUP of the second leg to the same mobile; the mobile hangs up after 3 s and the framework
// answers the clearing of both legs.
TEST(CcOsmocom, MobileCallGetsATchFWithFacchAndIsClearedByTheMobile)
{
    g_call = {};
    const size_t completes = cs_live::NetworkLogCount("bsc", "Tx MSC: BSSMAP: ASSIGNMENT COMPL");
    cs_live::RunOnTheLiveCell(cs_live::kFirst, cs_live::kCsStack, [] {
        if (cs_live::Attach()) {
            CallNumber(cs_live::kFirst.msisdn);
            if (auto ti = task_bench::WaitFor(task_bench::Message(CC_TI_IND), 10 * kSeconds, 50)) { g_call.ti = ti->At(0); }
            g_call.tchConnected = task_bench::WaitUntil(TchConnected, 30 * kSeconds, 50);
            task_bench::Sleep(3000);
            Disconnect(g_call.ti);
            g_call.idleAfter = FrameworkClearsUntilIdle(40 * kSeconds);
        }
        cs_live::StopStack();
    });
    g_call.assignmentAnswered = cs_live::NetworkLogCount("bsc", "Tx MSC: BSSMAP: ASSIGNMENT COMPL") > completes;
    for (const l1_standin::Sent& s : l1_standin::Uplink()) {
        // An I frame on SAPI 0 carrying RR's ASSIGNMENT COMPLETE (0x29).
        if (s.slot.channel == l1_standin::Channel::Tch && (s.block[1] & 1) == 0 && s.block[3] == 0x06 && s.block[4] == 0x29) {
            g_call.assignmentComplete.assign(s.block.begin() + 3, s.block.begin() + 3 + (s.block[2] >> 2));
        }
    }
    for (const l1_standin::Delivered& d : l1_standin::Downlink()) {
        if (d.slot.channel == l1_standin::Channel::Tch) { ++g_call.facchDown; }
    }
    EXPECT_EQ(g_call.ti, 0);
    EXPECT_TRUE(g_call.tchConnected) << "RR asked layer 1 for the TCH/F of the ASSIGNMENT COMMAND";
    EXPECT_EQ(g_call.assignmentComplete, (Bytes{0x06, 0x29, 0x00})) << "ASSIGNMENT COMPLETE, cause normal, on FACCH/F";
    EXPECT_TRUE(g_call.assignmentAnswered) << "osmo-bsc took the assignment as complete";
    EXPECT_GT(g_call.facchDown, 0u);
    ASSERT_GE(g_call.reports.size(), 2u);
    EXPECT_EQ(g_call.reports[0], CC_CALLPROC_IND);
    EXPECT_NE(std::find(g_call.reports.begin(), g_call.reports.end(), CC_SETUP_IND), g_call.reports.end())
        << "the second leg rings on the same mobile";
    EXPECT_NE(std::find(g_call.reports.begin(), g_call.reports.end(), CC_REL_IND), g_call.reports.end());
    EXPECT_TRUE(g_call.idleAfter) << "both legs cleared and the channel released";
}

// ---- The far end played through osmo-msc's external MNCC socket ----

using mncc_peer::Message;

using cs_live::Await;

// CC's indication `id` within `limitMs`, kept in the call's reports.
std::optional<task_bench::Got> AwaitReport(u32 id, u32 limitMs)
{
    auto got = task_bench::WaitFor(task_bench::Message(id), limitMs, 50);
    if (got) { g_call.reports.push_back(id); }
    return got;
}

bool Reported(u32 id)
{
    return std::find(g_call.reports.begin(), g_call.reports.end(), id) != g_call.reports.end();
}

// The cause value a CC_DISC_IND carries (its octets after the coding and location octet).
int DiscCauseValue()
{
    constexpr size_t kCause = offsetof(api_CcDiscInd_t, Cause);
    return g_call.discInd.size() > kCause + 1 ? g_call.discInd[kCause + 1] & 0x7F : -1;
}

std::string Hex(const std::vector<u32>& ids)
{
    std::string out;
    char one[12];
    for (u32 id : ids) {
        std::snprintf(one, sizeof one, " %lx", static_cast<unsigned long>(id));
        out += one;
    }
    return out.empty() ? " nothing" : out;
}

struct FarEnd {
    std::optional<Message> setup;        // the call as the switch presented it
    bool alerted = false, connected = false, connectAcknowledged = false;
    std::optional<Message> dtmfStart, dtmfStop;
    bool held = false, retrieved = false;
    bool holdSeen = false, retrieveSeen = false;
    std::optional<Message> release;      // MNCC_REL_IND or MNCC_REL_CNF at the far end
};
FarEnd g_far;

// A test's outcomes cleared and its far end on the switch's socket.
bool StartWithTheFarEnd(mncc_peer::Peer& peer)
{
    g_call = {};
    g_far = {};
    return cs_live::ConnectFarEnd(peer);
}

// A mobile call answered by the far end: CALL PROCEEDING, ALERTING and CONNECT from the MNCC side,
// the TCH/F; a DTMF key pressed and released, the call held and retrieved, each seen and answered
// at the MNCC side; the far end clears with #16.
TEST(CcMncc, MobileCallAnsweredByTheFarEndWithDtmfHoldAndRetrieveClearedByTheFarEnd)
{
    mncc_peer::Peer peer;
    ASSERT_TRUE(StartWithTheFarEnd(peer));
    cs_live::RunOnTheLiveCell(cs_live::kFirst, cs_live::kCsStack, [&peer] {
        if (cs_live::Attach()) {
            CallNumber("1002");
            if (auto ti = task_bench::WaitFor(task_bench::Message(CC_TI_IND), 10 * kSeconds, 50)) { g_call.ti = ti->At(0); }
            g_far.setup = Await(peer, mncc_peer::kSetupInd, 15 * kSeconds);
            if (g_far.setup) {
                const uint32_t ref = g_far.setup->callref;
                peer.Send(mncc_peer::Make(mncc_peer::kCallProcReq, ref));
                g_call.tchConnected = task_bench::WaitUntil(TchConnected, 30 * kSeconds, 50);
                peer.Send(mncc_peer::Make(mncc_peer::kAlertReq, ref));
                g_far.alerted = AwaitReport(CC_ALERT_IND, 10 * kSeconds).has_value();
                peer.Send(mncc_peer::Make(mncc_peer::kSetupRsp, ref));
                g_far.connected = AwaitReport(CC_CONNECT_IND, 10 * kSeconds).has_value();
                g_far.connectAcknowledged = Await(peer, mncc_peer::kSetupComplInd, 10 * kSeconds).has_value();

                task_bench::Post(CC_MBX, CC_STARTDTMF_REQ, 0, {g_call.ti, '5'});
                task_bench::Post(CC_MBX, CC_STOPDTMF_REQ, 0, {g_call.ti});
                if ((g_far.dtmfStart = Await(peer, mncc_peer::kStartDtmfInd, 10 * kSeconds))) {
                    Message ack = mncc_peer::Make(mncc_peer::kStartDtmfRsp, ref);
                    ack.fields = mncc_peer::kFieldKeypad;
                    ack.keypad = g_far.dtmfStart->keypad;
                    peer.Send(ack);
                }
                // CC holds the STOP DTMF back until the START DTMF ACKNOWLEDGE.
                if ((g_far.dtmfStop = Await(peer, mncc_peer::kStopDtmfInd, 10 * kSeconds))) {
                    peer.Send(mncc_peer::Make(mncc_peer::kStopDtmfRsp, ref));
                }

                task_bench::Post(CC_MBX, CC_CALLHOLD_REQ, 0, {g_call.ti});
                if ((g_far.holdSeen = Await(peer, mncc_peer::kHoldInd, 10 * kSeconds).has_value())) {
                    peer.Send(mncc_peer::Make(mncc_peer::kHoldCnf, ref));
                }
                g_far.held = AwaitReport(CC_CALLHOLD_CNF, 10 * kSeconds).has_value();
                task_bench::Post(CC_MBX, CC_CALLRTRV_REQ, 0, {g_call.ti});
                if ((g_far.retrieveSeen = Await(peer, mncc_peer::kRetrieveInd, 10 * kSeconds).has_value())) {
                    peer.Send(mncc_peer::Make(mncc_peer::kRetrieveCnf, ref));
                }
                g_far.retrieved = AwaitReport(CC_CALLRTRV_CNF, 10 * kSeconds).has_value();

                peer.Send(mncc_peer::WithCause(mncc_peer::kDiscReq, ref, 16));
                g_call.idleAfter = FrameworkClearsUntilIdle(40 * kSeconds);
                g_far.release = Await(peer, mncc_peer::kRelInd, 5 * kSeconds);
            }
        }
        cs_live::StopStack();
    });
    ASSERT_TRUE(g_far.setup) << "the switch presented the mobile's call on the socket";
    EXPECT_STREQ(g_far.setup->called.number, "1002");
    EXPECT_STREQ(g_far.setup->calling.number, cs_live::kFirst.msisdn);
    EXPECT_EQ(g_far.setup->bearer_cap.transfer, GSM_MNCC_BCAP_SPEECH);
    EXPECT_EQ(g_far.setup->bearer_cap.speech_ver[0], 0) << "full rate version 1";
    EXPECT_TRUE(g_call.tchConnected) << "assigned a TCH/F";
    EXPECT_TRUE(g_far.alerted);
    EXPECT_TRUE(g_far.connected);
    EXPECT_TRUE(g_far.connectAcknowledged) << "CONNECT ACKNOWLEDGE reached the switch";
    ASSERT_TRUE(g_far.dtmfStart);
    EXPECT_EQ(g_far.dtmfStart->keypad, '5');
    EXPECT_TRUE(g_far.dtmfStop) << "STOP DTMF after the acknowledgement";
    EXPECT_TRUE(g_far.holdSeen && g_far.held) << "HOLD seen and acknowledged";
    EXPECT_TRUE(g_far.retrieveSeen && g_far.retrieved) << "RETRIEVE seen and acknowledged";
    EXPECT_EQ(DiscCauseValue(), 16);
    EXPECT_TRUE(g_far.release) << "the mobile's RELEASE reached the switch";
    EXPECT_TRUE(g_call.idleAfter);
}

// A call the far end places: after the paging (which the test hands MM) the SETUP rings on the
// mobile, the framework accepts it, ALERTING and CONNECT reach the switch once the TCH/F carries
// speech, the switch's CONNECT ACKNOWLEDGE reaches the framework; the mobile clears and the
// switch releases.
TEST(CcMncc, NetworkCallFromTheFarEndRingsIsAcceptedAndClearedByTheMobile)
{
    mncc_peer::Peer peer;
    ASSERT_TRUE(StartWithTheFarEnd(peer));
    constexpr uint32_t kRef = 0x4701;
    bool ringing = false, confirmed = false, acknowledged = false;
    cs_live::RunOnTheLiveCell(cs_live::kFirst, cs_live::kCsStack, [&] {
        if (cs_live::Attach()) {
            peer.Send(mncc_peer::SpeechSetup(kRef, cs_live::kFirst.msisdn, "1002", cs_live::ImsiOf(cs_live::kFirst)));
            std::optional<task_bench::Got> ind;
            task_bench::WaitUntil([&ind] {
                cs_live::ForwardPaging();
                auto got = task_bench::Take(task_bench::Message(CC_SETUP_IND));
                if (!got.empty()) { ind = got.front(); }
                return ind.has_value();
            }, 30 * kSeconds, 50);
            for (const task_bench::Got& g : task_bench::Of(task_bench::ToMailbox(CC_API_MBX))) { g_call.reports.push_back(g.id); }
            if (ind) {
                g_call.reports.push_back(CC_SETUP_IND);
                ringing = true;
                g_call.ti = ind->At(0);
                Answer<api_CcCallConfReq_t>(CC_CALLCONF_REQ, g_call.ti);
                confirmed = Await(peer, mncc_peer::kCallConfInd, 10 * kSeconds).has_value();
                Answer<api_CcAlertReq_t>(CC_ALERT_REQ, g_call.ti);
                Answer<api_CcConnectReq_t>(CC_CONNECT_REQ, g_call.ti);
                g_call.tchConnected = task_bench::WaitUntil(TchConnected, 30 * kSeconds, 50);
                g_far.alerted = Await(peer, mncc_peer::kAlertInd, 10 * kSeconds).has_value();
                g_far.connected = Await(peer, mncc_peer::kSetupCnf, 10 * kSeconds).has_value();
                peer.Send(mncc_peer::Make(mncc_peer::kSetupComplReq, kRef));
                acknowledged = AwaitReport(CC_CONNECTACK_IND, 10 * kSeconds).has_value();
                task_bench::Sleep(2000);
                Disconnect(g_call.ti);
                if (Await(peer, mncc_peer::kDiscInd, 10 * kSeconds)) {
                    peer.Send(mncc_peer::WithCause(mncc_peer::kRelReq, kRef, 16));
                }
                g_call.idleAfter = FrameworkClearsUntilIdle(40 * kSeconds);
                g_far.release = Await(peer, mncc_peer::kRelCnf, 5 * kSeconds);
            }
        }
        cs_live::StopStack();
    });
    EXPECT_TRUE(ringing) << "CC_SETUP_IND for the far end's call; the framework got " << Hex(g_call.reports)
                         << ", the switch sent " << Hex(peer.Types());
    EXPECT_EQ(g_call.ti & 0x08, 0x08) << "a network call's TI";
    EXPECT_TRUE(confirmed) << "CALL CONFIRMED reached the switch";
    EXPECT_TRUE(g_call.tchConnected);
    EXPECT_TRUE(g_far.alerted);
    EXPECT_TRUE(g_far.connected);
    EXPECT_TRUE(acknowledged);
    EXPECT_TRUE(g_far.release) << "RELEASE COMPLETE reached the switch";
    EXPECT_TRUE(g_call.idleAfter);
}

// The far end rejects the mobile's call with #1 (unassigned number): DISCONNECT reaches the
// framework with the cause, its RELEASE the switch, and the switch's RELEASE COMPLETE ends the call.
TEST(CcMncc, MobileCallRejectedByTheFarEndWithCause1IsCleared)
{
    mncc_peer::Peer peer;
    ASSERT_TRUE(StartWithTheFarEnd(peer));
    cs_live::RunOnTheLiveCell(cs_live::kFirst, cs_live::kCsStack, [&peer] {
        if (cs_live::Attach()) {
            CallNumber("1999");
            if ((g_far.setup = Await(peer, mncc_peer::kSetupInd, 15 * kSeconds))) {
                peer.Send(mncc_peer::WithCause(mncc_peer::kDiscReq, g_far.setup->callref, 1));
                g_call.idleAfter = FrameworkClearsUntilIdle(40 * kSeconds);
                g_far.release = Await(peer, mncc_peer::kRelInd, 5 * kSeconds);
            }
        }
        cs_live::StopStack();
    });
    ASSERT_TRUE(g_far.setup);
    EXPECT_EQ(DiscCauseValue(), 1) << "DISCONNECT with #1 reported";
    EXPECT_TRUE(g_far.release) << "the mobile's RELEASE reached the switch";
    EXPECT_TRUE(Reported(CC_RELCMPLT_IND)) << "RELEASE COMPLETE ended the call";
    EXPECT_TRUE(g_call.idleAfter);
}

}  // namespace
