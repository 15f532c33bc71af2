// The procedure manager: UTIs, filing by service, one request of a service waiting for the
// other, the call set-up slot, routing of stack messages, and procedures that go away while
// something still names them.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "cfw_fixture.h"
#include "sxs_io.h"

namespace {

using namespace cfw_test;
using CfwAomTest = CfwTest;

constexpr UINT32 kSmsAckInd = 0x000A0780u;
constexpr UINT32 kSmsReceiveInd = 0x000A0782u;
constexpr UINT32 kCcCallProcInd = 0x000A0282u;
constexpr UINT32 kCcConnectInd = 0x000A0285u;
constexpr UINT32 kCcSetupInd = 0x000A0281u;
constexpr UINT32 kCcChanModeInd = 0x000A0296u;

// The kernel's trace texts (the test program wraps sxs_fprintf), passed on to the trace.
std::vector<std::string> g_traces;
bool g_recording = false;
bool Traced(const std::string& part)
{
    return std::any_of(g_traces.begin(), g_traces.end(), [&](const std::string& t) { return t.find(part) != t.npos; });
}

UINT8 FreeUti()
{
    UINT8 uti = 0;
    EXPECT_EQ(CFW_GetFreeUTI(0, &uti), ERR_SUCCESS);
    return uti;
}

TEST_F(CfwAomTest, UtisAreHandedOutFrom32AndComeBackWhenReleasedOrWhenNobodyHoldsThem)
{
    Run([] {
        PowerOn();
        // The power-on's cell-broadcast file chains, one per SIM, hold 32 and 33 while their
        // first file waits for the card.
        constexpr int kFirst = 34;
        EXPECT_EQ(FreeUti(), kFirst);
        EXPECT_EQ(FreeUti(), kFirst + 1);
        EXPECT_EQ(CFW_RelaseUsingUTI(0, kFirst), ERR_SUCCESS);
        EXPECT_EQ(FreeUti(), kFirst) << "the lowest free one again";
        for (int uti = kFirst + 2; uti <= 255; ++uti) { EXPECT_EQ(FreeUti(), uti); }
        // All taken, none but the chains' by a live procedure: the bitmap is rebuilt.
        EXPECT_EQ(FreeUti(), kFirst);
        for (int uti = kFirst + 1; uti <= 255; ++uti) { (void)FreeUti(); }
        Proc& holder = Request(CFW_SS_SRV_ID, CFW_SIM_0, kFirst, "ss");
        EXPECT_EQ(FreeUti(), kFirst + 1) << "rebuilt, but kFirst is held by a live procedure";
        EXPECT_EQ(CFW_IsFreeUTI(kFirst, CFW_SS_SRV_ID), ERR_CFW_UTI_BUSY);
        EXPECT_EQ(CFW_IsFreeUTI(kFirst, CFW_CC_SRV_ID), ERR_SUCCESS) << "another service";
        Release(holder);
        EXPECT_EQ(CFW_IsFreeUTI(32, CFW_SS_SRV_ID), ERR_SUCCESS);
        // The shell's and the services' own ranges are always free.
        Request(CFW_SS_SRV_ID, CFW_SIM_1, 0x100, "shell request");
        EXPECT_EQ(CFW_IsFreeUTI(0x100, CFW_SS_SRV_ID), ERR_SUCCESS);
        EXPECT_EQ(CFW_IsFreeUTI(0x1005, CFW_SS_SRV_ID), ERR_SUCCESS);
    });
}

TEST_F(CfwAomTest, BeforeTheFrameworkIsOnNoUtiIsHandedOut)
{
    Run([] {
        UINT8 uti = 0;
        EXPECT_EQ(CFW_GetFreeUTI(0, &uti), ERR_CFW_NO_FREE_UTI);
    });
}

TEST_F(CfwAomTest, ASecondRequestOfTheSameServiceWaitsForTheFirstAndStartsWhenItIsReleased)
{
    Run([] {
        PowerOn();
        Proc& first = Request(CFW_SMS_MO_SRV_ID, CFW_SIM_0, 40, "first");
        Proc& second = Request(CFW_SMS_MO_SRV_ID, CFW_SIM_0, 41, "second");
        Proc& other = Request(CFW_SMS_MO_SRV_ID, CFW_SIM_1, 42, "other SIM");
        EXPECT_EQ(CFW_GetAoState(second.handle), CFW_AO_STATE_READY);
        EXPECT_EQ(CFW_GetAoCount(CFW_SMS_MO_SRV_ID, CFW_SIM_0), 2);
        EXPECT_EQ(CFW_GetAoCount(CFW_SMS_MO_SRV_ID, CFW_SIM_COUNT), 3);
        EXPECT_EQ(CFW_GetAoHandle(1, CFW_AO_STATE_READY, CFW_SMS_MO_SRV_ID, CFW_SIM_0), second.handle);
        FromStack(kSmsAckInd, CFW_SIM_0);   // reaches the single active one only
        Release(first);
        FromStack(kSmsAckInd, CFW_SIM_0);
        Release(second);
        Release(other);
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"first start", "other SIM start", "first A0780", "second start",
                                               "second A0780"}));
}

TEST_F(CfwAomTest, AWaitingCallIsSetUpWhenTheOneBeingSetUpConnects)
{
    Run([] {
        PowerOn();
        Proc& a = Request(CFW_CC_SRV_ID, CFW_SIM_0, 40, "a");
        Proc& b = Request(CFW_CC_SRV_ID, CFW_SIM_0, 41, "b");
        EXPECT_EQ(CFW_SetUTI(a.handle, 1, 2), ERR_SUCCESS);   // transaction identifiers of the calls
        EXPECT_EQ(CFW_SetUTI(b.handle, 2, 2), ERR_SUCCESS);
        FromStack(kCcCallProcInd, CFW_SIM_0, {1});
        FromStack(kCcCallProcInd, CFW_SIM_0, {2});   // b waits: not set up yet, nobody takes it
        FromStack(kCcConnectInd, CFW_SIM_0, {1});    // a joins the active calls, b is set up at once
        FromStack(kCcCallProcInd, CFW_SIM_0, {2});
        FromStack(kCcCallProcInd, CFW_SIM_0, {1});
        EXPECT_EQ(CFW_GetAoCount(CFW_CC_SRV_ID, CFW_SIM_0), 2);
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"a start", "a A0282", "a A0285", "b start", "b A0282", "a A0282"}));
}

Proc* g_incoming;

HAO CreateIncomingCall(CFW_EV*)
{
    g_incoming = &Request(CFW_CC_SRV_ID, CFW_SIM_0, 0, "incoming");
    EXPECT_EQ(CFW_SetUTI(g_incoming->handle, 7, 2), ERR_SUCCESS);
    return g_incoming->handle;
}

TEST_F(CfwAomTest, AnIncomingCallDuringSetUpJoinsTheActiveCallsAndMessagesFindTheirCallByTransaction)
{
    Run([] {
        PowerOn();
        EXPECT_EQ(CFW_RegisterCreateAoProc(kCcSetupInd, CreateIncomingCall), ERR_SUCCESS);
        Proc& out = Request(CFW_CC_SRV_ID, CFW_SIM_0, 40, "outgoing");
        EXPECT_EQ(CFW_SetUTI(out.handle, 1, 2), ERR_SUCCESS);
        FromStack(kCcSetupInd, CFW_SIM_0, {7});
        FromStack(kCcCallProcInd, CFW_SIM_0, {7});
        FromStack(kCcCallProcInd, CFW_SIM_0, {1});
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"outgoing start", "incoming A0281", "incoming A0282", "outgoing A0282"}));
}

TEST_F(CfwAomTest, AnIncomingSmsWhileOneIsBeingReceivedIsDropped)
{
    Run([] {
        PowerOn();
        EXPECT_EQ(CFW_RegisterCreateAoProc(kSmsReceiveInd, [](CFW_EV*) {
                      Proc& p = Request(CFW_SMS_MT_SRV_ID, CFW_SIM_0, 0, "mt");
                      return p.handle;
                  }), ERR_SUCCESS);
        FromStack(kSmsReceiveInd, CFW_SIM_0, {1});
        FromStack(kSmsReceiveInd, CFW_SIM_0, {2});
        EXPECT_EQ(CFW_GetAoCount(CFW_SMS_MT_SRV_ID, CFW_SIM_0), 1);
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"mt A0782"}));
}

TEST_F(CfwAomTest, TheNetworkServicesStaticProcedureCannotBeReleasedAndLookupsOfCellBroadcastFindNothing)
{
    Run([] {
        PowerOn();
        // The network service registers its static procedure at power-on.
        const HAO statics = CFW_GetAoHandle(0, CFW_AO_ANY_STATE, CFW_NW_SRV_ID, CFW_SIM_0);
        ASSERT_NE(statics, 0u);
        Proc& request = Request(CFW_NW_SRV_ID, CFW_SIM_0, 40, "nw request");
        EXPECT_EQ(CFW_UnRegisterAO(CFW_NW_SRV_ID, statics), ERR_SUCCESS);
        EXPECT_EQ(CFW_GetAoHandle(0, CFW_AO_ANY_STATE, CFW_NW_SRV_ID, CFW_SIM_0), statics) << "kept";
        Release(request);
        EXPECT_EQ(CFW_GetAoCount(CFW_NW_SRV_ID, CFW_SIM_0), 1);
        Proc& cb = Request(CFW_SMS_CB_ID, CFW_SIM_1, 40, "cb");
        EXPECT_EQ(CFW_GetAoHandle(0, CFW_AO_ANY_STATE, CFW_SMS_CB_ID, CFW_SIM_1), 0u);
        Release(cb);
        EXPECT_EQ(CFW_UnRegisterAO(0, 0), ERR_CFW_NULL_HANDLE);
    });
}

TEST_F(CfwAomTest, AProcedureThatReleasesItselfWhileHandlingAMessageLeavesTheNextOneToStart)
{
    Run([] {
        PowerOn();
        Proc& first = Request(CFW_SMS_MO_SRV_ID, CFW_SIM_0, 40, "first");
        first.releaseOnEvent = true;
        Request(CFW_SMS_MO_SRV_ID, CFW_SIM_0, 41, "second");
        FromStack(kSmsAckInd, CFW_SIM_0);
        EXPECT_EQ(CFW_GetAoState(first.handle), ERR_CFW_INVALID_HANDLE) << "a released handle is recognised";
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"first start", "first A0780", "second start"}));
}

TEST_F(CfwAomTest, AProcedureReleasedBeforeItsTriggerArrivesIsNeitherFiledNorStarted)
{
    Run([] {
        PowerOn();
        const UINT32 before = FrameworkBlocks();
        auto* data = static_cast<UINT32*>(CSW_Malloc(4));
        *data = 0;
        HAO h = CFW_RegisterAo(CFW_SS_SRV_ID, data, ProcFunction, CFW_SIM_0);
        EXPECT_EQ(CFW_UnRegisterAO(CFW_SS_SRV_ID, h), ERR_SUCCESS);
        EXPECT_EQ(FrameworkBlocks(), before) << "object and user data freed";
        EXPECT_EQ(CFW_AoTriggerTaskSch(&h), ERR_SUCCESS);   // a stale handle reaches the scheduler
        EXPECT_EQ(CFW_GetAoCount(CFW_SS_SRV_ID, CFW_SIM_0), 0);
    });
    EXPECT_TRUE(Log().empty());
}

// The channel's mode comes on every dedicated connection, a location update's or a message's as
// well as a call's: with no call nothing takes it, and nothing is amiss. A call's own message
// with no call is still reported.
TEST_F(CfwAomTest, AChannelModeWithNoCallIsTakenQuietly)
{
    Run([] {
        PowerOn();
        g_traces.clear();
        g_recording = true;
        FromStack(kCcChanModeInd, CFW_SIM_0, {1, 0, 0, 0});
        FromStack(kCcCallProcInd, CFW_SIM_0, {1});
        g_recording = false;
    });
    EXPECT_FALSE(Traced("0xa0296 gave")) << ::testing::PrintToString(g_traces);
    EXPECT_TRUE(Traced("0xa0282 gave 0x1000000e")) << ::testing::PrintToString(g_traces);
}

}  // namespace

extern "C" void __wrap_sxs_fprintf(u32 id, const ascii* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // Formatted here only while a test reads them: the kernel's formats are not all the C
    // library's (a trace may carry fewer arguments than its text names).
    if (g_recording) {
        va_list copy;
        va_copy(copy, args);
        char text[256];
        std::vsnprintf(text, sizeof text, fmt != nullptr ? fmt : "(null)", copy);
        va_end(copy);
        g_traces.emplace_back(text);
    }
    sxs_vprintf(id, fmt, args);
    va_end(args);
}
