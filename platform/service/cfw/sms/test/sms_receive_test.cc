// Receiving through the framework task against the scripted stack: readiness, storing in the
// module store, what reaches the application, and the one report each message gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "cfw_cfg.h"
#include "cfw_events.h"
#include "cfw_fixture.h"
#include "cfw_sms.h"
#include "cfw_sms_store.h"
#include "cfw_stack_msgs.h"
#include "sms_dm.h"
#include "sms_params.h"


using cfw_test::FromStack;
using cfw_test::Sent;
using sms_test::Bytes;
using sms_test::FromHex;

namespace {

// "Test" from +33600000000, 7-bit, no class.
const char* kDeliver = "040b913306000000f000007101911172758004d4f29c0e";

Bytes Received(const Bytes& tpdu)
{
    Bytes body = {0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50, 0, 0, 0, 0, static_cast<UINT8>(tpdu.size())};
    body.insert(body.end(), tpdu.begin(), tpdu.end());
    return body;
}

// A 7-bit part with the 8-bit reference element.
Bytes Part(UINT8 reference, UINT8 count, UINT8 current)
{
    Bytes tpdu = FromHex("440b913306000000f00000710191117275800c");   // TP-UDL 12: header, 5 characters
    tpdu.insert(tpdu.end(), {0x05, 0x00, 0x03, reference, count, current, 0x82, 0xE5, 0x3A, 0x1C, 0x00});
    return tpdu;
}

// What the application would get, read in the framework task as each event is posted.
struct Seen {
    UINT32 id = 0;
    UINT32 p1 = 0, p2 = 0;
    UINT8 type = 0;
    UINT8 nodeType = 0;
    UINT16 storage = 0;
    UINT16 index = 0;
    std::string text;
    UINT8 tooa = 0, fo = 0, mr = 0, st = 0, cls = 0xFF;
    UINT16 year = 0, dtYear = 0;
    bool multipart = false;   // a concatenation record came with it
};
std::vector<Seen> g_seen;

UINT32 Capture(CFW_EVENT* e, void*)
{
    Seen s;
    s.id = e->nEventId;
    s.p1 = e->nParam1;
    s.p2 = e->nParam2;
    s.type = e->nType;
    if (e->nEventId == EV_CFW_NEW_SMS_IND && e->nType == 0) {
        auto* node = reinterpret_cast<CFW_NEW_SMS_NODE*>(static_cast<uintptr_t>(e->nParam1));
        s.nodeType = node->nType;
        s.storage = node->nStorage;
        s.index = node->nConcatCurrentIndex;
        if (node->nType == 0x22) {
            const auto* rec = static_cast<CFW_SMS_TXT_NO_HRD_IND*>(node->pNode);
            s.text.assign(rec->pData, rec->pData + rec->nDataLen);
            s.tooa = rec->tooa;
            s.year = rec->scts.uYear;
            s.cls = rec->nClass;
        } else if (node->nType == 0x41) {
            const auto* rec = static_cast<CFW_SMS_TXT_STATUS_IND*>(node->pNode);
            s.fo = rec->fo;
            s.mr = rec->mr;
            s.st = rec->st;
            s.dtYear = rec->dt.uYear;
        }
        CSW_Free(node);
        s.multipart = e->nParam2 != 0;
        if (e->nParam2 != 0) { CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(e->nParam2))); }
    }
    g_seen.push_back(s);
    return 0;
}

class SmsReceive : public cfw_test::CfwTest {
protected:
    void SetUp() override
    {
        CfwTest::SetUp();
        sms_test::ForgetFiles();
        g_seen.clear();
    }
    void TearDown() override { Run([] { CFW_SetEventProc(kIndicationClass, nullptr, nullptr); }); }
    static constexpr UINT8 kIndicationClass = 8;
    // A run with the settings, the module store and the receive side in place.
    void InService(const std::function<void()>& body)
    {
        Run([&] {
            sms_test::BringUpSettings();
            ASSERT_EQ(SMS_DM_Init(), 0);
            ASSERT_EQ(CFW_SmsMtInit(), 0u);
            ASSERT_EQ(CFW_SetEventProc(kIndicationClass, nullptr, Capture), 0u);
            body();
        });
    }
    // Inside a run: the service of the SIM ready, with the new-message option given.
    static void Ready(UINT8 option, CFW_SIM_ID sim = CFW_SIM_0)
    {
        ASSERT_EQ(CFW_CfgSetNewSmsOption(option, 1, sim), 0u);
        ASSERT_EQ(CFW_CfgSetSmsFormat(1, sim), 0u);
        ASSERT_EQ(CFW_CfgSetSmsFullForNew(0, sim), 0u);
        ASSERT_EQ(CFW_SmsInitComplete(0x100, sim), 0u);
    }
    static void Deliver(const Bytes& tpdu, CFW_SIM_ID sim = CFW_SIM_0)
    {
        FromStack(API_SMSPP_RECEIVE_IND, sim, Received(tpdu));
    }
    static std::vector<Seen> Events(UINT32 id)
    {
        std::vector<Seen> out;
        for (const auto& e : g_seen) {
            if (e.id == id) { out.push_back(e); }
        }
        return out;
    }
    // The RP cause of each report sent, 0 for RP-ACK, in order.
    static std::vector<int> Reports()
    {
        std::vector<int> out;
        for (const auto& m : cfw_test::Stack()) {
            if (m.id == API_SMSPP_ACK_REQ) { out.push_back(0); }
            if (m.id == API_SMSPP_ERROR_REQ) { out.push_back(m.body.at(2)); }
        }
        return out;
    }
    static UINT16 Stored(CFW_SIM_ID sim = CFW_SIM_0)
    {
        UINT16 used = 0, total = 0;
        SMS_GetStorageInfoEX(&used, &total, sim, 0xFF);
        return used;
    }
};

}  // namespace

TEST_F(SmsReceive, AMessageBeforeReadyIsRefusedAndOneMemoryReportFollows)
{
    InService([] {
        Deliver(FromHex(kDeliver), CFW_SIM_1);
        ASSERT_EQ(CFW_SmsInitComplete(0x100, CFW_SIM_1), 0u);
        ASSERT_EQ(CFW_SmsInitComplete(0x100, CFW_SIM_1), 0u);
    });
    EXPECT_EQ(Reports(), (std::vector<int>{22}));
    ASSERT_EQ(Sent(API_SMSPP_SENDMMA_REQ).size(), 1u);
    EXPECT_EQ(Sent(API_SMSPP_SENDMMA_REQ)[0].sim, CFW_SIM_1);
}

TEST_F(SmsReceive, StoredMessagesAreAcknowledgedAfterTheWrite)
{
    struct Case {
        const char* what;
        UINT8 option;
        UINT8 type;   // of EV_CFW_NEW_SMS_IND
    };
    for (const Case c : {Case{"content passed on", 0x40, 0}, Case{"stored only", 0x04, 1}}) {
        SCOPED_TRACE(c.what);
        cfw_test::Stack().clear();
        sms_test::ForgetFiles();
        g_seen.clear();
        InService([&] {
            Ready(c.option);
            Deliver(FromHex(kDeliver));
            EXPECT_EQ(Stored(), 1);
        });
        EXPECT_EQ(Reports(), (std::vector<int>{0}));
        const auto events = Events(EV_CFW_NEW_SMS_IND);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, c.type);
        if (c.type == 1) {
            EXPECT_EQ(events[0].p1, 1u);   // module store
            EXPECT_EQ(events[0].p2, 1u);   // its number
            continue;
        }
        EXPECT_EQ(events[0].nodeType, 0x22);
        EXPECT_EQ(events[0].storage, 1);
        EXPECT_EQ(events[0].index, 1);
        EXPECT_EQ(events[0].text, "Test");
        EXPECT_EQ(events[0].tooa, 0x91);
        EXPECT_EQ(events[0].year, 2017);
    }
}

TEST_F(SmsReceive, AFullStoreRefusesTheMessageAndThePartsToCome)
{
    InService([] {
        Ready(0x40);
        Bytes r(SMS_RECORD_SIZE, 0);
        r[0] = 2;
        for (int i = 0; i < 50; ++i) {
            CFW_EV ev{};
            CFW_MeWriteMessage(CFW_SIM_0, 0, r.data(), SMS_RECORD_SIZE, 0, 0, &ev);
        }
        Deliver(Part(0x2A, 3, 2));
    });
    EXPECT_EQ(Reports(), (std::vector<int>{22}));
    const auto info = Events(EV_CFW_SMS_INFO_IND);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].p1, 2u);
    EXPECT_EQ(info[0].p2, 1u | 2u << 8);
}

TEST_F(SmsReceive, ClassZeroAndStatusReportsArePassedOnNotStored)
{
    InService([] {
        Ready(0x40);
        // Class 0 (DCS 0x10); a status report of reference 0x42 with TP-ST 0xAB; one without TP-ST.
        Deliver(FromHex("040b913306000000f000107101911172758004d4f29c0e"));
        Deliver(FromHex("0242049136195150713220052351408132200542ab0189"));
        Deliver(FromHex("0242049136195150713220052351408132200542"));
        EXPECT_EQ(Stored(), 0);
        Deliver(FromHex(kDeliver));   // no class: stored and passed on
    });
    const auto events = Events(EV_CFW_NEW_SMS_IND);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].cls, 4);
    EXPECT_EQ(events[0].storage, 4);
    EXPECT_EQ(events[0].nodeType, 0x22);
    EXPECT_EQ(events[0].cls, 0) << "the application is told it is class 0";
    EXPECT_EQ(events[1].nodeType, 0x41);
    EXPECT_EQ(events[1].fo, 2);
    EXPECT_EQ(events[1].mr, 0x42);
    EXPECT_EQ(events[1].st, 0xAB);
    EXPECT_EQ(events[1].dtYear, 2015);
    // The short status report is refused as a protocol error.
    EXPECT_EQ(Reports(), (std::vector<int>{0, 0, 111, 0}));
}

TEST_F(SmsReceive, BadTpdusAreRefusedAndTheNextMessageIsServed)
{
    const char* rows[] = {
        "0404913619",                                       // ends inside the fields behind TP-OA
        "040b913306",                                       // TP-OA longer than the data
        "040491361900005150713220052308c8303a",             // TP-UDL 8 septets, 3 octets present
        "440491361900045150713220052305" "0800030102",      // header length past TP-UDL
        "00",
    };
    InService([&] {
        Ready(0x40);
        for (const char* row : rows) { Deliver(FromHex(row)); }
        std::mt19937 rng(52);
        for (int i = 0; i < 200; ++i) {
            Bytes tpdu(rng() % 40);
            for (auto& b : tpdu) { b = static_cast<UINT8>(rng()); }
            if (!tpdu.empty()) { tpdu[0] &= 0xFC; }
            Deliver(tpdu);
        }
        Deliver(FromHex(kDeliver));
    });
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 206u);   // one report per message
    for (size_t i = 0; i < 5; ++i) { EXPECT_EQ(reports[i], 111) << rows[i]; }
    EXPECT_EQ(reports.back(), 0);
}

namespace {

// An 8-bit part with the 8-bit reference element, from +33600000000 or, with `other`, from
// +33600000001.
Bytes TextPart(UINT8 reference, UINT8 count, UINT8 current, const std::string& text, bool other = false)
{
    Bytes tpdu = FromHex(other ? "440b913306000000f1000471019111727580" : "440b913306000000f0000471019111727580");
    tpdu.push_back(static_cast<UINT8>(6 + text.size()));
    tpdu.insert(tpdu.end(), {0x05, 0x00, 0x03, reference, count, current});
    tpdu.insert(tpdu.end(), text.begin(), text.end());
    return tpdu;
}

}  // namespace

// With option bit 0x08 the parts of a long message reach the application once, joined in the
// order of their sequence numbers; a part of another message first delivers what was held.
TEST_F(SmsReceive, PartsAreJoinedBySequenceAndAnotherMessageEndsTheJoining)
{
    struct Case {
        const char* what;
        std::vector<Bytes> parts;
        std::vector<std::string> texts;   // of the content events, in order
        std::vector<bool> asParts;        // which of them come as parts, with their concatenation
    };
    const Case cases[] = {
        {"in order", {TextPart(7, 3, 1, "one "), TextPart(7, 3, 2, "two "), TextPart(7, 3, 3, "three")},
         {"one two three"}, {false}},
        {"out of order", {TextPart(7, 3, 3, "three"), TextPart(7, 3, 1, "one "), TextPart(7, 3, 2, "two ")},
         {"one two three"}, {false}},
        {"interleaved with another reference",
         {TextPart(7, 3, 1, "one "), TextPart(7, 3, 2, "two "), TextPart(8, 2, 1, "B1"), TextPart(8, 2, 2, "B2"),
          TextPart(7, 3, 3, "three")},
         {"one ", "two ", "B1B2"}, {true, true, false}},
        {"same reference from another sender",
         {TextPart(9, 2, 1, "x"), TextPart(9, 2, 1, "y", true), TextPart(9, 2, 2, "z", true)},
         {"x", "yz"}, {true, false}},
        {"a sequence number twice", {TextPart(5, 2, 1, "a"), TextPart(5, 2, 1, "b"), TextPart(5, 2, 2, "c")},
         {"a", "bc"}, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfw_test::Stack().clear();
        sms_test::ForgetFiles();
        g_seen.clear();
        InService([&] {
            Ready(0x48);
            for (const Bytes& p : c.parts) { Deliver(p); }
        });
        std::vector<std::string> texts;
        std::vector<bool> asParts;
        for (const Seen& s : Events(EV_CFW_NEW_SMS_IND)) {
            texts.push_back(s.text);
            asParts.push_back(s.multipart);
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(asParts, c.asParts) << "a joined message is whole: no part's concatenation with it";
        EXPECT_EQ(Reports(), std::vector<int>(c.parts.size(), 0)) << "every part acknowledged once";
    }
}

// SMS-PP data download: the message goes to the card in an envelope and the network hears once,
// after the card: RP-ACK with the card's data on 90 00 or 91 xx, RP-ERROR 213 otherwise.
TEST_F(SmsReceive, DataDownloadReportsOnceAfterTheCard)
{
    using cfw_test::Api;
    using cfw_test::Reply;
    // PID 7F, DCS F6 (8-bit, class 2), two octets of data.
    const Bytes tpdu = FromHex("040b913306000000f07ff67101911172758002abcd");
    struct Case {
        const char* what;
        Bytes answer;         // SW1, SW2, data length, data
        Bytes ack;            // the report's body; empty for RP-ERROR 213
    };
    const Case cases[] = {
        {"data back", {0x90, 0x00, 2, 0x12, 0x34}, {0x00, 9, 0x00, 0x07, 0x7F, 0xF6, 2, 0x12, 0x34}},
        {"the card busy", {0x93, 0x00, 0}, {}},
        {"the card failing", {0x6F, 0x00, 0}, {}},
        // Last: the toolkit then waits for the fetch of the card's command.
        {"a proactive command pending", {0x91, 0x0A, 0}, {0x00, 0x02, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cfw_test::Stack().clear();
        Api().Clear();
        g_seen.clear();
        Bytes cnf = c.answer;
        cnf.resize(3 + 256, 0);
        Api().On(API_SIM_TERMINALENVELOPE_REQ, {Reply{API_SIM_TERMINALENVELOPE_CNF, cnf}});
        InService([&] {
            Ready(0x40);
            Deliver(tpdu);
            EXPECT_EQ(Stored(), 0) << "nothing stored";
        });
        const auto envelopes = Sent(API_SIM_TERMINALENVELOPE_REQ);
        ASSERT_EQ(envelopes.size(), 1u);
        const Bytes& env = envelopes[0].body;
        EXPECT_NE(std::search(env.begin(), env.end(), tpdu.begin(), tpdu.end()), env.end()) << "the TPDU goes to the card";
        if (c.ack.empty()) {
            EXPECT_EQ(Reports(), (std::vector<int>{213}));
            continue;
        }
        EXPECT_EQ(Reports(), (std::vector<int>{0}));
        const auto acks = Sent(API_SMSPP_ACK_REQ);
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(Bytes(acks[0].body.begin(), acks[0].body.begin() + c.ack.size()), c.ack);
        EXPECT_TRUE(Events(EV_CFW_NEW_SMS_IND).empty());
    }
}
