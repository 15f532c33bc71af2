// The SDK end to end on the network on loopback, as an application uses it: the real "API Main
// Task" and the SDK's families above the framework, the real stack interface task, the "Sim", RR,
// MM, CC, SS and SMS tasks, LAPDm and the layer-1 stand-in as osmo-bts-trx's transceiver, with a
// test task as the application's main task. RR camps on the cell by itself and MM registers on
// osmo-msc with the card of the HLR's subscriber 1004. The application then reads the cell, the
// operator, the IMEI and the ICCID, sends a short message to its own number and lists it, asks
// osmo-hlr for its own number by USSD, and dials 1002, which the test answers as the far end on
// osmo-msc's MNCC socket, and hangs up. In runs of their own (SdkLiveReports), messages from
// osmo-msc's SMS centre in every coding and a long one in parts reach the application and are all
// listed, and a subscriber the HLR refuses circuit-switched service hears it denied.
#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
}

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <ctime>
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
#include "rr_evt.h"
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


// ---- What the SDK reports of messages, the cell and a refusal ----
//
// Messages submitted to the module's own number over osmo-msc's SMPP interface: one in the default
// alphabet, UCS-2 ones with and without characters of the local set (code page 936, as iconv
// converts them), and a long UCS-2 message in three parts behind an 8-bit-reference concatenation
// element. Each reaches the application once; the parts carry the element's fields; and listing
// the module store gives every one of them, UCS-2 where the text does not convert.

constexpr const char* kPlainText = "hx41 plain from the centre";
const std::u16string kConverts = u"中文短信";
const std::u16string kForeign[] = {u"✓ done", u"สวัสดี"};
const std::u16string kParts[] = {u"✓ part one of a long message, ", u"✓ part two of it, ", u"✓ and its part three"};
constexpr size_t kCentreMessages = 2 + std::size(kForeign) + std::size(kParts);

std::string Ucs2(const std::u16string& text)   // high octet first
{
    std::string octets;
    for (const char16_t c : text) { octets += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)}; }
    return octets;
}

std::string Hex(const std::string& octets)
{
    std::string hex;
    char two[3];
    for (const char c : octets) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
        hex += two;
    }
    return hex;
}

// `text` in code page 936 as the host's iconv converts it.
std::string Cp936(const std::u16string& text)
{
    std::string in = Ucs2(text), out(4 * text.size(), '\0');
    iconv_t cd = iconv_open("CP936", "UTF-16BE");
    if (cd == reinterpret_cast<iconv_t>(-1)) { return "(no iconv for CP936)"; }
    char* from = in.data();
    char* to = out.data();
    size_t left = in.size(), room = out.size();
    const bool converted = iconv(cd, &from, &left, &to, &room) != static_cast<size_t>(-1);
    iconv_close(cd);
    out.resize(out.size() - room);
    return converted ? out : "(not converted)";
}

struct Reports {
    bool registered = false;
    bool cellAnswered = false;
    sdk_live::Event cell;
    uint8_t reference = 0;                   // of the long message's parts
    std::string smpp;                        // the helper's answer to the submission
    std::vector<sdk_live::Event> received;   // API_EVENT_ID_SMS_RECEIVED
    bool listAsked = false;
    std::vector<sdk_live::Event> listed;     // API_EVENT_ID_SMS_LIST_MESSAGE
};
Reports g_rep;

// The events `id` that came within `limitMs` until there are `count` of them, in order.
void Collect(API_Event_ID_t id, size_t count, u32 limitMs, std::vector<sdk_live::Event>& into)
{
    (void)task_bench::WaitUntil([&] {
        sdk_live::Event e;
        while (Await(id, 0, &e)) { into.push_back(e); }
        return into.size() >= count;
    }, limitMs, 100);
}

void ReportsScenario()
{
    if (!task_bench::WaitUntil([] { return rr_test::LiveCellOnAir(); }, 60 * kSeconds, 100)) { return; }
    cs_live::ForgetPendingMessages(kImsi);
    sdk_live::StartApplication(StoredSettings);
    if (testing::Test::HasFatalFailure()) { return; }
    sdk_live::PowerOn();
    g_rep.registered = Await(API_EVENT_ID_NETWORK_REGISTERED_HOME, 90 * kSeconds);
    if (g_rep.registered) {
        g_rep.cellAnswered = Network_GetCellInfoRequst() && Await(API_EVENT_ID_NETWORK_CELL_INFO, 20 * kSeconds, &g_rep.cell);
        (void)SMS_SetNewMessageStorage(SMS_STORAGE_FLASH);
        g_rep.reference = static_cast<uint8_t>(::time(nullptr));
        std::vector<std::string> arguments{"smpp", kOwnNumber, kFarNumber, Hex(kPlainText), "ucs2:" + Hex(Ucs2(kConverts))};
        for (const std::u16string& text : kForeign) { arguments.push_back("ucs2:" + Hex(Ucs2(text))); }
        for (size_t n = 0; n < std::size(kParts); ++n) {
            char header[32];
            std::snprintf(header, sizeof header, "ucs2:udh:050003%02x%02zx%02zx", g_rep.reference, std::size(kParts), n + 1);
            arguments.push_back(header + Hex(Ucs2(kParts[n])));
        }
        g_rep.smpp = cs_live::AskNetwork(arguments);
        Collect(API_EVENT_ID_SMS_RECEIVED, kCentreMessages, 90 * kSeconds, g_rep.received);
        (void)task_bench::WaitUntil(cs_live::Idle, 20 * kSeconds, 100);
        g_rep.listAsked = SMS_ListMessageRequst(SMS_STATUS_ALL, SMS_STORAGE_FLASH);
        if (g_rep.listAsked) { Collect(API_EVENT_ID_SMS_LIST_MESSAGE, kCentreMessages, 10 * kSeconds, g_rep.listed); }
    }
    (void)CFW_ShellControl(CFW_CONTROL_CMD_POWER_OFF);
    task_bench::Sleep(3000);
    l1_standin::Stop();
}

const sdk_live::Event* WithText(const std::vector<sdk_live::Event>& events, const std::string& text)
{
    for (const sdk_live::Event& e : events) {
        if (e.text == text) { return &e; }
    }
    return nullptr;
}

TEST(SdkLiveReports, MessagesFromTheCentreArriveAndAreAllListedAndTheCellGivesTheMncsDigits)
{
    g_rep = {};
    const sim::RunResult r = rr_test::RunWithStandIn(sms_test::kLiveStack, ReportsScenario, InsertCard);
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    const std::string events = "\nSDK events:" + sdk_live::History() + "\nAPI:" + cfw_on_stack::ApiHistory();
    ASSERT_TRUE(g_rep.registered) << events;

    // The serving cell: MNC 01 as the digits 0 and 1 and the filler.
    ASSERT_TRUE(g_rep.cellAnswered) << events;
    ASSERT_GE(g_rep.cell.cells.size(), 1u);
    const Network_Location_t& serving = g_rep.cell.cells[0];
    EXPECT_EQ(std::vector<uint8_t>(serving.sMcc, serving.sMcc + 3), (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(serving.sMnc, serving.sMnc + 3), (std::vector<uint8_t>{0, 1, 0x0F}));

    // Each message from the centre arrives once; UCS-2 comes as it was sent, the parts with the
    // concatenation element's reference, count and number.
    EXPECT_NE(g_rep.smpp.find("submitted " + std::to_string(kCentreMessages)), std::string::npos) << g_rep.smpp;
    ASSERT_EQ(g_rep.received.size(), kCentreMessages) << events;
    for (const sdk_live::Event& e : g_rep.received) { EXPECT_NE(e.header.find(kFarNumber), std::string::npos) << e.header; }
    const sdk_live::Event* plain = WithText(g_rep.received, kPlainText);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->param1, 0u) << "not UCS-2";
    EXPECT_EQ(plain->received.concatCount, 0);
    for (const std::u16string& text : {kConverts, kForeign[0], kForeign[1]}) {
        const sdk_live::Event* e = WithText(g_rep.received, Ucs2(text));
        ASSERT_NE(e, nullptr) << Hex(Ucs2(text));
        EXPECT_EQ(e->param1, 1u) << "UCS-2";
        EXPECT_EQ(e->received.concatCount, 0);
    }
    for (size_t n = 0; n < std::size(kParts); ++n) {
        SCOPED_TRACE("part " + std::to_string(n + 1));
        const sdk_live::Event* e = WithText(g_rep.received, Ucs2(kParts[n]));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->param1, 1u);
        EXPECT_EQ((std::vector<unsigned>{e->received.concatCount, e->received.concatCurrent, e->received.concatReference}),
                  (std::vector<unsigned>{3, static_cast<unsigned>(n + 1), g_rep.reference}));
        EXPECT_EQ(e->received.messageClass, 4) << "no class";
    }

    // Listed: every stored message, as local text where it converts and as UCS-2 where not.
    ASSERT_TRUE(g_rep.listAsked);
    EXPECT_EQ(g_rep.listed.size(), kCentreMessages) << events;
    struct Listed { std::string data; uint8_t coding; };
    std::vector<Listed> expected{{kPlainText, SMS_DATA_CODING_TEXT}, {Cp936(kConverts), SMS_DATA_CODING_TEXT}};
    for (const std::u16string& text : kForeign) { expected.push_back({Ucs2(text), SMS_DATA_CODING_UCS2}); }
    for (const std::u16string& text : kParts) { expected.push_back({Ucs2(text), SMS_DATA_CODING_UCS2}); }
    for (const Listed& l : expected) {
        const sdk_live::Event* e = WithText(g_rep.listed, l.data);
        ASSERT_NE(e, nullptr) << "listed: " << Hex(l.data);
        EXPECT_EQ(e->message.dataCoding, l.coding) << Hex(l.data);
        EXPECT_STREQ(e->message.phoneNumber, kFarNumber);
    }
}

// ---- A subscriber the network refuses circuit-switched service ----
//
// The HLR's subscriber 001010000000006 with circuit-switched access off: osmo-hlr refuses its
// location update and osmo-msc rejects it with cause #11 (PLMN not allowed). The application hears
// registration denied with that cause once, and neither searching nor denied again after it while
// the module stays on the cell without service.

constexpr int kHlrVty = 4258;
constexpr const char* kRefusedImsi = "001010000000006";
constexpr u32 kWatchAfterDenial = 15 * kSeconds;

struct Refusal {
    bool onAir = false;
    bool denied = false;
    sdk_live::Event denial;
    std::string historyAtDenial, history;
    std::string csReports;   // the stack's circuit-switched reports: status/cause each
};
Refusal g_refusal;

void RefusedScenario()
{
    g_refusal.onAir = task_bench::WaitUntil([] { return rr_test::LiveCellOnAir(); }, 60 * kSeconds, 100);
    if (!g_refusal.onAir) { return; }
    sdk_live::StartApplication(StoredSettings);
    if (testing::Test::HasFatalFailure()) { return; }
    sdk_live::PowerOn();
    g_refusal.denied = Await(API_EVENT_ID_NETWORK_REGISTER_DENIED, 90 * kSeconds, &g_refusal.denial);
    g_refusal.historyAtDenial = sdk_live::History();
    if (g_refusal.denied) { task_bench::Sleep(kWatchAfterDenial); }
    g_refusal.history = sdk_live::History();
    for (const task_bench::Got& g : task_bench::Received()) {
        if (g.id == RR_NW_CS_REG_IND) { g_refusal.csReports += " " + std::to_string(g.At(0)) + "/" + std::to_string(g.At(9)); }
    }
    (void)CFW_ShellControl(CFW_CONTROL_CMD_POWER_OFF);
    task_bench::Sleep(3000);
    l1_standin::Stop();
}

// Subscriber 1004's card with the refused subscriber's IMSI.
void InsertRefusedCard(sim::Chip& chip) { cfw_cs_live::InsertCard(HX_NET_CARD_1004, chip, kRefusedImsi); }

// How often the event `id` stands in a history of sdk_live::History().
size_t Times(const std::string& history, API_Event_ID_t id)
{
    const std::string token = " " + std::to_string(static_cast<int>(id)) + " ";
    size_t n = 0;
    const std::string h = history + " ";
    for (size_t at = h.find(token); at != std::string::npos; at = h.find(token, at + 1)) { ++n; }
    return n;
}

TEST(SdkLiveReports, ASubscriberRefusedCircuitSwitchedServiceHearsDeniedWithCause11Once)
{
    g_refusal = {};
    const std::string imsi = kRefusedImsi;
    const std::string hlr = cs_live::Vty(kHlrVty, {"subscriber imsi " + imsi + " create",
                                                   "subscriber imsi " + imsi + " update msisdn 1006",
                                                   "subscriber imsi " + imsi + " update network-access-mode ps",
                                                   "show subscriber imsi " + imsi})
                                .get();
    ASSERT_NE(hlr.find("IMSI: " + imsi), std::string::npos) << hlr;
    ASSERT_NE(hlr.find("CS disabled"), std::string::npos) << hlr;

    const sim::RunResult r = rr_test::RunWithStandIn(sms_test::kLiveStack, RefusedScenario, InsertRefusedCard);
    ASSERT_TRUE(g_refusal.onAir) << "the cell did not come on the air within 60 s: " << r.message;
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    const std::string events = "\nSDK events:" + g_refusal.history + "\nAPI:" + cfw_on_stack::ApiHistory() +
                               "\nCS reports (status/cause):" + g_refusal.csReports;
    ASSERT_TRUE(g_refusal.denied) << events;
    EXPECT_EQ(g_refusal.denial.param1, 11u) << "PLMN not allowed" << events;
    EXPECT_EQ(Times(g_refusal.history, API_EVENT_ID_NETWORK_REGISTER_DENIED), 1u) << events;
    const std::string after = g_refusal.history.substr(g_refusal.historyAtDenial.size());
    EXPECT_EQ(Times(after, API_EVENT_ID_NETWORK_REGISTER_SEARCHING), 0u) << "after the denial:" << after;
    EXPECT_EQ(Times(g_refusal.history, API_EVENT_ID_NETWORK_REGISTERED_HOME), 0u) << events;
    EXPECT_FALSE(sdk_live::CallbackGave(NETWORK_STATUS_REGISTERED)) << events;
}

}  // namespace
