// Calls on the network on loopback: the real "CC", "SS", "MM" and "Sim" tasks, RR's connection
// machine, LAPDm and the layer-1 stand-in as osmo-bts-trx's transceiver with its TCH/F; the stack
// interface task is a recorder that plays the framework.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cc_api.h"
#include "cs_live.h"
#include "itf_l1.h"
#include "task_bench.h"

namespace {

using cs_live::kSeconds;
using task_bench::Bytes;

constexpr size_t kChanType = offsetof(l1_ConnectReq_t, ChanType);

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
    u8 ti = 0xFF;               // of the mobile's call (CC_TI_IND)
    bool tchConnected = false;  // layer 1 asked for a TCH/F
    Bytes assignmentComplete;   // the RR message sent on FACCH/F
    bool assignmentAnswered = false;   // osmo-bsc reported the assignment complete to the MSC
    u32 facchDown = 0;          // FACCH/F blocks received
    bool idleAfter = false;
};
CallOutcome g_call;

bool TchConnected()
{
    return std::any_of(l1_standin::Requests().begin(), l1_standin::Requests().end(), [](const l1_standin::Request& r) {
        return r.id == L1_CONNECT_REQ && r.body.size() > kChanType && r.body[kChanType] == 0x81;
    });
}

// The framework's part while calls end: a disconnection is answered with RELEASE, a release with
// RELEASE COMPLETE (CC waits for it in U11); true once MM and RR are idle.
bool FrameworkClearsUntilIdle(u32 limitMs)
{
    return task_bench::WaitUntil([] {
        for (const task_bench::Got& g : task_bench::Take(task_bench::ToMailbox(CC_API_MBX))) {
            if ((g.id >> 16) != CC_MBX) { continue; }   // MM's indications share the mailbox
            g_call.reports.push_back(g.id);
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

}  // namespace
