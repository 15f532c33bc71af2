// The SDK end to end on the network on loopback, as an application uses it: the real "API Main
// Task" and the SDK's families above the framework, the real stack interface task, the "Sim", RR,
// MM, CC, SS and SMS tasks, LAPDm and the layer-1 stand-in as osmo-bts-trx's transceiver, with a
// test task as the application's main task. RR camps on the cell by itself and MM registers on
// osmo-msc with the card of the HLR's subscriber 1004. The application then reads the cell, the
// operator, the IMEI and the ICCID, sends a short message to its own number and lists it, asks
// osmo-hlr for its own number by USSD, and dials 1002, which the test answers as the far end on
// osmo-msc's MNCC socket, and hangs up.
#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
}

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "api_call.h"
#include "api_services.h"
#include "cfw_cfg.h"
#include "cfw_cs_live.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_shell.h"
#include "cfw_sim.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "mncc_peer.h"
#include "rr_live_cell.h"
#include "sdk_core.h"
#include "sdk_live_app.h"
#include "sms_dm.h"
#include "sms_live_stack.h"
#include "sms_params.h"
#include "task_bench.h"

namespace {

using cs_live::kSeconds;
using mncc_peer::Message;
using sdk_live::Await;

constexpr const char* kImsi = "001010000000004";
constexpr const char* kOwnNumber = "1004";
constexpr const char* kFarNumber = "1002";
constexpr const char* kText = "hx41 sdk to itself";
const std::string kOwnNumberAnswer = std::string("Your extension is ") + kOwnNumber;

// What the application saw, checked once the chip is gone.
struct Outcome {
    bool onAir = false;
    bool registered = false, ready = false;
    bool cellAsked = false, cellAnswered = false;
    sdk_live::Event cell;
    bool operatorRead = false;
    uint8_t operatorId[6] = {};
    Network_Register_Mode_t mode = NETWORK_REGISTER_MODE_MAX;
    bool imeiRead = false, iccidRead = false;
    char imei[20] = {}, iccid[24] = {};
    bool smsAccepted = false, smsSent = false, smsReceived = false, listAsked = false, listed = false;
    sdk_live::Event received, listedMessage;
    uint32_t ussdResult = ~0u;
    bool ussdAnswered = false;
    sdk_live::Event ussd;
    bool dialled = false, connectedAtTheFarEnd = false, dialReported = false, hangUpAccepted = false, hungUp = false;
    int simStatusAtDial = -1;   // the framework's SIM status when the dial was refused
    std::optional<Message> setup, disc;
    sdk_live::Event dial, hangUp;
};
Outcome g_out;
mncc_peer::Peer* g_peer = nullptr;

// The module's stored SMS settings (the service centre, text in the default alphabet), over the
// tests' RAM file system, and osmo-msc's pending messages of an earlier run forgotten.
void StoredSettings()
{
    sap_StackCfg[0].AutoGprsAttach = FALSE;   // the packet layers are recorders here
    sms_test::BringUpSettings();
    ASSERT_EQ(SMS_DM_Init(), 0);
    ASSERT_EQ(CFW_CfgInit(), ERR_SUCCESS);
    CFW_SMS_PARAMETER p = sms_test::Params(0x00);
    ASSERT_EQ(CFW_CfgSetDefaultSmsParam(&p, CFW_SIM_0), ERR_SUCCESS);
}

void ReadIdentity()
{
    g_out.imeiRead = INFO_GetIMEI(reinterpret_cast<uint8_t*>(g_out.imei));
    g_out.iccidRead = SIM_GetICCID(reinterpret_cast<uint8_t*>(g_out.iccid));
    g_out.operatorRead = Network_GetCurrentOperator(g_out.operatorId, &g_out.mode);
    std::printf("application: IMEI %s, ICCID %s\n", g_out.imei, g_out.iccid);
}

void ReadCell()
{
    g_out.cellAsked = Network_GetCellInfoRequst();
    if (g_out.cellAsked) { g_out.cellAnswered = Await(API_EVENT_ID_NETWORK_CELL_INFO, 20 * kSeconds, &g_out.cell); }
}

// To its own number: sent, delivered back by osmo-msc, then listed from the module store.
void MessageToItself()
{
    const auto* text = reinterpret_cast<const uint8_t*>(kText);
    g_out.smsAccepted = SMS_SendMessage(kOwnNumber, text, static_cast<uint8_t>(std::strlen(kText)), SIM0);
    if (!g_out.smsAccepted) { return; }
    g_out.smsSent = Await(API_EVENT_ID_SMS_SENT, 30 * kSeconds);
    g_out.smsReceived = Await(API_EVENT_ID_SMS_RECEIVED, 40 * kSeconds, &g_out.received);
    (void)task_bench::WaitUntil(cs_live::Idle, 20 * kSeconds, 100);
    g_out.listAsked = SMS_ListMessageRequst(SMS_STATUS_ALL, SMS_STORAGE_FLASH);
    if (!g_out.listAsked) { return; }
    g_out.listed = task_bench::WaitUntil([] {
        sdk_live::Event e;
        while (Await(API_EVENT_ID_SMS_LIST_MESSAGE, 0, &e)) {
            if (e.text == kText) {
                g_out.listedMessage = e;
                return true;
            }
        }
        return false;
    }, 10 * kSeconds, 100);
}

void OwnNumberByUssd()
{
    uint8_t packed[160] = {};
    int octets = 0;
    gsm_7bit_encode_n_ussd(packed, sizeof packed, "*#100#", &octets);
    g_out.ussdResult = SS_SendUSSD(USSD_Type_t{packed, static_cast<uint8_t>(octets), 3, 0x0F});
    if (g_out.ussdResult == 0) { g_out.ussdAnswered = Await(API_EVENT_ID_USSD_SEND_SUCCESS, 30 * kSeconds, &g_out.ussd); }
    (void)task_bench::WaitUntil(cs_live::Idle, 20 * kSeconds, 100);
}

// The far end answers the application's call; the application hangs up a second later.
void CallAnsweredThenHungUp()
{
    mncc_peer::Peer& peer = *g_peer;
    g_out.dialled = CALL_Dial(kFarNumber);
    if (!g_out.dialled) { g_out.simStatusAtDial = CFW_GetSimStatus(CFW_SIM_0); }
    if (!g_out.dialled || !(g_out.setup = cs_live::Await(peer, mncc_peer::kSetupInd, 15 * kSeconds))) { return; }
    const uint32_t ref = g_out.setup->callref;
    peer.Send(mncc_peer::Make(mncc_peer::kCallProcReq, ref));
    (void)task_bench::WaitUntil(cs_live::TchConnected, 30 * kSeconds, 50);
    peer.Send(mncc_peer::Make(mncc_peer::kAlertReq, ref));
    peer.Send(mncc_peer::Make(mncc_peer::kSetupRsp, ref));
    g_out.dialReported = Await(API_EVENT_ID_CALL_DIAL, 40 * kSeconds, &g_out.dial);
    g_out.connectedAtTheFarEnd = cs_live::Await(peer, mncc_peer::kSetupComplInd, 10 * kSeconds).has_value();
    task_bench::Sleep(1000);
    g_out.hangUpAccepted = CALL_HangUp();
    if ((g_out.disc = cs_live::Await(peer, mncc_peer::kDiscInd, 10 * kSeconds))) {
        peer.Send(mncc_peer::WithCause(mncc_peer::kRelReq, ref, 16));
    }
    g_out.hungUp = Await(API_EVENT_ID_CALL_HANGUP, 20 * kSeconds, &g_out.hangUp);
    (void)cs_live::Await(peer, mncc_peer::kRelCnf, 10 * kSeconds);
    (void)task_bench::WaitUntil(cs_live::Idle, 40 * kSeconds, 100);
}

void Scenario()
{
    g_out.onAir = task_bench::WaitUntil([] { return rr_test::LiveCellOnAir(); }, 60 * kSeconds, 100);
    if (!g_out.onAir) { return; }
    cs_live::ForgetPendingMessages(kImsi);
    sdk_live::StartApplication(StoredSettings);
    if (testing::Test::HasFatalFailure()) { return; }
    sdk_live::PowerOn();
    g_out.registered = Await(API_EVENT_ID_NETWORK_REGISTERED_HOME, 90 * kSeconds);
    g_out.ready = Await(API_EVENT_ID_SYSTEM_READY, 20 * kSeconds);
    if (g_out.registered) {
        ReadIdentity();
        ReadCell();
        (void)SMS_SetNewMessageStorage(SMS_STORAGE_FLASH);
        MessageToItself();
        OwnNumberByUssd();
        CallAnsweredThenHungUp();
    }
    (void)CFW_ShellControl(CFW_CONTROL_CMD_POWER_OFF);
    task_bench::Sleep(3000);
    l1_standin::Stop();
}

void InsertCard(sim::Chip& chip) { cfw_cs_live::InsertCard(HX_NET_CARD_1004, chip); }

TEST(SdkLive, RegistersReadsTheCellSendsItselfAMessageAsksByUssdAndPlacesACall)
{
    g_out = {};
    mncc_peer::Peer peer;
    ASSERT_TRUE(cs_live::ConnectFarEnd(peer));
    g_peer = &peer;
    const sim::RunResult r = rr_test::RunWithStandIn(sms_test::kLiveStack, Scenario, InsertCard);
    g_peer = nullptr;
    ASSERT_TRUE(g_out.onAir) << "the cell did not come on the air within 60 s: " << r.message;
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    const std::string events = "\nSDK events:" + sdk_live::History() + "\nAPI:" + cfw_on_stack::ApiHistory();

    // Registered: the event and the callback, the system ready, the identities.
    ASSERT_TRUE(g_out.registered) << events;
    EXPECT_TRUE(sdk_live::CallbackGave(NETWORK_STATUS_REGISTERED)) << events;
    const std::string denied = " " + std::to_string(static_cast<int>(API_EVENT_ID_NETWORK_REGISTER_DENIED)) + " ";
    EXPECT_EQ((sdk_live::History() + " ").find(denied), std::string::npos) << "the network refused nothing" << events;
    EXPECT_TRUE(g_out.ready) << events;
    EXPECT_TRUE(g_out.operatorRead);
    EXPECT_EQ(std::vector<uint8_t>(g_out.operatorId, g_out.operatorId + 6), (std::vector<uint8_t>{0, 0, 1, 0, 1, 0x0F}))
        << "001-01";
    EXPECT_TRUE(g_out.imeiRead);
    EXPECT_EQ(std::strlen(g_out.imei), 15u) << g_out.imei;
    EXPECT_TRUE(g_out.iccidRead);
    EXPECT_STREQ(g_out.iccid, "8901234567890123456") << "the card's EF ICCID, its filler left out";

    // The serving cell as osmo-bsc configures it.
    ASSERT_TRUE(g_out.cellAsked);
    ASSERT_TRUE(g_out.cellAnswered) << events;
    ASSERT_GE(g_out.cell.cells.size(), 1u);
    const Network_Location_t& serving = g_out.cell.cells[0];
    EXPECT_EQ(std::vector<uint8_t>(serving.sMcc, serving.sMcc + 3), (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(serving.sMnc, serving.sMnc + 3), (std::vector<uint8_t>{0, 1, 0x0F}))
        << "a two-digit MNC: its third digit the filler";
    EXPECT_EQ(serving.sLac, 1);
    EXPECT_EQ(serving.sCellID, 6969);
    EXPECT_LE(serving.iRxLev, -51);
    EXPECT_GE(serving.iRxLev, -113);

    // The message to itself: sent, delivered back, listed from the module store.
    EXPECT_TRUE(g_out.smsAccepted);
    EXPECT_TRUE(g_out.smsSent) << events;
    EXPECT_TRUE(g_out.smsReceived) << events;
    EXPECT_EQ(g_out.received.text, kText);
    EXPECT_NE(g_out.received.header.find(kOwnNumber), std::string::npos) << g_out.received.header;
    EXPECT_TRUE(g_out.listAsked);
    EXPECT_TRUE(g_out.listed) << events;
    EXPECT_STREQ(g_out.listedMessage.message.phoneNumber, kOwnNumber);

    // osmo-hlr's answer to *#100#.
    EXPECT_EQ(g_out.ussdResult, 0u);
    EXPECT_TRUE(g_out.ussdAnswered) << events;
    EXPECT_EQ(g_out.ussd.text, kOwnNumberAnswer);

    // The call: presented to the far end, answered, hung up by the application.
    EXPECT_TRUE(g_out.dialled) << "SIM status " << g_out.simStatusAtDial;
    ASSERT_TRUE(g_out.setup) << "the switch presented the application's call" << events;
    EXPECT_STREQ(g_out.setup->called.number, kFarNumber);
    EXPECT_STREQ(g_out.setup->calling.number, kOwnNumber);
    EXPECT_TRUE(g_out.dialReported) << events;
    EXPECT_EQ(g_out.dial.param1, 1u) << "connected";
    EXPECT_EQ(g_out.dial.param2, static_cast<uint32_t>(CALL_ERROR_NONE));
    EXPECT_TRUE(g_out.connectedAtTheFarEnd);
    EXPECT_TRUE(g_out.hangUpAccepted);
    ASSERT_TRUE(g_out.disc) << "the application's DISCONNECT reached the switch";
    EXPECT_EQ(g_out.disc->cause.value, 16) << "normal clearing";
    EXPECT_TRUE(g_out.hungUp) << events;
    EXPECT_EQ(g_out.hangUp.param1, 0u) << "released by the application";
    EXPECT_EQ(g_out.hangUp.param2, static_cast<uint32_t>(CALL_ERROR_NONE));

    std::printf("cell: MCC %u%u%u MNC %u%u LAC %u CI %u, %d dBm, %u cells; operator mode %d; USSD \"%s\"\n",
                serving.sMcc[0], serving.sMcc[1], serving.sMcc[2], serving.sMnc[0], serving.sMnc[1], serving.sLac,
                serving.sCellID, serving.iRxLev, static_cast<unsigned>(g_out.cell.cells.size()), static_cast<int>(g_out.mode),
                g_out.ussd.text.c_str());
}

}  // namespace
