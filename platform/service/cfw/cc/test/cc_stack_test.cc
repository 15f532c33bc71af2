// The call service over the real "CC" task: the framework and the real stack interface task above
// CC, with MM a recorder the test answers for. The air messages CC builds from the framework's
// requests are read back by tshark's gsm_a_dtap.
#include <gtest/gtest.h>

#include <algorithm>

#include "cc.h"
#include "cfw_cc.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_mm_recorded.h"
#include "cfw_on_stack.h"
#include "cos.h"
#include "itf_mm.h"
#include "rr_evt.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"
#include "tshark_peer.h"

namespace {

using cfw_mm_recorded::kStepMs;
using cfw_mm_recorded::TakeAir;
using cfw_on_stack::AwaitEvent;
using cfw_on_stack::Event;
using task_bench::Bytes;

const auto kTasks = cfw_mm_recorded::TasksOver(SXS_TASK_CC, cc_TaskParse);

// MM's part: CC's request for a connection confirmed, its PD/TI octet given back.
void Mm(u32 id, u8 pdti) { cfw_mm_recorded::Primitive(CC_MBX, id, pdti); }

// A CC message of the network for the mobile's call TI 0, as MM hands it up.
void Net(const Bytes& message) { cfw_mm_recorded::Air(CC_MBX, message); }

TEST(CfwCallsOverCc, TheApplicationsCallReachesTheAirAsTsharkReadsIt)
{
    std::vector<PeerCheck> checks;
    Bytes setup;
    bool connected = false, ended = false;
    Event endedEvent{};
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = [&] {
        auto check = [&checks](const char* what, Fields fields) {
            for (const Bytes& air : TakeAir()) { checks.push_back({what, Gsmtap::DtapUplink, air, fields}); }
        };
        UINT8 digits[] = {0x21, 0x43};
        CFW_DIALNUMBER number{digits, sizeof digits, 0x81, 0};
        ASSERT_EQ(CFW_CcInitiateSpeechCall(&number, 0x21, CFW_SIM_0), ERR_SUCCESS);
        task_bench::Sleep(kStepMs);
        ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(MM_ESTAB_REQ), 1000).has_value());
        Mm(MM_ESTAB_CNF, 0x03);
        const auto air = TakeAir();
        ASSERT_EQ(air.size(), 1u);
        setup = air[0];
        checks.push_back({"SETUP", Gsmtap::DtapUplink, setup, {{"gsm_a.dtap.msg_cc_type", "0x05"},
                                                                 {"gsm_a.dtap.cld_party_bcd_num", "1234"},
                                                                 {"gsm_a.dtap.itc", "0x00"}}});
        Net({0x83, 0x02});         // CALL PROCEEDING
        Net({0x83, 0x01});         // ALERTING
        Net({0x83, 0x07});         // CONNECT
        check("CONNECT ACKNOWLEDGE", {{"gsm_a.dtap.msg_cc_type", "0x0f"}});
        connected = AwaitEvent(EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 1000);

        ASSERT_EQ(CFW_CcPlayTone('5', CFW_SIM_0), ERR_SUCCESS);
        task_bench::Sleep(kStepMs);
        check("START DTMF", {{"gsm_a.dtap.msg_cc_type", "0x35"}, {"gsm_a.dtap.keypad_information", "'5'"}});
        Net({0x83, 0x36, 0x2C, '5'});   // START DTMF ACKNOWLEDGE
        check("STOP DTMF", {{"gsm_a.dtap.msg_cc_type", "0x31"}});
        Net({0x83, 0x32});              // STOP DTMF ACKNOWLEDGE

        Net({0x83, 0x25, 0x02, 0xE0, 0x90});   // DISCONNECT, normal clearing
        check("RELEASE", {{"gsm_a.dtap.msg_cc_type", "0x2d"}, {"gsm_a.dtap.cause", "0x10"}});
        Net({0x83, 0x2A});                     // RELEASE COMPLETE
        ended = AwaitEvent(EV_CFW_CC_RELEASE_CALL_IND, 1000, &endedEvent);
        (void)task_bench::Take(task_bench::ToMailbox(MM_MBX));
    }, .limit = sim::Seconds(600), .before = cfw_on_stack::StartFramework});
    // Speech, full rate and half rate versions 1: the framework's bearer as CC sends it.
    const Bytes bearer = {0x04, 0x04, 0x60, 0x02, 0x00, 0x81};
    EXPECT_NE(std::search(setup.begin(), setup.end(), bearer.begin(), bearer.end()), setup.end()) << "bearer 60 02 00 81";
    EXPECT_TRUE(connected) << "events:" << cfw_on_stack::History();
    EXPECT_TRUE(ended) << "events:" << cfw_on_stack::History();
    EXPECT_EQ(endedEvent.p1, 1u);
    EXPECT_EQ(endedEvent.p2, 16u);
    ASSERT_EQ(checks.size(), 5u);
    ExpectTsharkReadsTheSame(checks);
}

// A network call through the real CC task: the framework confirms it, alerts, rings the
// application, and answers when the application accepts.
TEST(CfwCallsOverCc, ANetworkCallRingsAndIsAnswered)
{
    std::vector<Bytes> air;
    bool rang = false, answered = false;
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = [&] {
        Net({0x03, 0x05, 0x04, 0x01, 0xA0});   // SETUP, TI 0 from the network: speech, full rate
        Event ring{};
        rang = AwaitEvent(EV_CFW_CC_SPEECH_CALL_IND, 1000, &ring);
        if (rang) { (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(ring.p1))); }
        // RR's channel in speech mode: CC lets the ALERTING it held go.
        task_bench::Post(CC_MBX, RR_CHANMODE_IND, 0, {1, 0, 0, 0});
        task_bench::Sleep(kStepMs);
        air = TakeAir();
        if (rang) {
            EXPECT_EQ(CFW_CcAcceptSpeechCall(CFW_SIM_0), ERR_SUCCESS);
            task_bench::Sleep(kStepMs);
            for (Bytes& b : TakeAir()) { air.push_back(b); }
            Net({0x03, 0x0F});                  // CONNECT ACKNOWLEDGE
            answered = AwaitEvent(EV_CFW_CC_ACCEPT_SPEECH_CALL_RSP, 1000);
            EXPECT_EQ(CFW_CcReleaseCall(CFW_SIM_0), ERR_SUCCESS);
            task_bench::Sleep(kStepMs);
            Net({0x03, 0x2D});                  // RELEASE
            Net({0x03, 0x2A});
        }
        (void)task_bench::Take(task_bench::ToMailbox(MM_MBX));
    }, .limit = sim::Seconds(600), .before = cfw_on_stack::StartFramework});
    EXPECT_TRUE(rang) << "events:" << cfw_on_stack::History() << "; the stack interface task got" << cfw_on_stack::ApiHistory();
    std::vector<u8> types;
    for (const Bytes& b : air) { types.push_back(b.size() > 1 ? b[1] : 0); }
    // CALL CONFIRMED, ALERTING, CONNECT.
    EXPECT_EQ(types, (std::vector<u8>{0x08, 0x01, 0x07}));
    EXPECT_TRUE(answered);
}

}  // namespace
