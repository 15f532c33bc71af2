// The call service end to end on the network on loopback: the application's calls through the
// framework, the real stack interface task, CC, MM, RR, LAPDm and the layer-1 stand-in as
// osmo-bts-trx's transceiver, with osmo-msc's call control on its external MNCC socket, where the
// test plays the far end.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <optional>
#include <vector>

#include "cfw_cc.h"
#include "cfw_cs_live.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cos.h"
#include "mncc_peer.h"
#include "task_bench.h"

namespace {

using cfw_on_stack::AwaitEvent;
using cfw_on_stack::Event;
using cs_live::Await;
using cs_live::kSeconds;
using mncc_peer::Message;

constexpr UINT16 kUti = 0x21;

// "1002" in BCD: the far end's number, any extension the switch hands to the MNCC socket.
UINT8 g_farNumber[] = {0x01, 0x20};

void Dial()
{
    CFW_DIALNUMBER number{g_farNumber, sizeof g_farNumber, 0x81, 0};
    EXPECT_EQ(CFW_CcInitiateSpeechCall(&number, kUti, CFW_SIM_0), ERR_SUCCESS);
}

bool IdleWithin(u32 limitMs) { return task_bench::WaitUntil(cs_live::Idle, limitMs, 50); }

// The cause value the far end read from the mobile's clearing message.
int CauseAtTheFarEnd(const std::optional<Message>& m)
{
    return m && (m->fields & mncc_peer::kFieldCause) != 0 ? m->cause.value : -1;
}

std::string Hex(const std::vector<uint32_t>& ids)
{
    std::string out;
    char one[16];
    for (uint32_t id : ids) {
        std::snprintf(one, sizeof one, " %x", static_cast<unsigned>(id));
        out += one;
    }
    return out;
}

// Attached, `scenario` runs with the framework up; the stack stops after it.
void OnTheLiveCell(const std::function<void()>& scenario)
{
    cs_live::RunOnTheLiveCell(cs_live::kFirst, cfw_cs_live::kStack, [&] {
        if (cs_live::Attach()) { scenario(); }
        cs_live::StopStack();
    }, sim::Seconds(240), cfw_on_stack::StartFramework);
}

// A call the application places, answered by the far end (553 once connected), a key press seen
// at the far end as START then STOP DTMF, then cleared by the far end with #16: the framework
// answers the DISCONNECT with RELEASE by itself and reports 5013 with the cause.
TEST(CfwCallsLive, ACallAnsweredByTheFarEndSendsAKeyPressAndIsClearedByIt)
{
    mncc_peer::Peer peer;
    ASSERT_TRUE(cs_live::ConnectFarEnd(peer));
    std::optional<Message> setup, dtmfStart, dtmfStop, released;
    bool tch = false, connected = false, connectAcknowledged = false, idle = false;
    UINT32 statusWhileConnected = 0;
    Event answered{}, ended{};
    OnTheLiveCell([&] {
        Dial();
        if (!(setup = Await(peer, mncc_peer::kSetupInd, 15 * kSeconds))) { return; }
        const uint32_t ref = setup->callref;
        peer.Send(mncc_peer::Make(mncc_peer::kCallProcReq, ref));
        tch = task_bench::WaitUntil(cs_live::TchConnected, 30 * kSeconds, 50);
        peer.Send(mncc_peer::Make(mncc_peer::kAlertReq, ref));
        peer.Send(mncc_peer::Make(mncc_peer::kSetupRsp, ref));
        connected = AwaitEvent(EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 40 * kSeconds, &answered);
        connectAcknowledged = Await(peer, mncc_peer::kSetupComplInd, 10 * kSeconds).has_value();
        statusWhileConnected = CFW_CcGetCallStatus(CFW_SIM_0);

        EXPECT_EQ(CFW_CcPlayTone('5', CFW_SIM_0), ERR_SUCCESS);
        if ((dtmfStart = Await(peer, mncc_peer::kStartDtmfInd, 10 * kSeconds))) {
            Message ack = mncc_peer::Make(mncc_peer::kStartDtmfRsp, ref);
            ack.fields = mncc_peer::kFieldKeypad;
            ack.keypad = dtmfStart->keypad;
            peer.Send(ack);
        }
        if ((dtmfStop = Await(peer, mncc_peer::kStopDtmfInd, 10 * kSeconds))) {
            peer.Send(mncc_peer::Make(mncc_peer::kStopDtmfRsp, ref));
        }

        peer.Send(mncc_peer::WithCause(mncc_peer::kDiscReq, ref, 16));
        released = Await(peer, mncc_peer::kRelInd, 20 * kSeconds);
        AwaitEvent(EV_CFW_CC_RELEASE_CALL_IND, 40 * kSeconds, &ended);
        idle = IdleWithin(40 * kSeconds);
    });
    ASSERT_TRUE(setup) << "the switch presented the application's call; events:" << cfw_on_stack::History();
    EXPECT_STREQ(setup->called.number, "1002");
    EXPECT_STREQ(setup->calling.number, cs_live::kFirst.msisdn);
    EXPECT_EQ(setup->bearer_cap.transfer, GSM_MNCC_BCAP_SPEECH);
    EXPECT_TRUE(tch) << "assigned a TCH/F";
    EXPECT_TRUE(connected) << "events:" << cfw_on_stack::History();
    EXPECT_EQ(answered.p1, 0u);
    EXPECT_EQ(answered.uti, kUti);
    EXPECT_EQ(answered.type, 0) << "553 type 0: connected";
    EXPECT_TRUE(connectAcknowledged) << "the stack interface task got" << cfw_on_stack::ApiHistory();
    EXPECT_EQ(statusWhileConnected, 0x01u) << "one active call";
    ASSERT_TRUE(dtmfStart) << "START DTMF at the far end";
    EXPECT_EQ(dtmfStart->keypad, '5');
    EXPECT_TRUE(dtmfStop) << "STOP DTMF follows the acknowledged start: one key press";
    EXPECT_EQ(CauseAtTheFarEnd(released), 16) << "the framework's RELEASE reached the switch";
    EXPECT_EQ(ended.id, EV_CFW_CC_RELEASE_CALL_IND) << "events:" << cfw_on_stack::History();
    EXPECT_EQ(ended.p1, 1u) << "the call's index";
    EXPECT_EQ(ended.p2, 16u) << "the far end's cause";
    EXPECT_TRUE(idle);
}

// A call the far end places rings on the application (5006), which answers it (551 type 15 once
// the switch acknowledges the CONNECT) and hangs up (554 once the switch's RELEASE is answered).
TEST(CfwCallsLive, ACallFromTheFarEndRingsIsAnsweredAndClearedByTheApplication)
{
    mncc_peer::Peer peer;
    ASSERT_TRUE(cs_live::ConnectFarEnd(peer));
    constexpr uint32_t kRef = 0x4702;
    bool rang = false, answered = false, hungUp = false, idle = false;
    std::optional<Message> confirmed, alerted, connect, disc, releaseCnf;
    Event ring{}, accept{}, released{};
    UINT32 statusRinging = 0;
    OnTheLiveCell([&] {
        peer.Send(mncc_peer::SpeechSetup(kRef, cs_live::kFirst.msisdn, "1002", cs_live::ImsiOf(cs_live::kFirst)));
        // RR's idle machine is not camped here: the test hands MM the paging.
        rang = task_bench::WaitUntil([&] {
            cs_live::ForwardPaging();
            return cfw_on_stack::AwaitEvent(EV_CFW_CC_SPEECH_CALL_IND, 0, &ring);
        }, 30 * kSeconds, 50);
        if (!rang) { return; }
        (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(ring.p1)));
        confirmed = Await(peer, mncc_peer::kCallConfInd, 10 * kSeconds);
        alerted = Await(peer, mncc_peer::kAlertInd, 30 * kSeconds);
        statusRinging = CFW_CcGetCallStatus(CFW_SIM_0);
        EXPECT_EQ(CFW_CcAcceptSpeechCall(CFW_SIM_0), ERR_SUCCESS);
        if ((connect = Await(peer, mncc_peer::kSetupCnf, 30 * kSeconds))) {
            peer.Send(mncc_peer::Make(mncc_peer::kSetupComplReq, kRef));
        }
        answered = AwaitEvent(EV_CFW_CC_ACCEPT_SPEECH_CALL_RSP, 10 * kSeconds, &accept);
        task_bench::Sleep(1000);
        EXPECT_EQ(CFW_CcReleaseCall(CFW_SIM_0), ERR_SUCCESS);
        if ((disc = Await(peer, mncc_peer::kDiscInd, 10 * kSeconds))) {
            peer.Send(mncc_peer::WithCause(mncc_peer::kRelReq, kRef, 16));
        }
        hungUp = AwaitEvent(EV_CFW_CC_RELEASE_CALL_RSP, 20 * kSeconds, &released);
        releaseCnf = Await(peer, mncc_peer::kRelCnf, 10 * kSeconds);
        idle = IdleWithin(40 * kSeconds);
    });
    ASSERT_TRUE(rang) << "5006 for the far end's call; events:" << cfw_on_stack::History()
                      << "; the stack interface task got" << cfw_on_stack::ApiHistory() << "; the switch sent" << Hex(peer.Types());
    EXPECT_EQ(ring.p2, 28u);
    EXPECT_TRUE(confirmed) << "CALL CONFIRMED reached the switch";
    EXPECT_TRUE(alerted) << "ALERTING reached the switch";
    EXPECT_EQ(statusRinging, 0x08u) << "one incoming call";
    EXPECT_TRUE(connect) << "CONNECT reached the switch";
    EXPECT_TRUE(answered) << "events:" << cfw_on_stack::History();
    EXPECT_EQ(accept.type, 15);
    EXPECT_EQ(accept.uti, ring.uti);
    EXPECT_EQ(CauseAtTheFarEnd(disc), 16) << "the application's DISCONNECT, normal clearing";
    EXPECT_TRUE(hungUp) << "events:" << cfw_on_stack::History();
    EXPECT_EQ(released.p1, 1u);
    EXPECT_EQ(released.p2, 16u);
    EXPECT_EQ(released.type, 16);
    EXPECT_TRUE(releaseCnf) << "RELEASE COMPLETE reached the switch";
    EXPECT_TRUE(idle);
}

// A call the far end disconnects with #34 (no circuit available) is set up again: a second SETUP
// at the switch. Disconnected then with #1 (unassigned number) it is not: 5013 carries #1.
TEST(CfwCallsLive, ACallRefusedWithCause34IsDialledAgainAndOneRefusedWithCause1IsNot)
{
    mncc_peer::Peer peer;
    ASSERT_TRUE(cs_live::ConnectFarEnd(peer));
    std::optional<Message> first, second, third;
    Event ended{};
    bool endedReported = false, idle = false;
    OnTheLiveCell([&] {
        Dial();
        if (!(first = Await(peer, mncc_peer::kSetupInd, 15 * kSeconds))) { return; }
        peer.Send(mncc_peer::WithCause(mncc_peer::kDiscReq, first->callref, 34));
        if (!(second = Await(peer, mncc_peer::kSetupInd, 40 * kSeconds))) { return; }
        peer.Send(mncc_peer::WithCause(mncc_peer::kDiscReq, second->callref, 1));
        endedReported = AwaitEvent(EV_CFW_CC_RELEASE_CALL_IND, 30 * kSeconds, &ended);
        idle = IdleWithin(40 * kSeconds);
        third = peer.Take(mncc_peer::kSetupInd);
    });
    ASSERT_TRUE(first) << "events:" << cfw_on_stack::History();
    ASSERT_TRUE(second) << "dialled again after #34; events:" << cfw_on_stack::History();
    EXPECT_STREQ(second->called.number, "1002");
    EXPECT_TRUE(endedReported) << "events:" << cfw_on_stack::History();
    EXPECT_EQ(ended.p1, 1u);
    EXPECT_EQ(ended.p2, 1u) << "the far end's cause";
    EXPECT_FALSE(third) << "no redial after #1";
    EXPECT_TRUE(idle);
    EXPECT_TRUE(cfw_on_stack::Events(EV_CFW_CC_INITIATE_SPEECH_CALL_RSP).empty()) << "the set-up result is the release";
}

}  // namespace
