// Sending through the framework task against the scripted stack: references, parts, the one
// resend of a temporary refusal, and the paths bodies take.
#include <gtest/gtest.h>

#include <string>

#include "cfw_cfg.h"
#include "cfw_events.h"
#include "cfw_fixture.h"
#include "cfw_sms.h"
#include "cfw_stack_msgs.h"
#include "sms_params.h"

using cfw_test::Api;
using cfw_test::App;
using cfw_test::Reply;
using cfw_test::Sent;
using sms_test::Bytes;

namespace {

// Sends messages through CFW_SmsSendMessage while a scripted stack answers each
// API_SMSPP_SEND_REQ, then compares the request bodies the stack was given with the result events
// the application received. A test stores the settings with Configure, scripts the answers, sends,
// and reads Sent() and Results() afterwards. The message reference lives in the stored parameters
// and carries over between runs, so the order of sends within a test decides the numbers expected.
const Bytes kAck = {0x00};
// ErrorType, CauseLen 2, cause 2/1: refused for now.
const Bytes kRetryable = {0x00, 0x02, 0x02, 0x01, 0x00};
const Bytes kFinal = {0x00, 0x01, 0x2A, 0x00};

class SmsSend : public cfw_test::CfwTest {
protected:
    // A run with the write-back task the NV record posts its writes to.
    void InRun(const std::function<void()>& body)
    {
        // The settings are brought up again in every run, yet what an earlier run stored is still
        // there: SendText starts from the reference Configure left.
        Run([&] {
            sms_test::BringUpSettings();
            body();
        });
    }
    // The settings as the SDK leaves them, with the parameter set given.
    void Configure(const CFW_SMS_PARAMETER& p, UINT8 format = 1)
    {
        InRun([&] {
            CFW_SMS_PARAMETER copy = p;
            ASSERT_EQ(CFW_CfgSetDefaultSmsParam(&copy, CFW_SIM_0), 0u);
            ASSERT_EQ(CFW_CfgSetSmsFormat(format, CFW_SIM_0), 0u);
            CFW_SetSMSConcat(FALSE, CFW_SIM_0);
        });
    }
    void SendText(size_t chars, UINT16 uti = 0x21)
    {
        InRun([&] {
            std::string text(chars, 'x');
            // Three BCD octets put TP-UDL at TPDU offset 10, which the resend test counts on; a
            // longer number would move it.
            UINT8 bcd[] = {0x21, 0x43, 0x65};
            CFW_DIALNUMBER n{bcd, sizeof bcd, 129, 0};
            ASSERT_EQ(CFW_SmsSendMessage(&n, reinterpret_cast<UINT8*>(text.data()), static_cast<UINT16>(chars), uti, CFW_SIM_0), 0u);
        });
    }
    static std::vector<COS_EVENT> Results()
    {
        std::vector<COS_EVENT> out;
        for (const auto& e : App()) {
            if (e.nEventId == EV_CFW_SMS_SEND_MESSAGE_RSP) { out.push_back(e); }
        }
        return out;
    }
    // Has to be called inside a run. It gives the next reference to use, not the last one used:
    // after 0x40 to 0x42 it is 0x43.
    static UINT8 StoredReference()
    {
        CFW_SMS_PARAMETER p{};
        EXPECT_EQ(CFW_CfgGetDefaultSmsParam(&p, CFW_SIM_0), 0u);
        return p.mr;
    }
    // Bits 8 to 15 of nParam3: 0 for a part that went through, 0xF0 for a failure, with the error
    // in nParam1.
    static constexpr UINT8 Type(const COS_EVENT& e) { return static_cast<UINT8>(e.nParam3 >> 8); }
};

}  // namespace

TEST_F(SmsSend, ThreePartsAreSentOneByOneAndReportedEach)
{
    Configure(sms_test::Params(0x00, 0x40, 1));
    Api().On(API_SMSPP_SEND_REQ, {Reply{API_SMSPP_ACK_IND, kAck}});
    SendText(400);
    const auto sent = Sent(API_SMSPP_SEND_REQ);
    ASSERT_EQ(sent.size(), 3u);
    for (size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(sent[j].body[0], 0) << "path";
        EXPECT_EQ(sent[j].body[1], j < 2 ? 1 : 0) << "more parts follow";
        // The TPDU starts at body offset 15 and TP-MR is its second octet; each part takes its own
        // reference, here 0x40 to 0x42.
        EXPECT_EQ(sent[j].body[15 + 1], 0x40 + j) << "TP-MR";
    }
    const auto results = Results();
    ASSERT_EQ(results.size(), 3u);
    for (UINT32 j = 0; j < 3; ++j) {
        EXPECT_EQ(results[j].nParam1, 0x40 + j);
        // Count of parts in the high half, part number from 1 in the low half: the last part gives
        // 0x30003.
        EXPECT_EQ(results[j].nParam2, 0x30001u + j);
        EXPECT_EQ(Type(results[j]), 0);
    }
    InRun([] { EXPECT_EQ(StoredReference(), 0x43); });
}

TEST_F(SmsSend, ReferenceTwoHundredFiftyFiveWrapsToZero)
{
    Configure(sms_test::Params(0x00, 0xFF));
    Api().On(API_SMSPP_SEND_REQ, {Reply{API_SMSPP_ACK_IND, kAck}});
    SendText(10);
    SendText(10, 0x22);
    const auto sent = Sent(API_SMSPP_SEND_REQ);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body[16], 0xFF);
    EXPECT_EQ(sent[1].body[16], 0x00);
    const auto results = Results();
    ASSERT_EQ(results.size(), 2u);
    // A message in one part reports 0 in both values, not the reference 0xFF it was sent with.
    EXPECT_EQ(results[0].nParam1, 0u);
    EXPECT_EQ(results[0].nParam2, 0u);
    InRun([] { EXPECT_EQ(StoredReference(), 1); });
}

TEST_F(SmsSend, ATemporaryRefusalIsAnsweredWithOneResend)
{
    struct Case {
        const char* what;
        std::vector<Bytes> answers;     // to each send in turn; the rest are acknowledged
        std::vector<UINT8> parts;       // sequence numbers sent, in order
        UINT32 failure;                 // 0: the message went through
    };
    // The one resend belongs to the message, not to the part. In the second case part 2 is
    // refused, resent and acknowledged, and a refusal of part 3 then ends the message without part
    // 3 being resent.
    const Case cases[] = {
        {"part 2 resent once", {kAck, kRetryable}, {1, 2, 2, 3}, 0},
        {"a second temporary refusal ends it", {kAck, kRetryable, kAck, kRetryable}, {1, 2, 2, 3}, SMS_ERR_SEND_RETRY},
        {"a final refusal ends it", {kFinal}, {1}, SMS_ERR_PDU_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so sends, events and answers left by the case before would
        // be counted in this one.
        cfw_test::Stack().clear();
        App().clear();
        Api().Clear();
        // A bearer of 3 in the parameters must not put a resent body on a path above 1.
        CFW_SMS_PARAMETER p = sms_test::Params(0x00, 0x10);
        p.bearer = 3;
        Configure(p);
        for (const Bytes& a : c.answers) {
            Api().Once(API_SMSPP_SEND_REQ, {Reply{a == kAck ? API_SMSPP_ACK_IND : API_SMSPP_ERROR_IND, a}});
        }
        Api().On(API_SMSPP_SEND_REQ, {Reply{API_SMSPP_ACK_IND, kAck}});
        SendText(400);
        const auto sent = Sent(API_SMSPP_SEND_REQ);
        ASSERT_EQ(sent.size(), c.parts.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            // The header's sequence octet: 05 00 03 R k j behind TP-UDL at TPDU offset 10.
            EXPECT_EQ(sent[i].body[15 + 10 + 6], c.parts[i]) << i;
            EXPECT_LE(sent[i].body[0], 1);
        }
        const auto results = Results();
        ASSERT_FALSE(results.empty());
        if (c.failure == 0) {
            EXPECT_EQ(results.size(), 3u);
            EXPECT_EQ(Type(results.back()), 0);
        } else {
            EXPECT_EQ(Type(results.back()), 0xF0);
            EXPECT_EQ(results.back().nParam1, c.failure);
        }
    }
}

TEST_F(SmsSend, APduOfTwoPartsNeedsTheConcatenationFlag)
{
    Configure(sms_test::Params(0x04, 0x05), 0);
    Api().On(API_SMSPP_SEND_REQ, {Reply{API_SMSPP_ACK_IND, kAck}});
    // SC +447785016005, SMS-SUBMIT with relative validity to 12345, 8-bit, 141 octets.
    Bytes pdu = {0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50, 0x11, 0x33, 0x05, 0x81, 0x21, 0x43, 0xF5, 0x00, 0x04, 0xA7, 141};
    // The octets match the TP-UDL of 141, one more than the 140 a single message holds.
    pdu.resize(pdu.size() + 141, 0x5A);
    for (BOOL flag : {FALSE, TRUE}) {
        cfw_test::Stack().clear();
        App().clear();
        InRun([&] {
            CFW_SetSMSConcat(flag, CFW_SIM_0);
            ASSERT_EQ(CFW_SmsSendMessage(nullptr, pdu.data(), static_cast<UINT16>(pdu.size()), 0x30, CFW_SIM_0), 0u);
        });
        const auto results = Results();
        // The call accepts the PDU either way; with the flag off the failure comes later, as an
        // event, and nothing reaches the stack.
        if (!flag) {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(Type(results[0]), 0xF0);
            EXPECT_TRUE(Sent(API_SMSPP_SEND_REQ).empty());
            continue;
        }
        const auto sent = Sent(API_SMSPP_SEND_REQ);
        ASSERT_EQ(sent.size(), 2u);
        // The six-octet header leaves 134 octets for data, so 141 splits into 134 and 7, giving
        // user data of 140 and 13 octets.
        EXPECT_EQ(sent[0].body[14], 11 + 140);   // first octet through TP-UDL, then the user data
        EXPECT_EQ(sent[1].body[14], 11 + 13);
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[1].nParam2, 0x20002u);
    }
}

TEST_F(SmsSend, RequestsRefusedBeforeAnyProcedure)
{
    Configure(sms_test::Params(0x00));
    InRun([] {
        UINT8 text[] = "hi";
        UINT8 bcd[] = {0x21};
        CFW_DIALNUMBER n{bcd, 1, 129, 0};
        CFW_DIALNUMBER empty{nullptr, 0, 129, 0};
        EXPECT_EQ(CFW_SmsSendMessage(&n, text, 2, 0x21, 2), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_SmsSendMessage(nullptr, text, 2, 0x21, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_SmsSendMessage(&empty, text, 2, 0x21, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        ASSERT_EQ(CFW_CfgSetSmsFormat(0, CFW_SIM_0), 0u);
        // With format 0 a missing number is allowed, as the PDU test shows, so here it is the zero
        // length that is refused.
        EXPECT_EQ(CFW_SmsSendMessage(nullptr, text, 0, 0x21, CFW_SIM_0), SMS_ERR_NO_MEMORY);
    });
    EXPECT_TRUE(Sent(API_SMSPP_SEND_REQ).empty());
}
