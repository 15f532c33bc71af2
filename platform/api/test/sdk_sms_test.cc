// The SMS family over the real framework and the "API Main Task", with the stack below them
// scripted: sending, the service centre, the blocking delete, new messages and listing.
#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api_sms.h"
#include "cfw_cfg.h"
#include "cfw_events.h"
#include "cfw_fixture.h"
#include "cfw_sms.h"
#include "cfw_sms_store.h"
#include "cfw_stack_msgs.h"
#include "sdk_core.h"
#include "sms_dm.h"
#include "sms_params.h"
#include "sdk_sms.h"
#include "tshark_peer.h"

using cfw_test::Api;
using cfw_test::FromStack;
using cfw_test::Reply;
using cfw_test::Sent;
using sms_test::Bytes;
using sms_test::FromHex;

namespace {

// What the application's main task got, with the blocks behind the event copied out and freed.
struct Got {
    API_Event_ID_t id;
    uint32_t param1, param2;
    // For a received message the header is the text at the start of its block; for a listed one it
    // stays empty.
    std::string header, content;
    // Set for a listed message alone. Its data pointer is stale by the time a test sees it,
    // because the task frees that block; content holds the copy.
    std::optional<SMS_Message_Info_t> info;
    std::optional<SMS_Received_Header_t> received;
};
// Filled by the application's main task in order of arrival and emptied in SetUp, so the tests
// index it by the order in which they caused the events.
std::vector<Got> g_got;
// The SDK is given the address of this handle, not its value, so it has to outlive the run.
HANDLE g_appMain;

// Plays the application's part in the ownership of events: it copies what the blocks hold, then
// frees both parameter blocks and the event itself. Tests can therefore look at Got long after the
// blocks are gone.
void AppMainTask(void*)
{
    for (;;) {
        API_Event_t* e = nullptr;
        if (!OS_WaitEvent(g_appMain, reinterpret_cast<void**>(&e), OS_TIME_OUT_WAIT_FOREVER) || e == nullptr) { continue; }
        Got got{e->id, e->param1, e->param2, {}, {}, {}, {}};
        if (e->id == API_EVENT_ID_SMS_RECEIVED) {
            got.header = reinterpret_cast<const char*>(e->pParam1);
            // The block begins with the header's text, so the same address is read once as a
            // string and once as the structure with the concatenation and class fields.
            got.received = *reinterpret_cast<const SMS_Received_Header_t*>(e->pParam1);
            // The length comes from param2, since UCS-2 content holds zero octets that would end a
            // C string early. The terminator checked next lies one past that length.
            got.content.assign(reinterpret_cast<const char*>(e->pParam2), e->param2);
            EXPECT_EQ(e->pParam2[e->param2], 0) << "terminated";
        } else if (e->id == API_EVENT_ID_SMS_LIST_MESSAGE) {
            // The information block points to a second block with the text, which has to be freed
            // first, while the pointer to it can still be read.
            auto* info = reinterpret_cast<SMS_Message_Info_t*>(e->pParam1);
            got.info = *info;
            got.content.assign(reinterpret_cast<const char*>(info->data), info->dataLen);
            (void)OS_Free(info->data);
        }
        if (e->pParam1 != nullptr) { (void)OS_Free(e->pParam1); }
        if (e->pParam2 != nullptr) { (void)OS_Free(e->pParam2); }
        g_got.push_back(got);
        (void)OS_Free(e);
    }
}

// The SDK's trace texts, passed on to the trace output as well.
std::vector<std::string> g_sdkTraces;
constexpr UINT32 kSdkTraceModule = 17;

}  // namespace

// With the linker's wrap option, calls to TS_SendText arrive at the __wrap_ function, and the
// __real_ name reaches the wrapped one.
extern "C" void __real_TS_SendText(UINT32 traceId, const CHAR* text);
extern "C" void __wrap_TS_SendText(UINT32 traceId, const CHAR* text)
{
    // The low five bits of a trace id are compared with the module number: 0x31 & 0x1F is 17, so
    // that text is kept, while 0x32 gives 18 and is just passed on.
    if ((traceId & 0x1F) == kSdkTraceModule) { g_sdkTraces.emplace_back(text); }
    __real_TS_SendText(traceId, text);
}

namespace {

std::vector<Got> Events(API_Event_ID_t id)
{
    std::vector<Got> out;
    for (const Got& g : g_got) {
        if (g.id == id) { out.push_back(g); }
    }
    return out;
}

// A received message's stack body: the service centre +447785016005, then the TPDU.
Bytes Received(const Bytes& tpdu)
{
    // The centre's first octet counts the 7 that follow: the type 0x91 and six octets of digits
    // with their nibbles swapped, so 0x44 0x77 0x58 reads 447785. Zeros fill the field up to 12
    // octets, and the TPDU's length stands at index 12 in a single octet.
    Bytes body = {0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50, 0, 0, 0, 0, static_cast<UINT8>(tpdu.size())};
    body.insert(body.end(), tpdu.begin(), tpdu.end());
    return body;
}

// An SMS-DELIVER from +33600000000 stamped 2017-10-19 11:27:57 in the zone given (its octet).
Bytes Deliver(UINT8 dcs, const std::string& zone, const std::string& userData)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%02x", dcs);
    // After the first octet 04 come 11 digits, type 91 and the swapped digits with an F as filler,
    // then protocol and coding. The time is swapped too: 71 01 91 11 72 75 reads 17-10-19
    // 11:27:57. The zone counts quarter hours: "80" is 08, so +2 hours; in "0a" the low nibble
    // holds the sign bit and the tens digit 2, so 20 quarters or -5 hours.
    return FromHex("040b913306000000f000" + std::string(hex) + "71019111727" + "5" + zone + userData);
}

// The user data of a sent body's SMS-SUBMIT: its length and octets.
struct UserData {
    UINT8 length;
    Bytes octets;
    UINT8 addressType;
};
// Walks the fields up to the length octet. For 13 digits the index goes from 2 to 2 + 2 + 7 + 2 =
// 13, and a relative validity period moves it to 14. The TPDU starts 15 octets into the body, and
// the body has to hold it whole, as nothing here checks the size.
UserData UserDataOf(const Bytes& body)
{
    const Bytes t(body.begin() + 15, body.end());
    size_t i = 2;   // first octet, reference
    const UINT8 digits = t[i];
    const UINT8 type = t[i + 1];
    i += 2 + (digits + 1) / 2 + 2;   // address, protocol, coding
    // Bits 3 and 4 of the first octet give the form of the validity period; 2 is the relative one,
    // of one octet. First octet 17 (0x11) gives 2. The seven-octet forms are not stepped over, so
    // the tests that use this send none.
    if (((t[0] >> 3) & 3) == 2) { i += 1; }
    return {t[i], Bytes(t.begin() + static_cast<long>(i) + 1, t.end()), type};
}

class SdkSms : public cfw_test::CfwTest {
protected:
    void SetUp() override
    {
        CfwTest::SetUp();
        sms_test::ForgetFiles();
        g_got.clear();
        g_sdkTraces.clear();
        // The script acknowledges a send request, which the tests that count API_EVENT_ID_SMS_SENT
        // depend on.
        Api().On(API_SMSPP_SEND_REQ, {Reply{API_SMSPP_ACK_IND, {0x00}}});
    }
    // A run with the framework on, its settings, module store and receive side in place, the
    // "API Main Task" started (it configures the SMS side) and the application's main task named.
    void InSdk(const std::function<void()>& body)
    {
        // The order matters: the settings and the store come before the task that configures SMS,
        // and the application's task can receive before the framework is powered on and reports
        // SMS ready. The body then runs in the requester task, so its calls may block.
        Run([&] {
            sms_test::BringUpSettings();
            ASSERT_EQ(SMS_DM_Init(), 0);
            ASSERT_EQ(CFW_SmsMtInit(), 0u);
            CFW_SMS_PARAMETER p = sms_test::Params(0x00);
            ASSERT_EQ(CFW_CfgSetDefaultSmsParam(&p, CFW_SIM_0), 0u);
            CFW_SMS_STORAGE_INFO store{};
            // Fifty slots make 50 the last valid index, which the delete test relies on when it
            // asks for 51.
            store.totalSlot = 50;
            ASSERT_EQ(CFW_CfgSetSmsStorageInfo(&store, 1, CFW_SIM_0), 0u);
            Platform_ApiMainTaskCreate();
            // Started once its handle is stored: the task waits on it.
            g_appMain = OS_CreateTask(AppMainTask, nullptr, nullptr, 1024, 200, OS_CREATE_SUSPENDED, 0, "app main");
            OS_SetUserMainHandle(&g_appMain);
            OS_StartTask(g_appMain, nullptr);
            cfw_test::PowerOn();
            ASSERT_EQ(CFW_SmsInitComplete(0x100, CFW_SIM_0), 0u);
            body();
        });
    }
    static void Receive(const Bytes& tpdu) { FromStack(API_SMSPP_RECEIVE_IND, CFW_SIM_0, Received(tpdu)); }
};

const uint8_t* Text(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

// The limit is 160 codes, not 160 characters: a brace or a tilde takes an escape and a code. Both
// sides of the limit are tried, and the refused calls must not reach the stack.
TEST_F(SdkSms, SevenBitTextGoesAsDefaultAlphabetCodesWithEscapesAndTooLongInputIsRefused)
{
    InSdk([] {
        EXPECT_TRUE(SMS_SendMessage("+4917012345678", Text("a{b"), 3, SIM0));
        struct Refused {
            const char* what;
            const char* number;
            std::string text;
            SIM_ID_t sim;
        };
        const Refused refused[] = {
            {"161 characters", "4917", std::string(161, 'x'), SIM0},
            {"160 characters, one escaped: 161 codes", "4917", std::string(159, 'x') + "}", SIM0},
            {"a 21-character number", "123456789012345678901", "x", SIM0},
            {"a number with a letter", "49a17", "x", SIM0},
            {"SIM 1", "4917", "x", SIM1},
        };
        // The texts run to 161 characters, so the narrowing to one octet of length loses nothing.
        for (const Refused& r : refused) {
            EXPECT_FALSE(SMS_SendMessage(r.number, Text(r.text), static_cast<uint8_t>(r.text.size()), r.sim)) << r.what;
        }
        // 158 plain characters and a tilde of two codes make exactly 160, so this text of 159
        // characters still fits.
        const std::string longest = std::string(158, 'x') + "~";
        EXPECT_TRUE(SMS_SendMessage("01701234567", Text(longest), static_cast<uint8_t>(longest.size()), SIM0));
    });
    const auto sent = Sent(API_SMSPP_SEND_REQ);
    // Two requests for seven calls: the five refusals stopped before the stack.
    ASSERT_EQ(sent.size(), 2u);
    const UserData first = UserDataOf(sent[0].body);
    // 0x91 marks an international number and comes from the plus sign, which is not itself sent as
    // a digit.
    EXPECT_EQ(first.addressType, 0x91);
    EXPECT_EQ(first.length, 4) << "a, the escape, the brace's extension code, b";
    char text[8] = {};
    // An independent decoder turns the 4 septets back into 3 characters, which shows that the
    // packing is right as well as the count.
    ASSERT_EQ(gsm_7bit_decode_n(text, sizeof text, first.octets.data(), first.length), 3);
    EXPECT_STREQ(text, "a{b");
    EXPECT_EQ(UserDataOf(sent[1].body).length, 160);
    EXPECT_EQ(Events(API_EVENT_ID_SMS_SENT).size(), 2u);
}

TEST_F(SdkSms, EightBitTextGoesUnchangedUpTo140Bytes)
{
    InSdk([] {
        // Coding 4 selects 8-bit data; the other fields are those the SDK starts with. The send
        // calls below take no coding of their own and use these parameters.
        SMS_Parameter_t eightBit{.fo = 17, .vp = 167, .pid = 0, .dcs = 4};
        ASSERT_TRUE(SMS_SetParameter(&eightBit, SIM0));
        // A brace would take two codes in the default alphabet, so finding 140 plain braces in the
        // sent body shows that no conversion took place.
        const std::string text(141, '{');
        EXPECT_FALSE(SMS_SendMessage("4917", Text(text), 141, SIM0));
        EXPECT_TRUE(SMS_SendMessage("4917", Text(text), 140, SIM0));
    });
    const auto sent = Sent(API_SMSPP_SEND_REQ);
    ASSERT_EQ(sent.size(), 1u);
    const UserData ud = UserDataOf(sent[0].body);
    EXPECT_EQ(ud.length, 140);
    // The octets run to the end of the body, so the size is checked first and then just the
    // counted 140 are compared.
    ASSERT_GE(ud.octets.size(), 140u);
    EXPECT_EQ(Bytes(ud.octets.begin(), ud.octets.begin() + 140), Bytes(140, '{'));
}

TEST_F(SdkSms, TheServiceCentreIsStoredWithItsTypeAndReadBackWithinTheCallersBuffer)
{
    InSdk([] {
        char number[] = "+4917012345678";
        SMS_Server_Center_Info_t given{number, SMS_NUMBER_TYPE_UNKNOWN};
        ASSERT_TRUE(SMS_SetServerCenterInfo(&given));
        CFW_SMS_PARAMETER p{};
        ASSERT_EQ(CFW_CfgGetSmsParam(&p, 0, CFW_SIM_0), 0u);
        // The stored length covers the type octet and the packed digits: 13 digits take 7 octets,
        // and with the type that makes 8.
        EXPECT_EQ(p.nNumber[0], 8);
        EXPECT_EQ(p.nNumber[1], 145) << "international, whatever type was given";
        // Room for the longest number: a plus sign, 20 digits and the terminator make 22.
        char read[22] = {};
        SMS_Server_Center_Info_t back{read, 0};
        ASSERT_TRUE(SMS_GetServerCenterInfo(&back));
        EXPECT_STREQ(read, "+4917012345678");
        EXPECT_EQ(back.addrType, 145);

        char bad[] = "+4917";
        // The type 130 contradicts the plus sign, and the call is refused.
        SMS_Server_Center_Info_t wrongType{bad, 130};
        EXPECT_FALSE(SMS_SetServerCenterInfo(&wrongType));
        // A plus sign and 21 digits, one more than the ten digit octets of the record can hold.
        char tooLong[] = "+123456789012345678901";
        SMS_Server_Center_Info_t longNumber{tooLong, 145};
        EXPECT_FALSE(SMS_SetServerCenterInfo(&longNumber));

        // A stored length beyond the record: 20 digits at most reach the 22-character buffer.
        p.nNumber[0] = 0xFF;
        // Ten octets of 0x21 read as "12" each, the low nibble first, which gives the 20 digits
        // expected below.
        std::fill(p.nNumber + 2, p.nNumber + 12, 0x21);
        p.nSaveToSimFlag = 0;
        ASSERT_EQ(CFW_CfgSetSmsParam(&p, 0, CFW_SIM_0), 0u);
        // The guard lies directly behind the buffer, so a write of even one character past 22
        // would change its 0x55 pattern.
        struct {
            char addr[22];
            char guard[8];
        } out;
        std::memset(&out, 0x55, sizeof out);
        SMS_Server_Center_Info_t full{out.addr, 0};
        ASSERT_TRUE(SMS_GetServerCenterInfo(&full));
        EXPECT_STREQ(out.addr, "+12121212121212121212");
        EXPECT_EQ(std::string(out.guard, 8), std::string(8, 0x55));
    });
}

// -1 until the callback has run, then 0 for a refused delete and 1 for an accepted one. The
// callback is a plain function pointer and can capture nothing, so its result goes through a
// global.
int g_deleteInMainTask = -1;

TEST_F(SdkSms, DeleteWaitsForItsAnswerAndIsRefusedWhereTheAnswerWouldNeverCome)
{
    g_deleteInMainTask = -1;
    InSdk([] {
        // Gives the store one unread message at index 1, which the refused deletes below must
        // leave in place.
        Receive(Deliver(0x00, "80", "04d4f29c0e"));
        SMS_Storage_Info_t info{};
        ASSERT_TRUE(SMS_GetStorageInfo(&info, SMS_STORAGE_FLASH));
        ASSERT_EQ(info.used, 1);
        EXPECT_FALSE(SMS_DeleteMessage(0, SMS_STATUS_ALL, SMS_STORAGE_FLASH)) << "0 would delete every message";
        // One past the last of the 50 slots.
        EXPECT_FALSE(SMS_DeleteMessage(51, SMS_STATUS_ALL, SMS_STORAGE_FLASH));
        ASSERT_TRUE(SMS_GetStorageInfo(&info, SMS_STORAGE_FLASH));
        EXPECT_EQ(info.used, 1) << "no request was made";
        // An SDK callback runs in the "API Main Task": there the delete is refused, not waited for.
        ASSERT_TRUE(COS_TaskCallback(g_hCosMmiTask, [](void*) {
            g_deleteInMainTask = SMS_DeleteMessage(1, SMS_STATUS_ALL, SMS_STORAGE_FLASH) ? 1 : 0;
        }, nullptr));
        (void)OS_Sleep(5);
        // Fails as well if the callback did not run at all, since the value would still be -1.
        EXPECT_EQ(g_deleteInMainTask, 0);
        // The same request from the test's own task is accepted. The store is read straight
        // afterwards without a sleep, so the delete has to be complete when the call returns.
        EXPECT_TRUE(SMS_DeleteMessage(1, SMS_STATUS_ALL, SMS_STORAGE_FLASH));
        ASSERT_TRUE(SMS_GetStorageInfo(&info, SMS_STORAGE_FLASH));
        EXPECT_EQ(info.used, 0);
        // The message is gone: the framework answers 0xF0 with 0x10100142, and what was asked holds.
        EXPECT_TRUE(SMS_DeleteMessage(1, SMS_STATUS_ALL, SMS_STORAGE_FLASH));
    });
}

TEST_F(SdkSms, NewMessagesComeWithTheirHeaderTextAndListingMarksThemRead)
{
    InSdk([] {
        Receive(Deliver(0x00, "80", "04d4f29c0e"));      // "Test", UTC+2
        Receive(Deliver(0x08, "0a", "0400410042"));      // "AB" in UCS-2, UTC-5
        EXPECT_TRUE(SMS_ListMessageRequst(SMS_STATUS_ALL, SMS_STORAGE_FLASH));
        // Read with no sleep after the listing: both messages must already be marked as read when
        // SMS_ListMessageRequst returns.
        SMS_Storage_Info_t info{};
        ASSERT_TRUE(SMS_GetStorageInfo(&info, SMS_STORAGE_FLASH));
        EXPECT_EQ(info.unReadRecords, 0);
        EXPECT_EQ(info.readRecords, 2);
        // A listing that matches nothing still succeeds; it just produces no event, so the count
        // below stays at two.
        EXPECT_TRUE(SMS_ListMessageRequst(SMS_STATUS_UNREAD, SMS_STORAGE_FLASH));
    });
    const auto received = Events(API_EVENT_ID_SMS_RECEIVED);
    ASSERT_EQ(received.size(), 2u);
    // The fields after the time are the address type, the first octet, the protocol and the
    // coding; after the centre come its type and the content's length in octets. The time is the
    // sender's local one, with the zone turned from quarter hours into hours.
    EXPECT_EQ(received[0].header, "\"+33600000000\",,\"2017/10/19,11:27:57+02\",145,4,0,0,\"+447785016005\",145,4\r\n");
    EXPECT_EQ(received[0].content, "Test");
    EXPECT_EQ(received[0].param1, 0u);
    // Coding octet 0x08 appears as 2, the value of its alphabet bits: (0x08 >> 2) & 3. The two
    // characters count as 4 octets.
    EXPECT_EQ(received[1].header, "\"+33600000000\",,\"2017/10/19,11:27:57-05\",145,4,0,2,\"+447785016005\",145,4\r\n");
    EXPECT_EQ(received[1].param1, 1u) << "UCS-2 content";
    // The length is given because the string starts with a zero octet and would otherwise be
    // empty.
    EXPECT_EQ(received[1].content, std::string("\0A\0B", 4));

    const auto listed = Events(API_EVENT_ID_SMS_LIST_MESSAGE);
    ASSERT_EQ(listed.size(), 2u) << "the second list finds nothing unread";
    // The status and other fields come from the copied structure, the text from content.
    const SMS_Message_Info_t& m = *listed[0].info;
    EXPECT_EQ(m.index, 1);
    EXPECT_EQ(m.status, SMS_STATUS_UNREAD) << "as it was when listed";
    EXPECT_EQ(m.phoneNumberType, SMS_NUMBER_TYPE_INTERNATIONAL);
    EXPECT_STREQ(m.phoneNumber, "+33600000000");
    EXPECT_EQ(m.time.year, 2017);
    EXPECT_EQ(m.time.second, 57);
    EXPECT_EQ(m.time.timeZone, 2);
    EXPECT_EQ(listed[0].content, "Test");
    EXPECT_EQ(listed[1].content, "AB") << "UCS-2 as local text";
    EXPECT_EQ(listed[1].info->time.timeZone, -5);
}

// Every stored message is listed: UCS-2 text with characters the local set lacks (a check
// mark; a Han character of code page 936 outside GB2312) comes as UCS-2 with its coding named.
TEST_F(SdkSms, EveryStoredMessageIsListedAndTextWithoutLocalCharactersComesAsUcs2)
{
    // coding is what the listing must report, which can differ from dcs: UCS-2 that converts is
    // reported as text.
    struct Message { UINT8 dcs; const char* userData; std::string content; uint8_t coding; };
    // The fourth message mixes a character that cannot be converted with a plain A: the whole text
    // then stays UCS-2, the A included. Strings with a zero octet are built with their length so
    // that they are not cut short.
    const Message kMessages[] = {
        {0x00, "04d4f29c0e", "Test", SMS_DATA_CODING_TEXT},
        {0x08, "0400410042", "AB", SMS_DATA_CODING_TEXT},
        {0x08, "022713", std::string("\x27\x13", 2), SMS_DATA_CODING_UCS2},
        {0x08, "046f220041", std::string("\x6f\x22\x00\x41", 4), SMS_DATA_CODING_UCS2},
        {0x08, "02004f", "O", SMS_DATA_CODING_TEXT},
    };
    InSdk([&] {
        for (const Message& m : kMessages) { Receive(Deliver(m.dcs, "80", m.userData)); }
        EXPECT_TRUE(SMS_ListMessageRequst(SMS_STATUS_ALL, SMS_STORAGE_FLASH));
    });
    const auto listed = Events(API_EVENT_ID_SMS_LIST_MESSAGE);
    // Compared before the loop, which indexes both lists by the same number and so relies on the
    // messages being listed in order of receipt.
    ASSERT_EQ(listed.size(), std::size(kMessages));
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].content, kMessages[i].content) << "message " << i;
        EXPECT_EQ(listed[i].info->dataCoding, kMessages[i].coding) << "message " << i;
    }
}

// The parts of a long message the framework does not join come with the user data header's
// concatenation fields (here a 16-bit reference) and the real first octet; a class-0 message
// says it is class 0.
TEST_F(SdkSms, PartsCarryTheirConcatenationFieldsAndAClassZeroMessageItsClass)
{
    InSdk([] {
        // The user data length is 9: the header takes 7 octets (06 for the length of the rest, 08
        // and 04 for the element, 1234, 03 and the part's number) and one UCS-2 character takes 2.
        // Only the last octet of the header differs between the parts.
        for (const char* seq : {"01", "02", "03"}) {
            // TP-UDHI, UCS-2; the header: a 16-bit reference element, reference 0x1234 of 3 parts.
            Receive(FromHex(std::string("440b913306000000f000087101911172758009") + "060804123403" + seq + "0041"));
        }
        // Coding 0x10 has bit 4 set, which says that a class is given, and class bits of 0.
        Receive(Deliver(0x10, "80", "04d4f29c0e"));   // "Test", class 0
    });
    const auto received = Events(API_EVENT_ID_SMS_RECEIVED);
    ASSERT_EQ(received.size(), 4u);
    for (uint8_t i = 0; i < 3; ++i) {
        const SMS_Received_Header_t& h = *received[i].received;
        // The class field is 4 here because coding 0x08 gives no class; 0 would mean class 0, as
        // the last message shows.
        EXPECT_EQ((std::vector<unsigned>{h.concatCount, h.concatCurrent, h.concatReference, h.messageClass}),
                  (std::vector<unsigned>{3, i + 1u, 0x1234, 4}));
        // The first octet 68 is 0x44, with the bit for a user data header (0x40) kept. The length
        // at the end is 2, not 9, because the header is not part of the content.
        EXPECT_EQ(received[i].header, "\"+33600000000\",,\"2017/10/19,11:27:57+02\",145,68,0,2,\"+447785016005\",145,2\r\n");
        EXPECT_EQ(received[i].content, std::string("\0A", 2));
    }
    const SMS_Received_Header_t& classZero = *received[3].received;
    // A count of 0 marks a message that is no part of a longer one.
    EXPECT_EQ((std::vector<unsigned>{classZero.concatCount, classZero.messageClass}), (std::vector<unsigned>{0, 0}));
}

// Reads back the settings that the task wrote when InSdk started it; the body sets nothing itself.
// The values later decide how new messages are stored, passed on and sent.
TEST_F(SdkSms, TheApiMainTaskStartsSmsInTextModeWithThePlainSevenBitParameters)
{
    InSdk([] {
        UINT8 format = 0, show = 0, option = 0, storage = 0, reports0 = 0, reports1 = 0;
        ASSERT_EQ(CFW_CfgGetSmsFormat(&format, CFW_SIM_0), 0u);
        ASSERT_EQ(CFW_CfgGetSmsShowTextModeParam(&show, CFW_SIM_0), 0u);
        ASSERT_EQ(CFW_CfgGetNewSmsOption(&option, &storage, CFW_SIM_0), 0u);
        ASSERT_EQ(CFW_CfgGetNwStatus(&reports0, CFW_SIM_0), 0u);
        ASSERT_EQ(CFW_CfgGetNwStatus(&reports1, CFW_SIM_1), 0u);
        EXPECT_EQ(format, 1);
        EXPECT_EQ(show, 1);
        // Just this bit is compared, so other bits of the option may change without failing the
        // test.
        EXPECT_EQ(option & 0x40, 0x40) << "new messages passed on";
        EXPECT_EQ(storage, 1) << "and kept in the module store";
        EXPECT_EQ(reports0, 1);
        EXPECT_EQ(reports1, 1);
        CFW_SMS_PARAMETER p{};
        ASSERT_EQ(CFW_CfgGetSmsParam(&p, 0, CFW_SIM_0), 0u);
        // The first octet 17 is 0x11: its low two bits give 1 and bits 3 and 4 give 2, which are
        // the two values checked here.
        EXPECT_EQ(p.mti, 1) << "first octet 17: a submit";
        EXPECT_EQ(p.vpf, 2) << "with a relative validity period";
        // In the relative form, 144 to 167 mean 12 hours plus (value - 143) half hours, so 167 is
        // 24 hours.
        EXPECT_EQ(p.vp, 167);
        EXPECT_EQ(p.dcs, 0);
    });
}

// A record without the header fields and an alphanumeric originator, fed to the handler: the
// name has no prefix character and no centre address follows.
TEST_F(SdkSms, AnAlphanumericOriginatorIsUnpackedWithoutAPrefix)
{
    InSdk([] {
        const std::string name = "Telekom";
        // The node, the record and 2 octets of content share one block, with the record directly
        // behind the node. The block goes to the handler with the event, and the test does not
        // free it.
        auto* node = static_cast<CFW_NEW_SMS_NODE*>(CSW_Malloc(sizeof(CFW_NEW_SMS_NODE) + sizeof(CFW_SMS_TXT_NO_HRD_IND) + 2));
        ASSERT_NE(node, nullptr);
        std::memset(node, 0, sizeof(CFW_NEW_SMS_NODE) + sizeof(CFW_SMS_TXT_NO_HRD_IND) + 2);
        auto* rec = reinterpret_cast<CFW_SMS_TXT_NO_HRD_IND*>(node + 1);
        node->pNode = rec;
        node->nType = 0x22;
        int octets = 0;
        (void)gsm_7bit_encode_n(rec->oa, sizeof rec->oa, name.c_str(), &octets);
        // The size counts packed octets, not characters: 7 letters of 7 bits are 49 bits, which
        // take 7 octets.
        rec->oa_size = static_cast<UINT8>(octets);
        // 208 is 0xD0, the type of an alphanumeric address, so the octets are letters in the
        // default alphabet and not digit pairs.
        rec->tooa = 208;
        rec->scts = TM_SMS_TIME_STAMP{2024, 1, 2, 3, 4, 5, 0};
        rec->nDataLen = 2;
        rec->pData[0] = 'H';
        // Code 0 is a character in the default alphabet, so the handler has to go by nDataLen and
        // not stop at a zero octet.
        rec->pData[1] = 0x00;   // "@"
        // The event carries the node's address in 32 bits, so this works only while the heap lies
        // below 4 GB.
        CFW_EVENT ev{.nEventId = EV_CFW_NEW_SMS_IND, .nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(node)),
                     .nParam2 = 0, .nUTI = 0, .nType = 0, .nFlag = 0};
        // Called directly in the test's task, not through the "API Main Task"; the sleep after it
        // lets the application's task take the resulting event.
        SMS_AsyncEventProcess(&ev);
        (void)OS_Sleep(5);
    });
    const auto received = Events(API_EVENT_ID_SMS_RECEIVED);
    ASSERT_EQ(received.size(), 1u);
    // Fields the record does not have come out as 0, and the missing centre as a single space with
    // type 0.
    EXPECT_EQ(received[0].header, "\"Telekom\",,\"2024/01/02,03:04:05+00\",208,0,0,0,\" \",0,2\r\n");
    EXPECT_EQ(received[0].content, "H@");
}

// A new message in PDU format is checked before it is traced: what one message cannot hold, an
// alphabet the module does not read, or fields past the octets given are an error.
TEST_F(SdkSms, ANewPduIsRefusedWhenItsUserDataCannotBeOneMessage)
{
    const Bytes sc = {0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50};
    // The announced length and the number of octets are separate arguments, so a case can claim
    // more than it carries. The length counts septets for coding 0x00 and octets for the other
    // codings.
    const auto deliver = [&](UINT8 dcs, UINT8 udl, size_t octets) {
        char head[8];
        std::snprintf(head, sizeof head, "%02x", dcs);
        Bytes pdu = sc;
        const Bytes t = FromHex("040b913306000000f000" + std::string(head) + "71019111727580");
        pdu.insert(pdu.end(), t.begin(), t.end());
        pdu.push_back(udl);
        pdu.insert(pdu.end(), octets, 0x41);
        return pdu;
    };
    Bytes cutShort = sc;
    // The originator claims 0x14, or 20 digits, but the data ends right there.
    cutShort.insert(cutShort.end(), {0x04, 0x14});
    // 160 septets of 7 bits fill exactly 140 octets; 161 need 141. The other alphabets count
    // octets directly, so their limit is 140.
    const struct { const char* what; Bytes pdu; bool refused; } cases[] = {
        {"160 septets", deliver(0x00, 160, 140), false},
        {"161 septets", deliver(0x00, 161, 141), true},
        {"140 octets", deliver(0x04, 140, 140), false},
        {"141 octets", deliver(0x04, 141, 141), true},
        {"141 UCS-2 octets", deliver(0x08, 141, 141), true},
        {"a reserved alphabet", deliver(0x0C, 4, 4), true},
        {"user data past the octets given", deliver(0x04, 10, 2), true},
        {"an originator past the octets given", cutShort, true},
    };
    InSdk([&cases] {
        // Format 0 selects PDU format; the SDK starts in text format, 1.
        ASSERT_EQ(CFW_CfgSetSmsFormat(0, CFW_SIM_0), 0u);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Emptied for each case, so that the counts below belong to this PDU alone.
            g_got.clear();
            const size_t size = sizeof(CFW_NEW_SMS_NODE) + sizeof(CFW_SMS_PDU_INFO) + c.pdu.size();
            auto* node = static_cast<CFW_NEW_SMS_NODE*>(CSW_Malloc(size));
            ASSERT_NE(node, nullptr);
            std::memset(node, 0, size);
            auto* rec = reinterpret_cast<CFW_SMS_PDU_INFO*>(node + 1);
            node->pNode = rec;
            node->nType = 0x20;
            // The handler learns from this where the octets end, which is what the cases with
            // cut-off fields test.
            rec->nDataSize = static_cast<UINT16>(c.pdu.size());
            std::memcpy(rec->pData, c.pdu.data(), c.pdu.size());
            CFW_EVENT ev{.nEventId = EV_CFW_NEW_SMS_IND, .nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(node)),
                         .nParam2 = 0, .nUTI = 0, .nType = 0, .nFlag = 0};
            SMS_AsyncEventProcess(&ev);
            (void)OS_Sleep(5);
            EXPECT_EQ(Events(API_EVENT_ID_SMS_ERROR).size(), c.refused ? 1u : 0u);
            EXPECT_TRUE(Events(API_EVENT_ID_SMS_RECEIVED).empty()) << "a PDU is only traced";
        }
    });
}

// Listed in PDU format, a stored message is traced whole as hexadecimal text: a submit stored
// without a service centre gets the one of the parameters first, and what one message cannot
// hold is refused by the check of its kind.
TEST_F(SdkSms, AStoredPduIsListedWithItsServiceCentreOnceChecked)
{
    const Bytes sc = {0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50};
    // "Test" to +33600000000, relative validity period.
    const Bytes submit = FromHex("112a0b913306000000f00000a704d4f29c0e");
    // A stored record is one status octet, the centre with its own length octet, and then the
    // TPDU.
    const auto record = [](UINT8 cardStatus, const Bytes& centre, const Bytes& tpdu) {
        Bytes r = {cardStatus};
        r.insert(r.end(), centre.begin(), centre.end());
        r.insert(r.end(), tpdu.begin(), tpdu.end());
        return r;
    };
    // The length 0x0B counts the type and ten digit octets, so the field takes 12 octets together
    // with the length octet.
    Bytes longCentre = {0x0B, 0x91};
    longCentre.insert(longCentre.end(), 10, 0x11);
    // What the trace must show for the submit stored without a centre: the centre from the
    // parameters set in InSdk, then the TPDU unchanged.
    Bytes withCentre = sc;
    withCentre.insert(withCentre.end(), submit.begin(), submit.end());
    Bytes received = sc;
    const Bytes deliver = Deliver(0x00, "80", "04d4f29c0e");
    received.insert(received.end(), deliver.begin(), deliver.end());
    // An empty traced field means that the check must refuse the record. The centre {0x00} has
    // length zero, so it stands for none stored.
    const struct { const char* what; UINT16 status; Bytes record; Bytes traced; } cases[] = {
        {"a received message", CFW_SMS_STORED_STATUS_READ, record(0x01, sc, deliver), received},
        {"a submit without a centre", CFW_SMS_STORED_STATUS_UNSENT, record(0x07, {0x00}, submit), withCentre},
        {"a centre of 11 octets", CFW_SMS_STORED_STATUS_UNSENT, record(0x07, longCentre, submit), {}},
    };
    std::vector<std::vector<std::string>> traces;
    InSdk([&] {
        ASSERT_EQ(CFW_CfgSetSmsFormat(0, CFW_SIM_0), 0u);
        for (const auto& c : cases) {
            g_sdkTraces.clear();
            auto* list = static_cast<UINT32*>(CSW_Malloc(2 * sizeof(UINT32)));
            const size_t size = sizeof(CFW_SMS_NODE) + SMS_ME_RECORD_SIZE;
            auto* node = static_cast<CFW_SMS_NODE*>(CSW_Malloc(size));
            ASSERT_TRUE(list != nullptr && node != nullptr);
            // The octets behind the short record stay 0xFF, so a trace that ran past the message's
            // real end would show them and fail the comparison.
            std::memset(node, 0xFF, size);
            node->pNode = node + 1;
            node->nStorage = 1;
            node->nStatus = c.status;
            node->nConcatCurrentIndex = 1;
            node->nType = 0;
            std::memcpy(node->pNode, c.record.data(), c.record.size());
            // The list is two words, a leading 1 and the address of the one node. Like the event's
            // parameter, the word holds 32 bits of address.
            list[0] = 1;
            list[1] = static_cast<UINT32>(reinterpret_cast<uintptr_t>(node));
            CFW_EVENT ev{.nEventId = EV_CFW_SMS_LIST_MESSAGE_RSP,
                         .nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(list)),
                         .nParam2 = 1u << 16, .nUTI = 0, .nType = 0, .nFlag = 0};
            SMS_AsyncEventProcess(&ev);
            // Copied as soon as the handler returns, with no sleep: the traces are written within
            // the call.
            traces.push_back(g_sdkTraces);
        }
    });
    ASSERT_EQ(traces.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        std::vector<std::string> contents;
        for (const std::string& t : traces[i]) {
            // "PDU content:" has 12 characters, so the rest is the hexadecimal text alone.
            if (t.rfind("PDU content:", 0) == 0) { contents.push_back(t.substr(12)); }
        }
        if (cases[i].traced.empty()) {
            EXPECT_TRUE(contents.empty());
            EXPECT_NE(std::find(traces[i].begin(), traces[i].end(), "MO check pdu: SCA field octs length is more than 12 "),
                      traces[i].end());
            continue;
        }
        ASSERT_EQ(contents.size(), 1u);
        // Checked before decoding, because FromHex is given the text as it stands.
        EXPECT_EQ(contents[0].find_first_not_of("0123456789ABCDEF"), std::string::npos) << contents[0];
        const Bytes octets = FromHex(contents[0]);
        EXPECT_EQ(octets, cases[i].traced);
        // libosmocore reads the user data's text out of the traced octets.
        const size_t tpdu = 1u + octets[0];
        const bool isSubmit = (octets[tpdu] & 0x03) == 1;
        // For the submit, 8 + 2 + 2 + 6 + 2 + 1 = 21: the digit count is at 10, the 11 digits take
        // 6 octets, and the validity period takes one. For the received message, 8 + 1 + 2 + 6 + 2
        // + 7 = 26, with seven octets of time.
        const size_t udl = tpdu + (isSubmit ? 2u : 1u) + 2u + (octets[tpdu + (isSubmit ? 2u : 1u)] + 1u) / 2u + 2u +
                           (isSubmit ? 1u : 7u);
        char text[200] = {};
        gsm_7bit_decode_n_hdr(text, sizeof text, &octets[udl + 1], octets[udl], 0);
        EXPECT_STREQ(text, "Test");
    }
}

// The check of a submit PDU finds its user data behind each form of validity period; what one
// message cannot hold, an alphabet the module does not read, a centre of more than 10 octets
// and fields past the octets given are refused. tshark reads the taken ones as mobile-sent
// messages of the same length and text.
TEST(SdkSmsPdu, ASubmitIsCheckedBehindEachValidityPeriodForm)
{
    const Bytes sc = {0x07, 0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50};
    // First octet, MR, +33600000000, PID, DCS, the validity period, the user data.
    const auto submit = [&](UINT8 fo, UINT8 dcs, const Bytes& vp, UINT8 udl, const Bytes& data) {
        Bytes pdu = sc;
        // The first octet decides how many octets of validity period must follow: 0x01 none, 0x11
        // one, 0x19 seven. The caller passes them separately, so a case can give fewer than
        // announced.
        const Bytes head = {fo, 0x2A, 0x0B, 0x91, 0x33, 0x06, 0x00, 0x00, 0x00, 0xF0, 0x00, dcs};
        pdu.insert(pdu.end(), head.begin(), head.end());
        pdu.insert(pdu.end(), vp.begin(), vp.end());
        pdu.push_back(udl);
        pdu.insert(pdu.end(), data.begin(), data.end());
        return pdu;
    };
    const Bytes test = FromHex("d4f29c0e");   // "Test"
    const Bytes absolute = FromHex("71019111727580");
    Bytes longCentre = {0x0B, 0x91};
    longCentre.insert(longCentre.end(), 10, 0x11);
    Bytes centreTooLong = submit(0x11, 0x00, {0xA7}, 4, test);
    // Takes off the 8 octets of the usual centre so that the 12 octets of the long one can stand
    // in their place.
    centreTooLong.erase(centreTooLong.begin(), centreTooLong.begin() + 8);
    centreTooLong.insert(centreTooLong.begin(), longCentre.begin(), longCentre.end());
    const struct { const char* what; Bytes pdu; bool taken; } cases[] = {
        {"no validity period", submit(0x01, 0x00, {}, 4, test), true},
        {"a relative one", submit(0x11, 0x00, {0xA7}, 4, test), true},
        {"an absolute one", submit(0x19, 0x00, absolute, 4, test), true},
        {"160 septets", submit(0x11, 0x00, {0xA7}, 160, Bytes(140, 0x41)), true},
        {"161 septets", submit(0x11, 0x00, {0xA7}, 161, Bytes(141, 0x41)), false},
        {"140 UCS-2 octets", submit(0x11, 0x08, {0xA7}, 140, Bytes(140, 0x00)), true},
        {"141 8-bit octets", submit(0x11, 0x04, {0xA7}, 141, Bytes(141, 0x41)), false},
        {"a reserved alphabet", submit(0x11, 0x0C, {0xA7}, 4, test), false},
        {"a centre of 11 octets", centreTooLong, false},
        {"user data past the octets given", submit(0x11, 0x04, {0xA7}, 10, {0x41}), false},
        {"an absolute period cut short", submit(0x19, 0x00, {0x71, 0x01}, 0, {}), false},
    };
    std::vector<PeerCheck> checks;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The length returned covers the centre and the TPDU together, so a taken PDU gives its
        // full size; 0 means refused.
        const UINT16 length = sdk::sms::CheckPdu(c.pdu.data(), static_cast<UINT16>(c.pdu.size()));
        EXPECT_EQ(length, c.taken ? c.pdu.size() : 0u);
        // Compares the last four octets, from the end backwards, with the packed "Test". The taken
        // cases with filler as user data are left out, which leaves the three forms of validity
        // period counted below.
        if (!c.taken || !std::equal(test.rbegin(), test.rend(), c.pdu.rbegin())) { continue; }   // the texts
        // As osmo-msc would receive it: CP-DATA carrying RP-DATA with the centre and the TPDU.
        Bytes rp = {0x00, 0x01, 0x00};
        rp.insert(rp.end(), c.pdu.begin(), c.pdu.begin() + 8);
        // The TPDU has its own length octet, so the centre's 8 octets are taken off the count.
        rp.push_back(static_cast<UINT8>(c.pdu.size() - 8));
        rp.insert(rp.end(), c.pdu.begin() + 8, c.pdu.end());
        // 0x09 is the protocol discriminator for SMS with transaction 0, and 0x01 is CP-DATA. For
        // the relative form the RP part is 3 + 8 + 1 + 18 = 30 octets, well within one length
        // octet.
        Bytes cp = {0x09, 0x01, static_cast<UINT8>(rp.size())};
        cp.insert(cp.end(), rp.begin(), rp.end());
        checks.push_back({c.what, Gsmtap::DtapUplink, cp, {{"gsm_sms.sms_text", "Test"}}});
    }
    EXPECT_EQ(checks.size(), 3u);
    ExpectTsharkReadsTheSame(checks);
}
