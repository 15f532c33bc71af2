// The "API" task in the booted kernel. The framework, MM, RR and the other layers are recording
// doubles on their mailboxes; each scenario posts what they would send and reads what reached
// them, in the order it arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api_cap.h"
#include "api_msg.h"
#include "api_task.h"
#include "hal_timers.h"
#include "il_window.h"
#include "itf_il.h"
#include "mm_test_sim_double.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "sxs_io.h"
#include "sxs_spy.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using Bytes = std::vector<u8>;

// Runs the real API task among recording tasks and checks what each mailbox receives. A scenario
// posts messages or events, lets the tasks run with Settle, then removes the results with Take,
// mailbox by mailbox. Because Take empties the record for its mailbox, a later check that
// Received() is empty proves that nothing else was sent. The constants are the mailbox numbers
// those recorders listen on.
constexpr u8 kRr = 3, kMm = 5, kCc = 6, kSs = 7, kSms = 8, kSim = 9, kCfw = 11, kSm = 15, kSnd = 16, kCb = 17;

using task_bench::Got;
using task_bench::kRecorder;
using task_bench::Received;
using DataBody = il_Window;

// SXS_TASK_API is the one entry with its real parse table; all the others only record what they
// are sent.
constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_SIM, kRecorder<kSim>), sxs_StackTask(SXS_TASK_RR, kRecorder<kRr>),
    sxs_StackTask(SXS_TASK_MM, kRecorder<kMm>),   sxs_StackTask(SXS_TASK_CC, kRecorder<kCc>),
    sxs_StackTask(SXS_TASK_SS, kRecorder<kSs>),   sxs_StackTask(SXS_TASK_SMS, kRecorder<kSms>),
    sxs_StackTask(SXS_TASK_CB, kRecorder<kCb>),   sxs_StackTask(SXS_TASK_SM, kRecorder<kSm>),
    sxs_StackTask(SXS_TASK_SNDCP, kRecorder<kSnd>), sxs_StackTask(SXS_TASK_API, api_TaskParse),
    sxs_StackTask(SXS_TASK_CFW, kRecorder<kCfw>),
};

// Every block reached the one that frees it, or is freed here, by the end of the scenario.
void RunApi(void (*scenario)())
{
    // Clears the test-SIM flags and recorded calls of the mobility management double, so that one
    // scenario's settings do not reach the next. The scenario is a plain function pointer, so the
    // lambdas passed in cannot capture anything.
    mm_double::Reset();
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = scenario, .limit = sim::Seconds(120)});
}

// Posting only queues a message. The scenario has to sleep before it looks at the record, or the
// API task may not have handled it yet.
void Settle() { task_bench::Sleep(100); }

// The helper takes the id, then the body; the bench function wants the SIM before the body.
void* NewMsg(u32 id, const Bytes& body, u32 sim) { return task_bench::NewMessage(id, sim, body); }

void Post(u32 id, const Bytes& body = {}, u32 sim = 0) { task_bench::Post(API_MBX, id, sim, body); }

// What reached `mbx` so far, taken out of the record.
std::vector<Got> Take(u8 mbx) { return task_bench::Take(task_bench::ToMailbox(mbx)); }

std::vector<u32> Ids(const std::vector<Got>& got)
{
    // Keeps the order of arrival, so comparing the list also checks the sequence of messages.
    std::vector<u32> ids;
    for (const Got& g : got) { ids.push_back(g.id); }
    return ids;
}

// Only the band varies. The four octets after it are expected to reach MM unchanged.
Bytes StartBody(u8 band) { return {band, 0x62, 0xF2, 0x10, 0}; }

}  // namespace

// The board's factory data holds no IMEISV here: each SIM's identity is the built-in default.
extern "C" INT32 tgt_GetImeiSv(UINT8, UINT8*) { return 1; }

namespace {

// ---- Relays ----

TEST(ApiTask, RequestsAndIndicationsAreRelabelledInTheSameBlock)
{
    RunApi([] {
        // byte0 and byte0After differ in one case only, the SIM read, where the relay puts this
        // task's mailbox in the first octet so that the answer returns here. Reset and poll off go
        // to the same mailbox but keep the octet.
        struct Case {
            const char* what;
            u32 id;
            u32 sim;
            u8 byte0;
            u8 mbx;
            u32 relabelled;
            u8 byte0After;
        } const cases[] = {
            {"call set-up", 0x000A0200u, 1, 0x55, kCc, 0x00060000u, 0x55},
            {"network list", API_NW_LIST_REQ, 0, 0x01, kRr, 0x00030011u, 0x01},
            {"SS action", 0x000A0300u, 0, 0x07, kSs, 0x00070000u, 0x07},
            {"cell broadcast", 0x000A0800u, 1, 0x02, kCb, 0x00110001u, 0x02},
            {"PDP activation", 0x000A0400u, 0, 0x05, kSm, 0x000F0009u, 0x05},
            {"SIM read: answered to this task", 0x000A0601u, 1, 0x05, kSim, 0x00090003u, API_MBX},
            {"SIM reset keeps its requester", 0x000A0600u, 0, 0x05, kSim, 0x00090001u, 0x05},
            {"SIM poll off keeps its requester", 0x000A0617u, 0, 0x05, kSim, 0x00090018u, 0x05},
            {"SIM read answer", 0x00090021u, 1, 0x90, kCfw, 0x000A0682u, 0x90},
            {"network list from RR", API_RR_NW_LIST_IND, 0, 0x03, kCfw, 0x000A0182u, 0x03},
            {"call set-up from CC", 0x00060021u, 1, 0x11, kCfw, 0x000A0281u, 0x11},
            {"packet data from SNDCP", 0x00100002u, 0, 0x05, kCfw, 0x000A0580u, 0x05},
            {"network information from MM", MM_NWKINFO_IND, 1, 0x01, kCfw, 0x000A0004u, 0x01},
            {"GPRS test mode from MM", MMP_GPRS_TESTMODE_IND, 0, 0x02, kCfw, 0x000A00FFu, 0x02},
        };
        for (const Case& c : cases) {
            void* msg = NewMsg(c.id, {c.byte0, 1, 2, 3}, c.sim);
            // Our own reference keeps the block from being freed and its address reused.
            sxr_Link(msg);
            sxr_Send(msg, API_MBX, 0);
            Settle();
            const std::vector<Got> got = Take(c.mbx);
            ASSERT_EQ(got.size(), 1u) << c.what;
            // The same address shows that the relay rewrote the head in place and did not copy the
            // block.
            EXPECT_EQ(got[0].block, msg) << c.what;
            EXPECT_EQ(got[0].id, c.relabelled) << c.what;
            EXPECT_EQ(got[0].sim, c.sim) << c.what;
            EXPECT_EQ(got[0].body, (Bytes{c.byte0After, 1, 2, 3})) << c.what;
            // Gives back the reference taken with sxr_Link; the recorder's own reference is
            // separate.
            _sxr_HFree(&msg);
        }
        // Each case emptied only its target mailbox, so anything left here would be a message sent
        // to a second place.
        EXPECT_TRUE(Received().empty());
    });
}

TEST(ApiTask, UnknownMessagesAndSimIndicesPastTwoAreDroppedAndFreed)
{
    RunApi([] {
        // SIM 0 is valid, so this one passes Select and is dropped because its id has no
        // descriptor.
        Post(0x000A0FFFu, {1});
        Post(0x000A0200u, {1}, 2);           // a call set-up for a third SIM
        Post(API_IMEI_REQ, {}, 3);
        // Bits 29 and 31 are clear, which makes this an event for SIM 0. It is therefore dropped
        // by the descriptor lookup and not by the SIM check.
        u32 evt[4] = {0x400A1234u, 0, 0, 0};  // an unknown timer
        sxr_Send(evt, API_MBX, SXR_SEND_EVT);
        Settle();
        EXPECT_TRUE(Received().empty());
    });
}

TEST(ApiTask, PacketDataWakeUpGoesToSndcpForTheSameSim)
{
    RunApi([] {
        // Bit 29 marks SIM 1. The wake-up must arrive with the same bit on SNDCP's id: 0x40100004
        // becomes 0x60100004.
        u32 evt[4] = {API_QUEUEDATA_REQ | (1u << 29), 0, 0, 0};
        sxr_Send(evt, API_MBX, SXR_SEND_EVT);
        Settle();
        const std::vector<Got> got = Take(kSnd);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0].event);
        EXPECT_EQ(got[0].id, 0x40100004u | (1u << 29));
    });
}

TEST(ApiTask, ATestSimsNetworkListsSteerLocationUpdating)
{
    RunApi([] {
        // Only SIM 1 is a test SIM, so the same messages posted for SIM 0 serve as the
        // counter-check.
        mm_double::g_testSim[1] = true;
        Post(API_RR_NW_LIST_IND, {0}, 1);
        Post(API_RR_NW_LIST_ABORT_IND, {0}, 1);
        Post(API_NW_LIST_REQ, {0}, 1);
        Post(API_RR_NW_LIST_IND, {0}, 0);    // not a test SIM
        Post(API_NW_LIST_REQ, {0}, 0);
        Settle();
        using Call = std::pair<std::string, u32>;
        std::vector<Call> calls;
        for (const auto& c : mm_double::g_luCalls) { calls.push_back({c.first, c.second}); }
        // Both the list and the abort indication from RR start a location update, and the
        // framework's own list request aborts it. SIM 0 adds no call.
        EXPECT_EQ(calls, (std::vector<Call>{{"start", 1}, {"start", 1}, {"abort", 1}}));
        // The messages are relayed all the same.
        EXPECT_EQ(Take(kCfw).size(), 3u);
        // The two list requests, one for each SIM.
        EXPECT_EQ(Take(kRr).size(), 2u);
    });
}

// ---- Stack start and stop ----

TEST(ApiTask, StartBuildsTheCapabilitiesForTheBandsAndTellsMm)
{
    RunApi([] {
        // The band sent to MM can hold more bits than the one asked for: 0x10 gains 0x0C and 0x48
        // gains 0x04. A band of 0 selects the default for the capability but is still sent as 0.
        // The lengths follow from 45 bits for the first entry, 27 for each further one and a
        // closing bit: 46 for one entry, 45 + 27 + 1 = 73 for two.
        struct Case {
            u8 band;
            u8 sentBand;
            u16 bits;   // radio access capability length
        } const cases[] = {
            {0x00, 0x00, 100},   // the default 0xEC: E-GSM, GSM 850, DCS
            {0x10, 0x1C, 46},    // R-GSM alone, P- and E-GSM with it
            {0x48, 0x4C, 73},    // E-GSM and DCS
        };
        for (const Case& c : cases) {
            Post(API_START_REQ, StartBody(c.band), 1);
            Settle();
            const std::vector<Got> got = Take(kMm);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].id, STK_START_REQ);
            EXPECT_EQ(got[0].sim, 1u);
            // Only the band octet may change on the way; the rest is StartBody's.
            EXPECT_EQ(got[0].body, (Bytes{c.sentBand, 0x62, 0xF2, 0x10, 0}));
            EXPECT_EQ(api_LenMsRACap[1], c.bits) << int(c.band);
            EXPECT_EQ(api_MsRACap[1][0], (c.bits + 7) / 8);
            EXPECT_EQ(api_MsNwkCap[1][0], 2);
            EXPECT_EQ(api_MsNwkCap[1][1], 0xE5);
            EXPECT_EQ(api_MsNwkCap[1][2], 0x40);
        }
        // A short start request is refused, not read past its block.
        Post(API_START_REQ, {0x10}, 0);
        Settle();
        EXPECT_TRUE(Received().empty());
        // The loop used SIM 1 only, so a zero length for SIM 0 shows that the refused request
        // built nothing.
        EXPECT_EQ(api_LenMsRACap[0], 0);
    });
}

TEST(ApiTask, StopConfirmsOnlyAfterMmBothMachinesThenRr)
{
    RunApi([] {
        // The octet 1 asks for the card to be powered off as well; the second stop below sends 0.
        Post(API_STOP_REQ, {1}, 1);
        Settle();
        std::vector<Got> mm = Take(kMm);
        ASSERT_EQ(mm.size(), 1u);
        EXPECT_EQ(mm[0].id, STK_STOP_REQ);
        EXPECT_EQ(mm[0].sim, 1u);

        // The first octet names the machine that has stopped. One of the two is not enough to go
        // on to RR.
        Post(STK_STOP_CNF, {API_STOP_MM_CS}, 1);
        Settle();
        EXPECT_TRUE(Received().empty());   // GPRS side still running
        Post(STK_STOP_CNF, {API_STOP_MM_PS}, 1);
        Settle();
        // The second confirmation releases two messages at once, the stop to RR and the power-off
        // to the SIM task.
        EXPECT_EQ(Ids(Take(kRr)), std::vector<u32>{STK_STOP_REQ});
        const std::vector<Got> sim = Take(kSim);
        ASSERT_EQ(sim.size(), 1u);
        EXPECT_EQ(sim[0].id, 0x0009003Cu);   // power off, answered to this task
        // The first octet names the mailbox to answer, as in the relayed SIM requests.
        EXPECT_EQ(sim[0].At(0), API_MBX);
        // RR has not confirmed yet, so the framework must not hear of the stop.
        EXPECT_TRUE(Take(kCfw).empty());
        Post(STK_STOP_CNF, {API_STOP_RR}, 1);
        Settle();
        const std::vector<Got> cfw = Take(kCfw);
        ASSERT_EQ(cfw.size(), 1u);
        EXPECT_EQ(cfw[0].id, API_STOP_CNF);
        EXPECT_EQ(cfw[0].sim, 1u);

        // A stop without power-off leaves the card on; a new stop collects afresh.
        Post(API_STOP_REQ, {0}, 1);
        // Both machines may confirm in one message with their bits combined. Had the bits of the
        // first stop been kept, RR's stop could have gone out too early.
        Post(STK_STOP_CNF, {API_STOP_MM_CS | API_STOP_MM_PS}, 1);
        Settle();
        EXPECT_EQ(Ids(Take(kMm)), std::vector<u32>{STK_STOP_REQ});
        EXPECT_EQ(Ids(Take(kRr)), std::vector<u32>{STK_STOP_REQ});
        EXPECT_TRUE(Take(kSim).empty());
        // RR's confirmation is never posted for this second stop, so no API_STOP_CNF may appear.
        EXPECT_TRUE(Take(kCfw).empty());
    });
}

// The framework hears what became of each detach, as the machine that made it confirmed it; RR's
// confirmation says nothing of them, whatever its padding holds.
struct StopResultCase {
    const char* what;
    std::vector<Bytes> mm;   // MM's confirmations
    Bytes result;            // API_STOP_CNF's body
};
// A confirmation holds the machine bits, then the circuit-switched and the packet result; the
// result body holds those two in the same order. In the first case the CS message also carries
// NONE for the packet side, which must not replace the NOT_SENT that the PS message reports.
const StopResultCase kStopResults[] = {
    {"each machine its own",
     {{API_STOP_MM_CS, API_DETACH_SENT, API_DETACH_NONE}, {API_STOP_MM_PS, API_DETACH_NONE, API_DETACH_NOT_SENT}},
     {API_DETACH_SENT, API_DETACH_NOT_SENT}},
    {"a combined detach the network acknowledged",
     {{API_STOP_MM_CS | API_STOP_MM_PS, API_DETACH_ACKED, API_DETACH_ACKED}},
     {API_DETACH_ACKED, API_DETACH_ACKED}},
    {"nothing registered", {{API_STOP_MM_PS, 0, 0}, {API_STOP_MM_CS, 0, 0}}, {API_DETACH_NONE, API_DETACH_NONE}},
};

TEST(ApiTask, StopConfirmationSaysWhatBecameOfTheDetaches)
{
    for (const StopResultCase& c : kStopResults) {
        SCOPED_TRACE(c.what);
        // The scenario lambda cannot capture the loop variable, so the case is passed through a
        // static pointer that is set again on every turn.
        static const StopResultCase* s_case;
        s_case = &c;
        RunApi([] {
            const StopResultCase& c = *s_case;
            Post(API_STOP_REQ, {1}, 0);
            // The confirmations are queued without a Settle between them, so the task has to work
            // them off in the order they were posted.
            for (const Bytes& cnf : c.mm) { Post(STK_STOP_CNF, cnf, 0); }
            // The NOT_SENT octets are bait: they differ from the expected results in every case,
            // at least in one place, so taking them over would show.
            Post(STK_STOP_CNF, {API_STOP_RR, API_DETACH_NOT_SENT, API_DETACH_NOT_SENT}, 0);
            Settle();
            const std::vector<Got> cfw = Take(kCfw);
            ASSERT_EQ(cfw.size(), 1u);
            EXPECT_EQ(cfw[0].id, API_STOP_CNF);
            EXPECT_EQ(cfw[0].At(0), c.result[0]);
            EXPECT_EQ(cfw[0].At(1), c.result[1]);
            (void)Take(kMm);
            (void)Take(kRr);
            (void)Take(kSim);
        });
    }
}

// ---- SIM open and close ----

Bytes OpenBody(u8 mark)
{
    Bytes b(sizeof(api_SimOpenInd_t), 0);
    // Every octet follows from its position, starting at mark, so 7 gives 7, 8, 9 and so on. A
    // shifted or misplaced copy would not match.
    for (size_t i = 0; i < b.size(); ++i) { b[i] = static_cast<u8>(i + mark); }
    return b;
}

TEST(ApiTask, OpenAndStartDuringASimCloseWaitForBothConfirmations)
{
    RunApi([] {
        // The open and the start are queued behind the close, before MM has had a chance to
        // confirm it.
        Post(API_SIM_CLOSE_IND, {}, 0);
        Post(API_SIM_OPEN_IND, OpenBody(7), 0);
        Post(API_START_REQ, StartBody(0), 0);
        Settle();
        // Only the close has gone out; the other two requests are held back.
        EXPECT_EQ(Ids(Take(kMm)), std::vector<u32>{STK_SIM_CLOSED_IND});
        // In this confirmation the machine bits are in the second octet, whereas STK_STOP_CNF has
        // them in the first.
        Post(STK_SIM_CLOSE_CNF, {0, API_STOP_MM_CS}, 0);
        Settle();
        EXPECT_TRUE(Received().empty());
        Post(STK_SIM_CLOSE_CNF, {0, API_STOP_MM_PS}, 0);
        Settle();
        EXPECT_EQ(Ids(Take(kCfw)), std::vector<u32>{API_SIM_CLOSE_CNF});
        EXPECT_EQ(Ids(Take(kRr)), std::vector<u32>{STK_SIM_CLOSED_IND});
        const std::vector<Got> mm = Take(kMm);
        // The held requests follow in a fixed order, the open before the start, although both were
        // waiting for the same confirmation.
        ASSERT_EQ(Ids(mm), (std::vector<u32>{STK_SIM_OPEN_IND, STK_START_REQ}));
        Bytes open = OpenBody(7);
        // MM's body is one octet longer than the framework's, and that octet is zero here.
        open.push_back(0);
        EXPECT_EQ(mm[0].body, open);
        EXPECT_EQ(mm[1].body, StartBody(0));

        // A confirmation with no close pending is not taken for the end of one.
        Post(STK_SIM_CLOSE_CNF, {0, API_STOP_MM_CS}, 0);
        // Together with the one before, this would complete a close if one were pending. A
        // repeated API_SIM_CLOSE_CNF would be the sign of stale state.
        Post(STK_SIM_CLOSE_CNF, {0, API_STOP_MM_PS}, 0);
        Settle();
        EXPECT_TRUE(Received().empty());
    });
}

TEST(ApiTask, ASimOpenReachesMmAfterTheCardsStartUpTime)
{
    RunApi([] {
        // Read before the post, so the measured time covers the whole way of the message.
        const u32 before = hal_TimGetUpTime();
        Post(API_SIM_OPEN_IND, OpenBody(1), 1);
        std::vector<Got> mm;
        while (mm.empty()) {
            // Short sleeps in a loop keep the reading near the arrival. Only the lower bound is
            // checked, so a late arrival does not fail the test.
            sxr_Sleep(16);
            mm = Take(kMm);
        }
        EXPECT_GE(hal_TimGetUpTime() - before, 2457u);
        EXPECT_EQ(mm[0].id, STK_SIM_OPEN_IND);
        EXPECT_EQ(mm[0].sim, 1u);
        EXPECT_EQ(mm[0].body.size(), static_cast<size_t>(STK_SIM_OPEN_IND_SIZE));
    });
}

// ---- IMEI, packet attach and detach, flow control ----

TEST(ApiTask, ImeiIsSentAsDigitsOfTheSimsIdentity)
{
    RunApi([] {
        Post(API_IMEI_REQ, {}, 0);
        Post(API_IMEI_REQ, {}, 1);
        Settle();
        const std::vector<Got> got = Take(kCfw);
        ASSERT_EQ(got.size(), 2u);
        // One digit to an octet. These fourteen are common to both SIMs; the fifteenth is 0 for
        // the first SIM and 1 for the second, and the last is 1 for both.
        const Bytes imei = {3, 5, 2, 0, 9, 9, 0, 1, 7, 6, 1, 4, 8, 1};
        Bytes sim0 = imei, sim1 = imei;
        sim0.insert(sim0.end(), {0, 1});
        sim1.insert(sim1.end(), {1, 1});
        EXPECT_EQ(got[0].id, API_IMEI_IND);
        EXPECT_EQ(got[0].body, sim0);
        EXPECT_EQ(got[1].body, sim1);
    });
}

TEST(ApiTask, AttachAndDetachTypesReachMm)
{
    RunApi([] {
        // SIM 1 is made a test SIM, the kind whose detach type can be passed on; SIM 0 stays
        // normal.
        mm_double::g_testSim[1] = true;
        // Attach type 0x0B is binary 1011, with low bits 3, and goes on whole, while 5 becomes 1.
        // Detach type 2 is kept for the test SIM and turned to 0 for the normal one; 4 becomes 0
        // even on the test SIM.
        struct Case {
            u32 id;
            u32 sim;
            u8 type;
            u32 sent;
            u8 sentType;
        } const cases[] = {
            {API_NW_PSATTACH_REQ, 0, 2, MMP_ATTACH_REQ, 2},
            {API_NW_PSATTACH_REQ, 0, 0x0B, MMP_ATTACH_REQ, 0x0B},   // low bits 3
            {API_NW_PSATTACH_REQ, 0, 5, MMP_ATTACH_REQ, 1},
            {API_NW_PSDETACH_REQ, 0, 2, MMP_DETACH_REQ, 0},        // a normal SIM always detaches normally
            {API_NW_PSDETACH_REQ, 1, 2, MMP_DETACH_REQ, 2},
            {API_NW_PSDETACH_REQ, 1, 4, MMP_DETACH_REQ, 0},
        };
        for (const Case& c : cases) {
            Post(c.id, {c.type}, c.sim);
            Settle();
            const std::vector<Got> got = Take(kMm);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].id, c.sent);
            EXPECT_EQ(got[0].sim, c.sim);
            EXPECT_EQ(got[0].body, Bytes{c.sentType}) << int(c.type);
        }
    });
}

TEST(ApiTask, UplinkCongestionAndMemoryAlertReachTheFramework)
{
    RunApi([] {
        Post(0x000C0008u, {1}, 0);
        // The repeated message is reported again, so three messages give three indications. This
        // differs from api_UlFlowCtrl, which reports only a change between zero and non-zero.
        Post(0x000C0008u, {1}, 0);
        Post(0x000C0008u, {0}, 0);
        Settle();
        std::vector<Got> got = Take(kCfw);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].id, API_SYS_CTR_IND);
        EXPECT_EQ(got[0].body, Bytes{1});
        EXPECT_EQ(got[1].body, Bytes{1});
        EXPECT_EQ(got[2].body, Bytes{2});

        // A memory alert holds the uplink for 5 s, then the timer releases it.
        api_TrsMemoryAlert(1);
        Settle();
        got = Take(kCfw);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].body, Bytes{1});
        // A second is 16384 ticks. After four seconds the 81920-tick timer is still running and
        // nothing may arrive; two more seconds take it past its end.
        sxr_Sleep(4 * 16384);
        EXPECT_TRUE(Take(kCfw).empty());
        sxr_Sleep(2 * 16384);
        got = Take(kCfw);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].body, Bytes{2});
    });
}

TEST(ApiTask, TheSpysChosenFieldsReachTheFrameworkWhileTheDebugModeIsOn)
{
    RunApi([] {
        static s16 data[16], last[16];
        std::fill(std::begin(data), std::end(data), s16{0});
        // Starts equal to data, so no field counts as changed until the scenario writes one.
        std::fill(std::begin(last), std::end(last), s16{0});
        // A layer's spy as user 4, whose chosen fields are 0, 1 and 15.
        sxs_Spy[1] = sxs_SpyDesc_t{.Name = "layer", .Str = "", .StrLen = 0, .Data = data, .LastData = last,
                                   .DispatchFields = 0, .DispatchFunction = nullptr, .DispatchDataOffset = 0,
                                   .Enable = 0, .Size = 16, .UsrId = 4};
        // Posted for SIM 1, whose index the indication must carry.
        Post(API_DBGINFO_CMD, {1}, 1);
        Settle();
        EXPECT_NE(sxs_IoCtx.TraceBitMap[0] & 0x4000, 0);
        // User 4's field 0 is sent as 4 * 256 + 0 = 0x0400, low octet first, and its field 15 as
        // 0x040F. Field 2 changes too but is not chosen, so the count is 2 and not 3.
        data[0] = 7;
        data[2] = 9;    // not chosen
        data[15] = -1;
        Settle();
        const std::vector<Got> got = Take(kCfw);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].id, API_DBGINFO_IND);
        EXPECT_EQ(got[0].sim, 1u);
        // The count, then {user * 256 + field, value} pairs.
        EXPECT_EQ(got[0].body, (Bytes{2, 0x00, 0x04, 7, 0, 0x0F, 0x04, 0xFF, 0xFF}));

        Post(API_DBGINFO_CMD, {0}, 1);
        Settle();
        // A change to a chosen field after the mode is off must stay unreported.
        data[0] = 8;
        Settle();
        EXPECT_TRUE(Take(kCfw).empty());
        // Clears the table entry so that it no longer points at this test's arrays.
        sxs_Spy[1] = sxs_SpyDesc_t{};
    });
}

// ---- Point-to-point SMS ----

DataBody ReadData(const Got& g) { return il_WindowOf(g.body); }

TEST(ApiTask, SmsRequestsGetHeadRoomForThePathBelow)
{
    RunApi([] {
        const Bytes tpdu = {0x01, 0x02, 0x0B, 0x91, 0x44, 0x77};
        const Bytes address = {0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50, 1, 2, 3, 4};
        auto send = [&](u8 path, u8 addressLen) {
            // The record is 14 octets, namely path, one more octet, the address length and eleven
            // address octets. The data length and the data follow it, so a request with this TPDU
            // takes 14 + 1 + 6 = 21 octets.
            Bytes b = {path, 1, addressLen};
            b.insert(b.end(), address.begin(), address.end());
            b.push_back(static_cast<u8>(tpdu.size()));
            b.insert(b.end(), tpdu.begin(), tpdu.end());
            return b;
        };
        Post(API_SMSPP_SEND_REQ, send(0, 7), 0);
        Post(API_SMSPP_SEND_REQ, send(1, 14), 1);   // an address longer than the field: cut
        // Path 1, two octets announced, then the two. The record before the length is the path
        // alone.
        Post(API_SMSPP_ACK_REQ, {1, 2, 0xAA, 0xBB}, 0);
        Post(API_SMSPP_ERROR_REQ, {0, 3, 0x6F, 0x01, 1, 0xCC}, 0);   // three cause octets asked for: two
        Settle();
        const std::vector<Got> got = Take(kSms);
        ASSERT_EQ(Ids(got), (std::vector<u32>{SMSPP_SEND_REQ, SMSPP_SEND_REQ, SMSPP_ACK_REQ, SMSPP_ERROR_REQ}));

        DataBody cs = ReadData(got[0]);
        EXPECT_EQ(cs.offset, API_SMS_CS_DATA_OFFSET);
        EXPECT_EQ(cs.data, tpdu);
        Bytes hdr = {0, 1, 7};
        hdr.insert(hdr.end(), address.begin(), address.end());
        // The block is cleared when it is prepared, so the header area after the 14 octets must
        // read as zero.
        hdr.resize(IL_HDR_SIZE, 0);
        EXPECT_EQ(cs.hdr, hdr);

        DataBody ps = ReadData(got[1]);
        EXPECT_EQ(ps.offset, API_SMS_PS_DATA_OFFSET);
        EXPECT_EQ(ps.data, tpdu);
        EXPECT_EQ(ps.hdr[0], 1);
        // Only the length octet is cut from 14 to the size of the field; the address octets are
        // copied as they came.
        EXPECT_EQ(ps.hdr[2], API_SMS_ADDRESS_LEN);
        EXPECT_EQ(got[1].sim, 1u);

        DataBody ack = ReadData(got[2]);
        EXPECT_EQ(ack.offset, API_SMS_PS_DATA_OFFSET);
        EXPECT_EQ(ack.hdr[0], 1);
        EXPECT_EQ(ack.data, (Bytes{0xAA, 0xBB}));

        DataBody err = ReadData(got[3]);
        EXPECT_EQ(err.offset, API_SMS_CS_DATA_OFFSET);
        // The announced cause length of 3 is cut to 2, and the data length after the record is
        // still found at its fixed place.
        EXPECT_EQ(Bytes(err.hdr.begin(), err.hdr.begin() + 4), (Bytes{0, 2, 0x6F, 0x01}));
        EXPECT_EQ(err.data, Bytes{0xCC});

        // Data lengths past the block are refused, nothing read beyond it.
        Bytes cut(15, 0);
        // Octet 14 is the data length, right after the record. The body would need 14 + 1 + 40 =
        // 55 octets and has 15.
        cut[14] = 40;   // 40 data octets announced, none there
        Post(API_SMSPP_SEND_REQ, cut, 0);
        // Needs 1 + 1 + 9 = 11 octets and has 3.
        Post(API_SMSPP_ACK_REQ, {0, 9, 1}, 0);
        // Ends inside the four-octet record, so not even the data length can be read.
        Post(API_SMSPP_ERROR_REQ, {0, 1}, 0);
        Settle();
        EXPECT_TRUE(Received().empty());
    });
}

// A data-carrying body from the SMS layer: header, window, data.
Bytes LayerBody(const Bytes& hdr, u8 offset, const Bytes& data, int dataLenOverride = -1)
{
    Bytes b(sizeof(IlBody_t) + offset + data.size(), 0);
    std::copy(hdr.begin(), hdr.end(), b.begin());
    // The window's end is counted from the start of the data area, so it includes the offset:
    // offset 5 with four octets gives 9. An override of 0 or more replaces this value to build a
    // bad window.
    const u16 dataLen = dataLenOverride >= 0 ? static_cast<u16>(dataLenOverride) : static_cast<u16>(offset + data.size());
    // Copied as bytes because the vector's storage is not a u16 object; the one-octet offset comes
    // right after these two.
    std::memcpy(&b[IL_HDR_SIZE], &dataLen, 2);
    b[IL_HDR_SIZE + 2] = offset;
    std::copy(data.begin(), data.end(), b.begin() + static_cast<long>(sizeof(IlBody_t) + offset));
    return b;
}

TEST(ApiTask, SmsIndicationsReachTheFrameworkFlat)
{
    RunApi([] {
        const Bytes tpdu = {0x04, 0x0B, 0x91, 0x44};
        Bytes address = {0x91, 0x44, 0x77, 0x58, 0x10, 0x06, 0x50, 1, 2, 3, 4};
        // Received messages have no path in front: the address length comes first, then the
        // address field.
        Bytes hdr = {7};
        hdr.insert(hdr.end(), address.begin(), address.end());
        Post(SMSPP_RECEIVE_IND, LayerBody(hdr, 5, tpdu), 1);
        Post(SMSPP_ACK_IND, LayerBody({}, 3, {0x55}), 0);
        // Error type 2, one cause octet announced, then two octets of the cause field. The 0x99
        // lies past the announced length and must not reach the framework.
        Post(SMSPP_ERROR_IND, LayerBody({2, 1, 0x6F, 0x99}, 0, {0x66, 0x67}), 0);
        Settle();
        const std::vector<Got> got = Take(kCfw);
        ASSERT_EQ(Ids(got), (std::vector<u32>{API_SMSPP_RECEIVE_IND, API_SMSPP_ACK_IND, API_SMSPP_ERROR_IND}));
        // The header passes unchanged here, since an address length of 7 fits its field. What
        // follows is the data length and the TPDU, without the five octets of head room.
        Bytes receive = hdr;
        receive.push_back(static_cast<u8>(tpdu.size()));
        receive.insert(receive.end(), tpdu.begin(), tpdu.end());
        EXPECT_EQ(got[0].body, receive);
        EXPECT_EQ(got[0].sim, 1u);
        EXPECT_EQ(got[1].body, (Bytes{1, 0x55}));
        // Only the cause octets there are: one.
        EXPECT_EQ(got[2].body, (Bytes{2, 1, 0x6F, 2, 0x66, 0x67}));

        // A window past the block, or ending before it starts, is refused.
        Post(SMSPP_RECEIVE_IND, LayerBody(hdr, 5, tpdu, 200), 0);
        // Offset 5 with an end of 2. Without the order check the subtraction would give a negative
        // length.
        Post(SMSPP_ACK_IND, LayerBody({}, 5, {1}, 2), 0);
        // Two octets end before the data area begins, so the body is refused before its window
        // fields are read.
        Post(SMSPP_ERROR_IND, {1, 2}, 0);
        Settle();
        EXPECT_TRUE(Received().empty());
    });
}

}  // namespace
