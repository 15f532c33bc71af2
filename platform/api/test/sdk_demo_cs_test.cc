// The sample application's circuit-switched steps in simulated time: its shared object entered,
// as the firmware does, with a copy of the SDK's table whose USSD, SMS, call and attach slots are
// doubles playing the network, and whose Trace keeps the application's lines. The order of the
// steps, the number taken from the USSD answer, the message back told from one the network
// sends, the hold measured in the module's time, the side that cleared each call, and the waits
// that move on when the stack's GPRS attach or an answer never comes, and the activation asked
// again until the framework takes it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "cfw_fixture.h"
#include "cos.h"
#include "sdk_platform.h"
#include "sdk_slots.h"

namespace {

// What the doubles were asked, and how the scripted network answers.
struct Network {
    bool ussdAnswers = true;
    bool dialAccepted = true;
    bool attaches = true;   // the stack's own GPRS attach ends
    bool accepted = true;   // the network has accepted the attach: the framework takes an activation
    std::vector<std::string> asked;   // "USSD *#100#", "SMS 1004: text", "dial 1002", "hang up", "attach"
    std::vector<std::string> lines;   // the application's "demo: " lines
};
Network g_net;

void Post(API_Event_ID_t id, uint32_t param1 = 0, uint32_t param2 = 0, uint8_t* pParam1 = nullptr,
          uint8_t* pParam2 = nullptr)
{
    auto* event = static_cast<API_Event_t*>(OS_Malloc(sizeof(API_Event_t)));
    ASSERT_NE(event, nullptr);
    *event = API_Event_t{id, param1, param2, pParam1, pParam2};
    ASSERT_TRUE(SendEventToAppMain(event));
}

uint8_t* HeapCopy(const std::string& text)
{
    auto* p = static_cast<uint8_t*>(OS_Malloc(text.size() + 1));
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

bool TraceKept(uint16_t, const char* fmt, ...)
{
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (std::strncmp(line, "demo: ", 6) == 0) { g_net.lines.emplace_back(line); }
    return true;
}

// osmo-hlr's answer, in packed septets as the network sends it.
uint32_t UssdAnswered(USSD_Type_t query)
{
    uint8_t text[32] = {};
    const uint16_t n = GSM_7BitTo8Bit(query.usdString, text, query.usdStringSize);
    g_net.asked.push_back("USSD " + std::string(reinterpret_cast<char*>(text), n));
    if (g_net.ussdAnswers) {
        static const char answer[] = "Your extension is 1004";
        auto* record = static_cast<USSD_Type_t*>(OS_Malloc(sizeof(USSD_Type_t)));
        auto* packed = static_cast<uint8_t*>(OS_Malloc(sizeof answer));
        const uint16_t octets = GSM_8BitTo7Bit(reinterpret_cast<const uint8_t*>(answer), packed, sizeof answer - 1);
        *record = USSD_Type_t{packed, static_cast<uint8_t>(octets), 0, 0x0F};
        Post(API_EVENT_ID_USSD_SEND_SUCCESS, 0, 0, reinterpret_cast<uint8_t*>(record));
    }
    return 0;
}

// The message is sent; one from the SMS centre arrives before it comes back.
bool MessageSent(const char* number, const uint8_t* message, uint8_t length, SIM_ID_t)
{
    const std::string text(reinterpret_cast<const char*>(message), length);
    g_net.asked.push_back("SMS " + std::string(number) + ": " + text);
    const auto received = [](const std::string& from, const std::string& content) {
        Post(API_EVENT_ID_SMS_RECEIVED, 0, static_cast<uint32_t>(content.size()),
             HeapCopy("\" " + from +
                      "\",,\"26/12/"
                      "15,02:30:00+00\",129,4,0,0,\"+447785016005\",145,19\r\n"),
             HeapCopy(content));
    };
    Post(API_EVENT_ID_SMS_SENT);
    received("1001",
             text);   // the same text from another number is not the message back
    received(number, text);
    return true;
}

bool Dialled(const char* number)
{
    g_net.asked.push_back("dial " + std::string(number));
    if (g_net.dialAccepted) { Post(API_EVENT_ID_CALL_DIAL, 1, CALL_ERROR_NONE); }
    return g_net.dialAccepted;
}

bool HungUp()
{
    g_net.asked.push_back("hang up");
    Post(API_EVENT_ID_CALL_HANGUP, 0, CALL_ERROR_NONE);
    return true;
}

bool AttachStatus(uint8_t* attached)
{
    *attached = g_net.attaches ? 1 : 0;
    return true;
}

bool AttachStarted()
{
    g_net.asked.push_back("attach");
    return true;
}

// The framework refuses an activation until the network has accepted the attach, though the
// attach state reads 1 from the moment the attach was asked for.
bool ActivationStarted(Network_PDP_Context_t)
{
    g_net.asked.push_back(g_net.accepted ? "activate" : "activate, refused");
    return g_net.accepted;
}

T_INTERFACE_VTBL_TAG& Table()
{
    static T_INTERFACE_VTBL_TAG table;
    table = sdk_itf;
    table.Trace = TraceKept;
    table.SS_SendUSSD = UssdAnswered;
    table.SMS_SendMessage = MessageSent;
    table.CALL_Dial = Dialled;
    table.CALL_HangUp = HungUp;
    table.Network_StartAttach = AttachStarted;
    table.Network_GetAttachStatus = AttachStatus;
    table.Network_StartActive = ActivationStarted;
    return table;
}

void Enter(void* header)
{
    static_cast<const sdk_app_header_t*>(header)->entry(&Table());
}

// The application's steps with their times taken out, and the holds left in.
std::vector<std::string> Steps()
{
    const std::regex step("demo: (USSD|SMS|call) .*");
    const std::regex at(" at \\d+\\.\\d s");
    std::vector<std::string> out;
    for (const std::string& l : g_net.lines) {
        if (std::regex_match(l, step)) { out.push_back(std::regex_replace(l, at, "")); }
    }
    return out;
}

bool Printed(const std::string& prefix)
{
    for (const std::string& l : g_net.lines) {
        if (l.rfind(prefix, 0) == 0) { return true; }
    }
    return false;
}

// Lets simulated time pass until the application printed a line beginning with
// `prefix`.
bool AwaitPrinted(const std::string& prefix, UINT32 seconds)
{
    for (UINT32 ms = 0; ms < seconds * 1000 && !Printed(prefix); ms += 100) { COS_Sleep(100); }
    return Printed(prefix);
}

class SdkDemoCsTest : public cfw_test::CfwTest {
protected:
    void SetUp() override
    {
        CfwTest::SetUp();
        g_net = Network{};
    }
    // The application's object let go, so that the next case loads it afresh, as a boot does:
    // kept loaded, its data still held the steps of the last case's run.
    void TearDown() override
    {
        if (so_ != nullptr) { (void)dlclose(so_); }
        CfwTest::TearDown();
    }

    // The framework on, the application entered, then told it is registered.
    void BeginRegistered()
    {
        cfw_test::PowerOn();
        ASSERT_TRUE(COS_SuspendTask(g_hCosMmiTask));
        Platform_ApiMainTaskCreate();
        so_ = dlopen(HX41_DEMO_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(so_, nullptr) << dlerror();
        auto* header = static_cast<sdk_app_header_t*>(dlsym(so_, "sdk_app_header"));
        ASSERT_NE(header, nullptr);
        ASSERT_NE(COS_CreateTask(Enter, header, nullptr, 1024, 100, 0, 0, "start-up"), 0u);
        COS_Sleep(100);
        Post(API_EVENT_ID_NETWORK_REGISTERED_HOME);
    }

    void* so_ = nullptr;
};

TEST_F(SdkDemoCsTest, EachStepRunsInTurnAndEachCallIsClearedByTheSideThatShould)
{
    Run([&] {
        BeginRegistered();
        ASSERT_TRUE(AwaitPrinted("demo: call to 1003 connected", 60)) << ::testing::PrintToString(g_net.lines);
        COS_Sleep(5000);
        Post(API_EVENT_ID_CALL_HANGUP, 1,
             CALL_ERROR_NO_CARRIER);   // the far end clears
        ASSERT_TRUE(AwaitPrinted("demo: call to 1003 cleared", 5));
        COS_Sleep(6000);   // the packet-data steps start once the call's channel is released
    });
    const std::vector<std::string> steps = {
        "demo: USSD *#100# answered: Your extension is 1004",
        "demo: SMS to 1004 sent",
        "demo: SMS from 1001: hx41 demo to itself",
        "demo: SMS to 1004 received back: hx41 demo to itself",
        "demo: call to 1002 connected",
        "demo: call to 1002 cleared by the module, held 10.0 s, result 0",
        "demo: call to 1003 connected",
        "demo: call to 1003 cleared by the far end, held 5.0 s, result 4",
    };
    EXPECT_EQ(Steps(), steps);
    const std::vector<std::string> asked = {
        "USSD *#100#", "SMS 1004: hx41 demo to itself", "dial 1002", "hang up", "dial 1003", "attach", "activate"};
    EXPECT_EQ(g_net.asked, asked) << "the packet-data steps follow the circuit-switched ones";
}

TEST_F(SdkDemoCsTest, AnUnansweredUssdAndARefusedDialArePrintedAndThePacketDataStepsFollow)
{
    g_net.ussdAnswers = false;
    g_net.dialAccepted = false;
    g_net.attaches = false;   // the steps start after 15 checks of the attach all the same
    Run([&] {
        BeginRegistered();
        ASSERT_TRUE(AwaitPrinted("demo: call to 1002 not dialled", 60)) << ::testing::PrintToString(g_net.lines);
        COS_Sleep(6000);
    });
    const std::vector<std::string> steps = {"demo: USSD *#100# unanswered", "demo: SMS not sent, own number unknown",
                                            "demo: call to 1002 not dialled"};
    EXPECT_EQ(Steps(), steps);
    const std::vector<std::string> asked = {"USSD *#100#", "dial 1002", "attach"};
    EXPECT_EQ(g_net.asked, asked);
}

// The attach state reads 1 as soon as the application asked for the attach, while the network
// may accept it much later (the module's circuit-switched steps held the radio meanwhile): the
// activation the framework refuses until then is asked again, whether the accept comes with the
// attach's event or is only seen by the next check (the stack attached by itself).
class SdkDemoAttachTest : public SdkDemoCsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SdkDemoAttachTest, AnActivationRefusedBeforeTheAttachIsAcceptedIsAskedAgain)
{
    const bool event = GetParam();
    g_net.ussdAnswers = false;
    g_net.dialAccepted = false;
    g_net.accepted = false;
    Run([&] {
        BeginRegistered();
        ASSERT_TRUE(AwaitPrinted("demo: call to 1002 not dialled", 60)) << ::testing::PrintToString(g_net.lines);
        COS_Sleep(10000);   // the checks find the attach asked for; the framework refuses
        g_net.accepted = true;
        if (event) { Post(API_EVENT_ID_NETWORK_ATTACHED); }
        COS_Sleep(4000);
    });
    ASSERT_GE(g_net.asked.size(), 4u) << ::testing::PrintToString(g_net.asked);
    EXPECT_EQ(g_net.asked[3], "activate, refused");
    EXPECT_EQ(g_net.asked.back(), "activate") << ::testing::PrintToString(g_net.asked);
    EXPECT_FALSE(Printed("demo: context not activated")) << ::testing::PrintToString(g_net.lines);
}

INSTANTIATE_TEST_SUITE_P(AcceptToldOrSeen, SdkDemoAttachTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ByTheAttachEvent" : "ByACheck";
                         });

}  // namespace
