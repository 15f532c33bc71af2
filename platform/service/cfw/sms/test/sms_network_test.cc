// Short messages end to end on the network on loopback: the application's requests through the
// framework's SMS service, the real stack interface task, the SMS, MM and RR tasks, LAPDm and the
// layer-1 stand-in as osmo-bts-trx's transceiver, to and from osmo-msc's SMS centre. The
// framework's SMS service starts over the card as the SDK's main task starts it, and stores what
// arrives in the module store.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
}

#include "cfw_cfg.h"
#include "cfw_cs_live.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_sms.h"
#include "cfw_sms_store.h"
#include "cfw_stack_msgs.h"
#include "cfw_task.h"
#include "cos.h"
#include "sms.h"
#include "sms_dm.h"
#include "sms_live_stack.h"
#include "sms_params.h"

namespace {

using cs_live::kSeconds;

constexpr UINT16 kUti = 0x31;
constexpr UINT8 kReference = 0x2A;   // TP-MR of the first message sent
constexpr UINT8 kModuleStore = 1;
constexpr UINT8 kContentPassedOn = 0x40;   // new-message option: the text reaches the application
constexpr UINT8 kPartsJoined = 0x08;       // and the parts of a long message reach it once, joined
const char* const kToSecondText = "hx41 to 1002";
const char* const kFromMscText = "hx41 from the MSC";
const char* const kAfterFullText = "hx41 once there is room";

// What the scenario saw, checked once the chip is gone.
struct Outcome {
    bool attached = false;
    bool started = false;              // EV_CFW_SRV_STATUS_IND: the service counted the card
    UINT32 sendResult = ~0u;           // of the text to 1002
    cfw_on_stack::Event sent{};        // its EV_CFW_SMS_SEND_MESSAGE_RSP
    UINT32 toItselfResult = ~0u;       // of the text to the own number while the store is full
    cfw_on_stack::Event sentToItself{};
    std::vector<std::string> texts;    // of each EV_CFW_NEW_SMS_IND, in order
    std::vector<UINT16> storages;      // and where each was stored
    UINT16 storedAfterFirst = 0;       // messages in the module store after the first delivery
    cs_live::MscSmsMt before, afterFirst, afterRefusal, atEnd;   // osmo-msc's "SMS MT" counts
    std::vector<int> refusals;         // RP causes the framework gave (RP-ERROR), in order
    bool fullReported = false;         // EV_CFW_SMS_INFO_IND {2, ...}: a message refused for room
    bool deleted = false;              // EV_CFW_SMS_DELETE_MESSAGE_RSP without an error
    int memoryReports = 0;             // API_SMSPP_SENDMMA_REQ the framework sent
    std::string mscLog;
};
Outcome g_outcome;

// The framework's start as cfw_on_stack makes it, with the module store over a RAM file system and
// the receive side, as the power-on's bring-up and the framework's start do in the image.
void StartFrameworkWithSms()
{
    cfw_on_stack::StartFramework();
    sms_test::BringUpSettings();
    ASSERT_EQ(SMS_DM_Init(), 0);
    ASSERT_EQ(CFW_SmsMtInit(), ERR_SUCCESS);
}

// The SDK's SMS stage over the card: the settings an application leaves, then the service's
// start, whose status event tells the receive side it is ready.
bool StartSmsService(UINT8 newMessageOption = kContentPassedOn)
{
    CFW_SMS_PARAMETER p = sms_test::Params(0x00, kReference);
    EXPECT_EQ(CFW_CfgSetDefaultSmsParam(&p, CFW_SIM_0), ERR_SUCCESS);
    EXPECT_EQ(CFW_CfgSetSmsFormat(1, CFW_SIM_0), ERR_SUCCESS);
    EXPECT_EQ(CFW_CfgSetNewSmsOption(newMessageOption, kModuleStore, CFW_SIM_0), ERR_SUCCESS);
    EXPECT_EQ(CFW_CfgSetSmsFullForNew(0, CFW_SIM_0), ERR_SUCCESS);
    if (CFW_SmsMoInit(kUti, CFW_SIM_0) != ERR_SUCCESS) { return false; }
    cfw_on_stack::Event status{};
    if (!cfw_on_stack::AwaitEvent(EV_CFW_SRV_STATUS_IND, 20 * kSeconds, &status)) { return false; }
    EXPECT_EQ(CFW_SmsInitComplete(kUti, CFW_SIM_0), ERR_SUCCESS);
    return status.type == 16;
}

// Every new-message event so far: its text kept (a text record), the node freed.
void TakeNewMessages()
{
    for (const cfw_on_stack::Event& e : cfw_on_stack::Events(EV_CFW_NEW_SMS_IND)) {
        cfw_on_stack::AwaitEvent(EV_CFW_NEW_SMS_IND, 0);
        if (e.type != 0 || e.p1 == 0) {
            g_outcome.texts.push_back("?");
            g_outcome.storages.push_back(0);
            continue;
        }
        auto* node = reinterpret_cast<CFW_NEW_SMS_NODE*>(static_cast<uintptr_t>(e.p1));
        std::string text = "?";
        if (node->nType == 0x22) {
            const auto* rec = static_cast<const CFW_SMS_TXT_NO_HRD_IND*>(node->pNode);
            text.assign(rec->pData, rec->pData + rec->nDataLen);
        }
        g_outcome.texts.push_back(text);
        g_outcome.storages.push_back(node->nStorage);
        (void)CSW_Free(node);
        if (e.p2 != 0) { (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(e.p2))); }
    }
}

// Until `count` messages reached the application and the connection is released: the network's
// paging is answered on the way.
bool AwaitMessages(size_t count)
{
    return task_bench::WaitUntil([count] {
        cs_live::ForwardPaging();
        TakeNewMessages();
        return g_outcome.texts.size() >= count && cs_live::Idle();
    }, 40 * kSeconds, 50);
}

// The reports the framework handed the stack interface task: RP-ERROR causes and memory-available
// reports.
void CountReports()
{
    g_outcome.refusals.clear();
    g_outcome.memoryReports = 0;
    for (const task_bench::Got& g : task_bench::Received()) {
        if (g.mbx != MM_API_MBX) { continue; }
        if (g.id == API_SMSPP_ERROR_REQ && g.body.size() > 2) { g_outcome.refusals.push_back(g.body[2]); }
        if (g.id == API_SMSPP_SENDMMA_REQ) { ++g_outcome.memoryReports; }
    }
}

UINT16 StoredMessages()
{
    UINT16 used = 0, total = 0;
    (void)SMS_GetStorageInfoEX(&used, &total, CFW_SIM_0, 0xFF);
    return used;
}

// Fills the module store up to its 50 messages with read ones.
void FillModuleStore()
{
    UINT8 record[SMS_RECORD_SIZE] = {CFW_SMS_STORED_STATUS_READ};
    while (SMS_HaveFreeSlotEX(CFW_SIM_0) == 0) {
        CFW_EV ev{};
        (void)CFW_MeWriteMessage(CFW_SIM_0, 0, record, sizeof record, 0, 0, &ev);
        if (ev.nType != 0) { break; }
    }
}

// Whether the application was told of a message refused for room (EV_CFW_SMS_INFO_IND {2, ...}),
// kept in the outcome; then the first record deleted to make room: whether that succeeded.
bool MakeRoom()
{
    const auto info = cfw_on_stack::Events(EV_CFW_SMS_INFO_IND);
    g_outcome.fullReported = !info.empty() && info[0].p1 == 2;
    cfw_on_stack::Event deleted{};
    return CFW_SmsDeleteMessage(1, 0, kModuleStore, 1, kUti, CFW_SIM_0) == ERR_SUCCESS &&
           cfw_on_stack::AwaitEvent(EV_CFW_SMS_DELETE_MESSAGE_RSP, 10 * kSeconds, &deleted) && deleted.type == 0;
}

// The BCD digits of the network's subscribers 1002 and 1001 (the card's own number).
const std::vector<UINT8> kToSecond{0x01, 0x20};
const std::vector<UINT8> kToItself{0x01, 0x10};

// The application sends `text` to `digits`; ERR_SUCCESS once the centre's answer reached it as
// EV_CFW_SMS_SEND_MESSAGE_RSP (in *result), the request's refusal or ~0u without an answer.
UINT32 SendText(std::vector<UINT8> digits, std::string text, cfw_on_stack::Event* result)
{
    CFW_DIALNUMBER to{digits.data(), static_cast<UINT8>(digits.size()), 129, 0};
    const UINT32 r = CFW_SmsSendMessage(&to, reinterpret_cast<UINT8*>(text.data()), static_cast<UINT16>(text.size()), kUti,
                                        CFW_SIM_0);
    if (r != ERR_SUCCESS) { return r; }
    return cfw_on_stack::AwaitEvent(EV_CFW_SMS_SEND_MESSAGE_RSP, 30 * kSeconds, result) ? ERR_SUCCESS : ~0u;
}

// osmo-msc's VTY sends the subscriber `text` from its own IMSI.
void SendFromTheMsc(const char* text)
{
    const std::string imsi = cs_live::ImsiOf(cs_live::kFirst);
    g_outcome.mscLog += cs_live::AskMsc({"subscriber imsi " + imsi + " sms sender imsi " + imsi + " send " + text});
}

// The attach; the SMS service's start; a text to 1002 accepted by the centre; one from the MSC's
// VTY delivered and stored; with the store full a text to the own number refused with cause 22,
// then one message deleted, the memory-available report, and the refused message delivered.
void Scenario()
{
    g_outcome = {};
    if (!cs_live::Attach()) {
        cs_live::StopStack();
        return;
    }
    g_outcome.attached = true;
    cs_live::ForgetPendingMessages(cs_live::ImsiOf(cs_live::kFirst));
    g_outcome.started = StartSmsService();

    // A text to a second subscriber, composed by the framework.
    g_outcome.sendResult = SendText(kToSecond, kToSecondText, &g_outcome.sent);
    EXPECT_TRUE(task_bench::WaitUntil(cs_live::Idle, 20 * kSeconds, 50)) << "the network releases the connection";

    // One from the MSC's VTY: delivered (after the paging, or on the connection still open),
    // stored, acknowledged.
    g_outcome.before = cs_live::MscSmsMtCounts();
    SendFromTheMsc(kFromMscText);
    if (!AwaitMessages(1)) {
        cs_live::StopStack();
        return;
    }
    g_outcome.storedAfterFirst = StoredMessages();
    g_outcome.afterFirst = cs_live::MscSmsMtCounts();

    // The store full: the next one is refused with "memory capacity exceeded"; deleting the first
    // makes room, the framework says so, and the centre delivers the refused one. osmo-msc drops
    // a message of its VTY once refused, but keeps one with a validity period for another try: the
    // application's own, sent to itself.
    FillModuleStore();
    g_outcome.toItselfResult = SendText(kToItself, kAfterFullText, &g_outcome.sentToItself);
    task_bench::WaitUntil([] {
        cs_live::ForwardPaging();
        CountReports();
        return !g_outcome.refusals.empty() && cs_live::Idle();
    }, 40 * kSeconds, 50);
    // osmo-msc sends the held message twice at once, for the new connection and for the report,
    // when the memory-available report follows the refusal within a second or so; a moment
    // between them, as a user's deleting takes, keeps the count to the one delivery.
    task_bench::Sleep(2000);
    g_outcome.afterRefusal = cs_live::MscSmsMtCounts();
    g_outcome.deleted = MakeRoom();
    if (!AwaitMessages(2)) { g_outcome.mscLog += cs_live::AskMsc({"show sms-queue"}); }
    // Time for another try of the centre, which an unacknowledged delivery would draw.
    task_bench::Sleep(1000);
    g_outcome.atEnd = cs_live::MscSmsMtCounts();
    CountReports();
    cs_live::StopStack();
}

TEST(CfwSmsLive, SentReceivedRefusedWhenFullAndDeliveredOnceThereIsRoom)
{
    const std::string submitted = std::string("DA: 1002, UserDataLength: 0x0c, UserData: \"") + kToSecondText + "\"";
    const size_t submittedBefore = cs_live::NetworkLogCount("msc", submitted);
    cs_live::RunOnTheLiveCell(cs_live::kFirst, sms_test::kLiveStack, Scenario, sim::Seconds(120), StartFrameworkWithSms);
    ASSERT_TRUE(g_outcome.attached);
    ASSERT_TRUE(g_outcome.started) << "the SMS service counted the card; events:" << cfw_on_stack::History();

    // Sent: the centre's RP-ACK reaches the application as the result of reference kReference.
    ASSERT_EQ(g_outcome.sendResult, ERR_SUCCESS) << "events:" << cfw_on_stack::History() << "\nAPI:" << cfw_on_stack::ApiHistory();
    EXPECT_EQ(g_outcome.sent.type, 0) << "accepted, not an error: 0x" << std::hex << g_outcome.sent.p1;
    EXPECT_EQ(g_outcome.sent.p1, kReference);
    EXPECT_EQ(g_outcome.sent.uti, kUti);
    EXPECT_EQ(cs_live::NetworkLogCount("msc", submitted), submittedBefore + 1) << "the centre read the text to 1002";

    // Received: the MSC's message stored and passed on, its RP-ACK counted by the MSC.
    ASSERT_FALSE(g_outcome.texts.empty()) << g_outcome.mscLog;
    EXPECT_EQ(g_outcome.texts[0], kFromMscText);
    EXPECT_EQ(g_outcome.storages[0], kModuleStore);
    EXPECT_EQ(g_outcome.storedAfterFirst, 1);
    // The MSC counts each message it hands over; RP-ERROR draws a count of its own, and the centre
    // tries again. Acknowledged, the first is counted once and without an error.
    EXPECT_GE(g_outcome.before.delivered, 0);
    EXPECT_EQ(g_outcome.afterFirst.delivered, g_outcome.before.delivered + 1);
    EXPECT_EQ(g_outcome.afterFirst.noMemory, g_outcome.before.noMemory);
    EXPECT_EQ(g_outcome.afterFirst.otherError, g_outcome.before.otherError);

    // Refused while full (the MSC counts "no memory"), delivered after the memory-available report,
    // and acknowledged: three messages handed over, one refusal, no further try.
    EXPECT_EQ(g_outcome.toItselfResult, ERR_SUCCESS);
    EXPECT_EQ(g_outcome.sentToItself.type, 0);
    EXPECT_EQ(g_outcome.sentToItself.p1, kReference + 1u);
    EXPECT_EQ(g_outcome.refusals, std::vector<int>{22});
    EXPECT_EQ(g_outcome.afterRefusal.noMemory, g_outcome.afterFirst.noMemory + 1);
    EXPECT_TRUE(g_outcome.fullReported);
    EXPECT_TRUE(g_outcome.deleted);
    EXPECT_EQ(g_outcome.memoryReports, 1);
    EXPECT_EQ(g_outcome.texts, (std::vector<std::string>{kFromMscText, kAfterFullText})) << g_outcome.mscLog;
    EXPECT_EQ(g_outcome.atEnd.delivered, g_outcome.before.delivered + 3);
    EXPECT_EQ(g_outcome.atEnd.noMemory, g_outcome.afterRefusal.noMemory);
    EXPECT_EQ(g_outcome.atEnd.otherError, g_outcome.before.otherError);
}

// A message osmo-msc's SMS centre holds: its coding and user data.
struct Held {
    long id = 0;
    int dcs = 0;
    bool header = false;
    std::vector<UINT8> userData;
};

// What the centre holds for `destination`, oldest first (from its database, through the network's
// helper).
std::vector<Held> HeldFor(const std::string& destination)
{
    std::vector<Held> held;
    std::istringstream lines(cs_live::AskNetwork({"sms-held", destination}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        Held h;
        int header = 0;
        std::string hex;
        if (!(in >> h.id >> h.dcs >> header >> hex)) { continue; }
        h.header = header != 0;
        for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
            h.userData.push_back(static_cast<UINT8>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        held.push_back(h);
    }
    return held;
}

// The 7-bit text of a held part as libosmocore reads it behind its header. osmo-msc keeps the
// user data in a buffer of TP-UDL octets, so what follows the septets reads as '@'s, which the
// tests' texts never hold.
std::string TextOf(const Held& h)
{
    char text[200] = {};
    const size_t septets = std::min<size_t>(h.userData.size() * 8 / 7, 160);
    const int n = gsm_7bit_decode_n_hdr(text, sizeof text, h.userData.data(), static_cast<uint8_t>(septets), h.header);
    std::string s(text, static_cast<size_t>(std::max(n, 0)));
    while (!s.empty() && s.back() == '@') { s.pop_back(); }
    return s;
}

// The concatenation element of a part's header, 8- or 16-bit reference: {reference, count,
// sequence number}; {-1, 0, 0} without one.
std::array<int, 3> ConcatenationOf(const Held& h)
{
    const auto& ud = h.userData;
    const size_t end = ud.empty() ? 0 : std::min<size_t>(ud.size(), 1u + ud[0]);
    for (size_t at = 1; at + 1 < end && at + 2 + ud[at + 1] <= end; at += 2 + ud[at + 1]) {
        if (ud[at] == 0x00 && ud[at + 1] == 3) { return {ud[at + 2], ud[at + 3], ud[at + 4]}; }
        if (ud[at] == 0x08 && ud[at + 1] == 4) { return {ud[at + 2] << 8 | ud[at + 3], ud[at + 4], ud[at + 5]}; }
    }
    return {-1, 0, 0};
}

std::string Hex(const std::string& text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0x0F];
    }
    return hex;
}

// A long text of `parts` × 130 characters of the GSM default alphabet, told from other runs'.
std::string LongText(const std::string& what)
{
    std::string text = what + ", run " + std::to_string(::time(nullptr) % 100000) + ":";
    for (int n = 1; text.size() < 400; ++n) { text += " sentence " + std::to_string(n) + " of a long message"; }
    return text.substr(0, 400);
}

// osmo-msc's attempts at each message (its running configuration's "queue max-failure"), set to
// `attempts` when given. By default the centre pages once and then keeps a message until the
// subscriber is heard again; a lagging cell on a loaded host may miss that one paging.
int DeliveryAttempts(int attempts = 0)
{
    std::vector<std::string> commands{"show running-config"};
    if (attempts > 0) { commands.push_back("sms-queue max-failure " + std::to_string(attempts)); }
    const std::string answer = cs_live::AskMsc(commands);
    const size_t at = answer.find(" queue max-failure ");
    return at == std::string::npos ? 1 : std::atoi(answer.c_str() + at + std::strlen(" queue max-failure "));
}

struct ThreeParts {
    bool attached = false;
    bool started = false;
    std::string sentText, receivedText;
    std::vector<cfw_on_stack::Event> sent;   // EV_CFW_SMS_SEND_MESSAGE_RSP of each part
    long heldBefore = 0;                     // the newest message the centre held for 1002 before
    std::vector<Held> held;                  // what it holds for 1002 after the sending
    std::string smpp;                        // the helper's answer to the submission
    UINT16 storedAfter = 0;
    cs_live::MscSmsMt before, after;
};
ThreeParts g_three;

// The attach; a 400-character text sent to 1002 in three parts, each accepted by the centre; three
// parts submitted to the own number over the centre's SMPP interface, joined by the service.
void ThreePartsScenario()
{
    g_three = {};
    g_outcome = {};
    if (!cs_live::Attach()) {
        cs_live::StopStack();
        return;
    }
    g_three.attached = true;
    cs_live::ForgetPendingMessages(cs_live::ImsiOf(cs_live::kFirst));
    g_three.started = StartSmsService(kContentPassedOn | kPartsJoined);
    const std::vector<Held> earlier = HeldFor("1002");
    g_three.heldBefore = earlier.empty() ? 0 : earlier.back().id;

    g_three.sentText = LongText("Three parts from hx41 to 1002");
    CFW_DIALNUMBER to{const_cast<UINT8*>(kToSecond.data()), static_cast<UINT8>(kToSecond.size()), 129, 0};
    if (CFW_SmsSendMessage(&to, reinterpret_cast<UINT8*>(g_three.sentText.data()),
                           static_cast<UINT16>(g_three.sentText.size()), kUti, CFW_SIM_0) == ERR_SUCCESS) {
        for (int part = 0; part < 3; ++part) {
            cfw_on_stack::Event e{};
            if (!cfw_on_stack::AwaitEvent(EV_CFW_SMS_SEND_MESSAGE_RSP, 30 * kSeconds, &e)) { break; }
            g_three.sent.push_back(e);
            if (e.type != 0) { break; }
        }
    }
    EXPECT_TRUE(task_bench::WaitUntil(cs_live::Idle, 20 * kSeconds, 50)) << "the network releases the connection";
    for (const Held& h : HeldFor("1002")) {
        if (h.id > g_three.heldBefore) { g_three.held.push_back(h); }
    }

    // Three parts of the default alphabet, one character an octet as an ESME gives them, behind an
    // 8-bit-reference concatenation element.
    g_three.receivedText = LongText("Three parts from the centre");
    const UINT8 reference = static_cast<UINT8>(::time(nullptr));
    std::vector<std::string> arguments{"smpp", cs_live::kFirst.msisdn, "1002"};
    for (int n = 0; n < 3; ++n) {
        char header[24];
        std::snprintf(header, sizeof header, "udh:050003%02x03%02x", reference, n + 1);
        arguments.push_back(header + Hex(g_three.receivedText.substr(static_cast<size_t>(n) * 150, 150)));
    }
    const int attempts = DeliveryAttempts(5);
    g_three.before = cs_live::MscSmsMtCounts();
    g_three.smpp = cs_live::AskNetwork(arguments);
    // The centre pages for the first part and hands over the three on one connection, paging
    // again after an unanswered paging.
    task_bench::WaitUntil([] {
        cs_live::ForwardPaging();
        TakeNewMessages();
        return !g_outcome.texts.empty() && cs_live::Idle();
    }, 90 * kSeconds, 50);
    g_three.storedAfter = StoredMessages();
    task_bench::Sleep(1000);
    g_three.after = cs_live::MscSmsMtCounts();
    (void)DeliveryAttempts(attempts);
    cs_live::StopStack();
}

TEST(CfwSmsLive, ThreePartsEachWayThroughTheCentre)
{
    cs_live::RunOnTheLiveCell(cs_live::kFirst, sms_test::kLiveStack, ThreePartsScenario, sim::Seconds(180), StartFrameworkWithSms);
    ASSERT_TRUE(g_three.attached);
    ASSERT_TRUE(g_three.started) << "events:" << cfw_on_stack::History();

    // Sent: the centre accepts each part; the application hears of each with its reference and
    // its place among the three.
    ASSERT_EQ(g_three.sent.size(), 3u) << "events:" << cfw_on_stack::History() << "\nAPI:" << cfw_on_stack::ApiHistory();
    for (UINT32 n = 0; n < 3; ++n) {
        EXPECT_EQ(g_three.sent[n].type, 0) << "part " << n + 1 << ": 0x" << std::hex << g_three.sent[n].p1;
        EXPECT_EQ(g_three.sent[n].p1, kReference + n);
        EXPECT_EQ(g_three.sent[n].p2, 0x30001u + n);
        EXPECT_EQ(g_three.sent[n].uti, kUti);
    }
    // The centre holds three parts for 1002: 7-bit, each behind a concatenation element with one
    // reference and its sequence number, their texts giving the whole message in order.
    ASSERT_EQ(g_three.held.size(), 3u);
    std::string joined;
    for (size_t n = 0; n < 3; ++n) {
        const Held& h = g_three.held[n];
        SCOPED_TRACE("part " + std::to_string(n + 1));
        EXPECT_EQ(h.dcs, 0);
        EXPECT_TRUE(h.header);
        const auto element = ConcatenationOf(h);
        EXPECT_NE(element[0], -1);
        EXPECT_EQ(element[0], ConcatenationOf(g_three.held[0])[0]);
        EXPECT_EQ(element[1], 3);
        EXPECT_EQ(element[2], static_cast<int>(n + 1));
        joined += TextOf(h);
    }
    EXPECT_EQ(joined, g_three.sentText);

    // Received: the three parts stored, acknowledged each, and handed to the application once,
    // joined.
    EXPECT_NE(g_three.smpp.find("submitted 3"), std::string::npos) << g_three.smpp;
    EXPECT_EQ(g_outcome.texts, std::vector<std::string>{g_three.receivedText});
    EXPECT_EQ(g_three.storedAfter, 3);
    // Each paging that went unanswered counts one more handed over.
    EXPECT_GE(g_three.after.delivered, g_three.before.delivered + 3);
    EXPECT_EQ(g_three.after.noMemory, g_three.before.noMemory);
    EXPECT_EQ(g_three.after.otherError, g_three.before.otherError);
}

// ---- A message from the centre while the store is full ----

const char* const kWhileFullText = "hx41 from the centre while full";

struct WhileFull {
    bool attached = false, started = false;
    bool full = false;                 // no free record in the module store
    std::string smpp;                  // the helper's answer to the submission
    size_t heldAfterRefusal = 0;       // what the centre holds for the own number once refused
    bool deleted = false;
    UINT16 storedAtEnd = 0;
    cs_live::MscSmsMt before, afterRefusal, atEnd;
};
WhileFull g_full;

// The attach and the service's start with the store full; a text submitted for the own number
// over the centre's SMPP interface (store and forward) is refused with cause 22 and held by the
// centre; one message deleted, the memory-available report, and the centre delivers it.
void WhileFullScenario()
{
    g_full = {};
    g_outcome = {};
    if (!cs_live::Attach()) {
        cs_live::StopStack();
        return;
    }
    g_full.attached = true;
    cs_live::ForgetPendingMessages(cs_live::ImsiOf(cs_live::kFirst));
    g_full.started = StartSmsService();
    FillModuleStore();
    g_full.full = SMS_HaveFreeSlotEX(CFW_SIM_0) != 0;
    const int attempts = DeliveryAttempts(5);
    const std::vector<Held> earlier = HeldFor(cs_live::kFirst.msisdn);
    const long heldBefore = earlier.empty() ? 0 : earlier.back().id;
    g_full.before = cs_live::MscSmsMtCounts();
    g_full.smpp = cs_live::AskNetwork({"smpp", cs_live::kFirst.msisdn, "1002", Hex(kWhileFullText)});
    task_bench::WaitUntil([] {
        cs_live::ForwardPaging();
        CountReports();
        return !g_outcome.refusals.empty() && cs_live::Idle();
    }, 60 * kSeconds, 50);
    g_full.afterRefusal = cs_live::MscSmsMtCounts();
    for (const Held& h : HeldFor(cs_live::kFirst.msisdn)) { g_full.heldAfterRefusal += h.id > heldBefore ? 1 : 0; }
    g_full.deleted = MakeRoom();
    if (!AwaitMessages(1)) { g_outcome.mscLog += cs_live::AskMsc({"show sms-queue"}); }
    task_bench::Sleep(1000);
    g_full.atEnd = cs_live::MscSmsMtCounts();
    g_full.storedAtEnd = StoredMessages();
    CountReports();
    (void)DeliveryAttempts(attempts);
    cs_live::StopStack();
}

TEST(CfwSmsLive, FromTheCentreWhileFullRefusedWithCause22HeldAndDeliveredOnceThereIsRoom)
{
    cs_live::RunOnTheLiveCell(cs_live::kFirst, sms_test::kLiveStack, WhileFullScenario, sim::Seconds(150),
                              StartFrameworkWithSms);
    ASSERT_TRUE(g_full.attached);
    ASSERT_TRUE(g_full.started) << "events:" << cfw_on_stack::History();
    ASSERT_TRUE(g_full.full);
    EXPECT_NE(g_full.smpp.find("submitted 1"), std::string::npos) << g_full.smpp;
    // Refused for room, each time with "memory capacity exceeded", and counted so by the MSC.
    ASSERT_FALSE(g_outcome.refusals.empty()) << "events:" << cfw_on_stack::History() << g_outcome.mscLog;
    for (const int cause : g_outcome.refusals) { EXPECT_EQ(cause, 22); }
    EXPECT_GT(g_full.afterRefusal.noMemory, g_full.before.noMemory);
    EXPECT_TRUE(g_outcome.fullReported);
    EXPECT_EQ(g_full.heldAfterRefusal, 1u) << "the centre keeps the refused message";
    // Room made: one memory-available report, the message delivered once, stored and acknowledged.
    EXPECT_TRUE(g_full.deleted);
    EXPECT_EQ(g_outcome.memoryReports, 1);
    EXPECT_EQ(g_outcome.texts, std::vector<std::string>{kWhileFullText}) << g_outcome.mscLog;
    EXPECT_EQ(g_full.storedAtEnd, SMS_ME_PER_SIM) << "the freed record holds it";
    EXPECT_EQ(g_full.atEnd.otherError, g_full.before.otherError);
}

}  // namespace
