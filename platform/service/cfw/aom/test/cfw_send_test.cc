// The framework task and its senders towards the stack: SIM index checks, the SIM open/close
// guard, the stack-start bookkeeping, the uplink packet hand-over, the power-on message, framework
// timers and the clock request around every message.
#include <cstring>

#include "api_sim.h"
#include "cfw_fixture.h"
#include "cfw_shell.h"
#include "hal_sys.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

using namespace cfw_test;
using CfwSendTest = CfwTest;

constexpr UINT32 kApiStartReq = 0x000A0000u;
constexpr UINT32 kApiStopCnf = 0x000A0082u;
constexpr UINT32 kApiSimOpenInd = 0x000A0614u;
constexpr UINT32 kApiSimCloseInd = 0x000A0615u;
constexpr UINT32 kApiQualReportReq = 0x000A0003u;

// Ids in order of arrival. Unlike Sent, it does not filter out events, so a wake-up would show up
// in the list too.
std::vector<UINT32> SentIds()
{
    std::vector<UINT32> ids;
    for (const StackMsg& m : Stack()) { ids.push_back(m.id); }
    return ids;
}

TEST_F(CfwSendTest, RequestsForAnIndexThatNamesNoSimAreRefusedAndNothingIsSent)
{
    Run([] {
        struct { CFW_SIM_ID sim; UINT32 result; } const cases[] = {
            {CFW_SIM_0, ERR_SUCCESS}, {CFW_SIM_1, ERR_SUCCESS}, {2, ERR_CFW_INVALID_PARAMETER}, {255, ERR_CFW_INVALID_PARAMETER}};
        for (const auto& c : cases) { EXPECT_EQ(CFW_CheckSimId(c.sim), c.result) << int{c.sim}; }
        // A size of zero yields no block, so a message without a body is sent with nullptr, as the
        // start requests in these tests are.
        EXPECT_EQ(CFW_MemAllocMessageStructure(0), nullptr);
        // Index 2 would reach past the per-SIM state.
        EXPECT_EQ(CFW_SendSclMessage(kApiQualReportReq, CFW_MemAllocMessageStructure(1), 2), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_SendSclMessage(kApiStartReq, nullptr, 2), ERR_CFW_INVALID_PARAMETER);
    });
    EXPECT_TRUE(Stack().empty());
}

TEST_F(CfwSendTest, AnIndexOfThreeOrMoreIsAProgrammingErrorThatStopsTheSystem)
{
    // Index 2 is refused with an error, but 3 does not return at all. The message must hold both
    // the function's name and the index.
    ExpectStop([] { (void)CFW_SendSclMessage(kApiQualReportReq, nullptr, 3); }, "CFW_SendSclMessage 3");
}

TEST_F(CfwSendTest, TheStackHearsOfASimOpeningOrClosingOnlyWhenItChanges)
{
    Run([] {
        // Each row gives the request, the state it starts from, the result and whether the stack
        // hears of it. A request that changes nothing succeeds silently; in the error state both
        // requests fail and nothing is sent.
        struct Step { UINT32 id; CFW_SIM_OC_STATUS before; UINT32 result; bool sent; } const steps[] = {
            {kApiSimCloseInd, CFW_SIM_OC_IDLE, ERR_SUCCESS, false},   // never opened
            {kApiSimOpenInd, CFW_SIM_OC_IDLE, ERR_SUCCESS, true},
            {kApiSimOpenInd, CFW_SIM_OC_OPEN, ERR_SUCCESS, false},    // already open
            {kApiSimCloseInd, CFW_SIM_OC_OPEN, ERR_SUCCESS, true},
            {kApiSimCloseInd, CFW_SIM_OC_CLOSE, ERR_SUCCESS, false},
            {kApiSimOpenInd, CFW_SIM_OC_CLOSE, ERR_SUCCESS, true},
            {kApiSimOpenInd, CFW_SIM_OC_ERROR, CFW_SCL_SIM_ERROR, false},
            {kApiSimCloseInd, CFW_SIM_OC_ERROR, CFW_SCL_SIM_ERROR, false},
        };
        for (const Step& s : steps) {
            // The state is forced before every step, so a row does not depend on what the row
            // before it left behind.
            CFW_SetSimOCStatus(CFW_SIM_1, s.before);
            // Comparing sizes right after the send works because the stack double is more urgent
            // than the requester: it has recorded the message by the time the call returns.
            const size_t before = Stack().size();
            EXPECT_EQ(CFW_SendSclMessage(s.id, CFW_MemAllocMessageStructure(4), CFW_SIM_1), s.result);
            EXPECT_EQ(Stack().size() - before, s.sent ? 1u : 0u) << std::hex << s.id << " in state " << int{s.before};
        }
        EXPECT_EQ(CFW_GetSimOCStatus(CFW_SIM_0), CFW_SIM_OC_IDLE) << "the other SIM is untouched";
    });
    for (const StackMsg& m : Stack()) {
        EXPECT_EQ(m.sim, 1u);
        // The recorded body leaves out the message header, so it has just the 4 bytes allocated
        // above.
        EXPECT_EQ(m.body.size(), 4u);
    }
}

TEST_F(CfwSendTest, TheChipLearnsHowManySimsHaveAStackRunning)
{
    std::vector<UINT8> counts;
    Run([&] {
        PowerOn();
        EXPECT_EQ(CFW_SendSclMessage(kApiStartReq, nullptr, CFW_SIM_0), ERR_SUCCESS);
        counts.push_back(g_halSysCondition.activeSimCount);
        EXPECT_EQ(CFW_SendSclMessage(kApiStartReq, nullptr, CFW_SIM_1), ERR_SUCCESS);
        counts.push_back(g_halSysCondition.activeSimCount);
        // The count drops on the stack's stop confirmation; no stop request is sent here. The
        // framework task handles it before FromStack returns, so the next line already reads the
        // new count.
        FromStack(kApiStopCnf, CFW_SIM_0);
        counts.push_back(g_halSysCondition.activeSimCount);
    });
    EXPECT_EQ(counts, (std::vector<UINT8>{1, 2, 1}));
    // The power-on's SIM start resets the card first.
    EXPECT_EQ(SentIds(), (std::vector<UINT32>{API_SIM_RESET_REQ, kApiStartReq, kApiStartReq}));
}

TEST_F(CfwSendTest, AnUplinkPacketIsQueuedForSndcpWithHeadRoomAndOnlyAWakeUpTravels)
{
    void* block = nullptr;
    Run([&] {
        const u8 queue = _sxr_NewQueue("SIM1 sndcp unitdata/data req", nullptr);
        std::vector<UINT8> packet(1500);
        // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so a copy
        // shifted by a few bytes fails the comparison below.
        for (size_t i = 0; i < packet.size(); ++i) { packet[i] = static_cast<UINT8>(i * 7); }
        EXPECT_EQ(CFW_SendSclData(5, queue, TRUE, 1500, packet.data(), CFW_SIM_1), ERR_SUCCESS);
        // Taking the block off the queue makes the test its owner; it is freed at the end of the
        // body.
        block = sxr_QueueRmvFirst(queue);
        // A failed ASSERT leaves only this lambda, not the test: the checks after Run are still
        // made.
        ASSERT_NE(block, nullptr);
        const auto* b = static_cast<const UINT8*>(block);
        // The packet starts at byte 73 and ends at 73 + 1500 = 1573; the block is 1576 bytes, the
        // next multiple of four.
        EXPECT_EQ(sxr_GetMemSize(block), 1576u);
        const auto* head = static_cast<const MsgHead_t*>(block);
        EXPECT_EQ(head->Id, 0x00100001u);
        EXPECT_EQ(head->SimId, 1u);
        EXPECT_EQ(b[8], 5) << "NSAPI";
        EXPECT_EQ(b[9], 1) << "mode";
        UINT16 dataLen = 0;
        std::memcpy(&dataLen, b + 24, 2);
        // The length counts the head room too: 45 + 1500 = 1545.
        EXPECT_EQ(dataLen, 1545);
        EXPECT_EQ(b[26], 45) << "data offset";
        // The offset of 45 is counted from byte 28 of the block, so the packet begins at 28 + 45 =
        // 73.
        EXPECT_EQ(std::memcmp(b + 73, packet.data(), packet.size()), 0);
        _sxr_HFree(&block);
    });
    ASSERT_EQ(Stack().size(), 1u);
    EXPECT_TRUE(Stack()[0].event);
    // Without bit 29 the same event would read 0x400A0501. ApiEvent stores SIM 0 for every event,
    // so the SIM has to be checked in the id and not in the sim field.
    EXPECT_EQ(Stack()[0].id, 0x600A0501u) << "API_QUEUEDATA_REQ with SIM 1 in bit 29";
}

TEST_F(CfwSendTest, PowerOnStartsTheFrameworkOnceAndEveryMessageHoldsTheClockWhileItIsHandled)
{
    Run([] {
        EXPECT_EQ(CFW_ShellControl(CFW_CONTROL_CMD_POWER_ON), ERR_SUCCESS);
        EXPECT_EQ(CFW_ShellControl(CFW_CONTROL_CMD_POWER_ON), ERR_CFW_ALREADY_ON);
        EXPECT_EQ(CFW_ShellControl(2), CFW_SHELL_CMD_NOT_SUPPORTED);
        EXPECT_EQ(CFW_ShellControl(9), CFW_SHELL_CMD_UNKNOWN);
        // On: the event queue works and is drained by the next pass.
        EXPECT_EQ(CFW_PostNotifyEvent(5003, 1, 2, CFW_TRANS_ID(0x21, 0), 0), ERR_SUCCESS);
        // The message itself does not matter; handling it gives the framework the pass that
        // delivers the event posted above.
        FromStack(0x00001234u, CFW_SIM_0);
        EXPECT_EQ(CFW_ShellControl(CFW_CONTROL_CMD_POWER_OFF), ERR_SUCCESS);
        EXPECT_EQ(CFW_ShellControl(CFW_CONTROL_CMD_POWER_ON), ERR_SUCCESS) << "on again after off";
    });
    // The three power messages, the triggers of the services' starts (SIM, network) and the first
    // runs of the TCP/IP core's eight cyclic timers (message 1031 each), which find no work and
    // stop: each message takes the clock and gives it back.
    ASSERT_GE(Clock().size(), 2u * (5 + 8));
    // Strict alternation from "on" means that no request is nested, doubled or left open between
    // messages; a missing "off" shows at the first wrong index.
    for (size_t i = 0; i < Clock().size(); ++i) { EXPECT_EQ(Clock()[i], i % 2 == 0 ? "on" : "off") << i; }
    ASSERT_EQ(App().size(), 1u);
    EXPECT_EQ(App()[0].nEventId, 5003u);
}

UINT32 g_timerWord;

// The parameter is the address of a word that holds the timer number, not the number itself, so it
// is read during the call and kept in g_timerWord.
HAO TimerProc(CFW_EV* ev)
{
    EXPECT_EQ(ev->nEventId, EV_TIMER);
    g_timerWord = *reinterpret_cast<const UINT32*>(ev->nParam1);
    return 0;
}

TEST_F(CfwSendTest, AFrameworkTimerReachesTheTimerProcedureAsEvTimerWithItsNumber)
{
    // Cleared first, so that the 5 checked at the end can only come from the procedure in this
    // run.
    g_timerWord = 0;
    Run([] {
        PowerOn();
        EXPECT_EQ(CFW_RegisterCreateAoProc(EV_TIMER, TimerProc), ERR_SUCCESS);
        EXPECT_TRUE(COS_SetTimerEX(COS_FRAMEWORK_TASK, 5, 0, 16384));
        EXPECT_TRUE(COS_Sleep(1001));
    });
    EXPECT_EQ(g_timerWord, 5u);
}

}  // namespace

TEST_F(CfwSendTest, TheScriptedStackAnswersEachRequestAsItsRuleSaysOnTheRequestsSim)
{
    // Engineering-mode procedures take every report of their SIM: they show where answers go.
    constexpr UINT32 kListReq = 0x000A0101u, kCurCellInd = 0x000A0084u, kAdjCellInd = 0x000A0085u;
    Run([] {
        PowerOn();
        Proc& sim1 = Request(CFW_EMOD_SRV_ID, CFW_SIM_1, 40, "sim 1");
        Proc& sim0 = Request(CFW_EMOD_SRV_ID, CFW_SIM_0, 41, "sim 0");
        // The standing rule echoes the first body byte. It reads with at(0), so a request answered
        // by it needs a body of at least one byte.
        Api().On(kListReq, [](const StackMsg& req) { return std::vector<Reply>{{kAdjCellInd, {req.body.at(0)}}}; });
        // Comes before the standing rule, although set after it, and is used up by the first
        // request. Its second reply names SIM 0 and so overrides the SIM of the request.
        Api().Once(kListReq, {{kCurCellInd, {1}}, {kCurCellInd, {2}, CFW_SIM_0}});
        // Request 7 takes the one-time answer: 1 to SIM 1 and 2 to SIM 0. Request 8 falls through
        // to the standing rule and brings 8 back on SIM 1. That makes two events for SIM 1 and one
        // for SIM 0.
        for (UINT8 n : {7, 8}) {
            auto* body = static_cast<UINT8*>(CFW_MemAllocMessageStructure(1));
            *body = n;
            ASSERT_EQ(CFW_SendSclMessage(kListReq, body, CFW_SIM_1), ERR_SUCCESS);
        }
        // Can be checked at once: the stack double and the framework task are both more urgent
        // than the requester, so the replies are delivered before the sends return.
        EXPECT_EQ(sim1.params.size(), 2u);
        EXPECT_EQ(sim0.params.size(), 1u);
        Api().Forget(kListReq);
        ASSERT_EQ(CFW_SendSclMessage(kListReq, CFW_MemAllocMessageStructure(1), CFW_SIM_1), ERR_SUCCESS);
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"sim 1 start", "sim 0 start", "sim 1 A0084", "sim 0 A0084", "sim 1 A0085"}));
    ASSERT_EQ(Sent(0x000A0101u).size(), 3u) << "the unanswered one is recorded too";
    // Index 1 is the second request, the one sent with n = 8.
    EXPECT_EQ(Sent(0x000A0101u)[1].body, std::vector<UINT8>{8});
}
