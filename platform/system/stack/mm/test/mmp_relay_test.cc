// GMM's data relay in the booted kernel: SM's and SMS's messages into the LLC queues the test
// announces as LLC would, kept while GMM cannot send and refused back to their sender when they
// cannot be kept or sent; downlink messages handed to SM and SMS; GMM's own messages held until
// LLC's SAPI-1 queue exists; the N-PDU exchange with SNDCP. The GPRS machine here is the
// harness's recording one, given the relay's transitions.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "il_window.h"
#include "itf_il.h"
#include "itf_llc.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_harness.h"
#include "mmp_proc.h"
#include "mmp_relay.h"
#include "rr_nas.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"

namespace {

using namespace mm_test;

constexpr u8 kRadioPrioSms = 3;
const Bytes kLai{0x00, 0xF1, 0x10, 0x00, 0x01};

// The real GPRS machine in place of the harness's recording one (the CS machine stays that).
void RealGmm()
{
    for (Fsm_t& m : mmp_Fsm) { m.StateList = mmp_FsmDec; }
}

// A SIM registered in a GPRS cell, free to send (RR's initial suspension lifted).
void Registered(u32 sim, u8 state = MMP_REG)
{
    mm_Ctxt_t& c = mmCtx[sim];
    std::memcpy(c.CellInd.Lai, kLai.data(), 5);
    c.CellInd.AvailableServ = RR_SERV_NORMAL | RR_SERV_GPRS;
    c.mmsimIf.RAUpStatus = MM_RAUP_UPDATED;
    c.mmpCtx.FlagsSusp = 0;
    c.mmpCtx.RadioPrioSMS = kRadioPrioSms;
    mmp_Fsm[sim].CurState = state;
}

struct Queues {
    u8 sapi1, sapi7;
};

// LLC's announcement of its SAPI-1 and SAPI-7 queues for `sim`.
Queues Announce(u32 sim)
{
    const Queues q{_sxr_NewQueue("test SAPI 1", nullptr), _sxr_NewQueue("test SAPI 7", nullptr)};
    Post(MM_MBX, LLC_QUEUECREATE_IND, sim, {1, q.sapi1});
    Post(MM_MBX, LLC_QUEUECREATE_IND, sim, {7, q.sapi7});
    Sleep(10);
    return q;
}

struct Queued {
    u32 id, sim;
    il_Window w;
};

il_Window WindowOf(void* msg)
{
    const u8* p = static_cast<const u8*>(msg);
    return il_WindowOf(Bytes(p + sizeof(MsgHead_t), p + sxr_GetMemSize(msg)));
}

// What MM put into an LLC queue, taken out (the blocks freed).
std::vector<Queued> TakeQueued(u8 queue)
{
    std::vector<Queued> out;
    while (void* msg = sxr_QueueRmvFirst(queue)) {
        out.push_back({il_Head(msg)->Id, il_Head(msg)->SimId, WindowOf(msg)});
        _sxr_HFree(&msg);
    }
    return out;
}

// MMP_DATA_REQ for `sapi` with `l3` at DataOffset `offset` (41 leaves LLC its head room).
void DataReq(u32 sim, u8 sapi, const Bytes& l3, u8 offset = 41) { Post(MM_MBX, MMP_DATA_REQ, sim, il_BodyBytes({sapi}, l3, offset)); }

// CP-DATA of SMS (PD 9) and an SM message (PD 10), numbered in their last octet.
Bytes Cp(u8 n) { return {0x09, 0x01, 0x01, n}; }
Bytes Sm(u8 n) { return {0x0A, 0x41, n}; }

// The SAPIs of the LLC_QUEUEDATA_REQ events of `sim` that reached LLC, taken out.
std::vector<u32> QueueDataSapis(u32 sim = 0)
{
    std::vector<u32> sapis;
    for (const Got& g : Take(MM_LLC_MBX)) {
        if (g.event && g.id == mm_TimerIdForSim(LLC_QUEUEDATA_REQ, sim)) { sapis.push_back(g.words[0]); }
    }
    return sapis;
}

// How many such events, taken out.
size_t QueueDataEvents(u32 sim = 0) { return QueueDataSapis(sim).size(); }

TEST(MmpRelay, SmsGoesToSapi7WithItsPriorityAndSmToSapi1WithPriority1)
{
    struct Case {
        const char* what;
        u8 sapi;
        Bytes l3;
        u8 prio, pfi;
    };
    const Case cases[] = {
        {"SMS: SAPI 7, the accept's radio priority, flow 2", 7, Cp(1), kRadioPrioSms, 2},
        {"SM: SAPI 1, radio priority 1, flow 1", 1, Sm(1), 1, 1},
    };
    RunMm([&] {
        RealGmm();
        Registered(0);
        const Queues q = Announce(0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            DataReq(0, c.sapi, c.l3);
            Sleep(10);
            // LLC is told which queue to serve: the SAPI the request named.
            EXPECT_EQ(QueueDataSapis(), (std::vector<u32>{c.sapi}));
            const auto got = TakeQueued(c.sapi == 7 ? q.sapi7 : q.sapi1);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].id, LLC_UNITDATA_REQ);
            EXPECT_EQ(got[0].sim, 0u);
            // Cause, radio priority, throughput, flow, reliability, action, reference.
            EXPECT_EQ(Bytes(got[0].w.hdr.begin(), got[0].w.hdr.begin() + 7), (Bytes{3, c.prio, 9, c.pfi, 3, 3, 0}));
            EXPECT_EQ(got[0].w.offset, 41);
            EXPECT_EQ(got[0].w.data, c.l3);
        }
        EXPECT_TRUE(Take(MM_SMS_MBX).empty());
        EXPECT_TRUE(Take(MM_SM_MBX).empty());
    });
}

// Once 21 requests waited, a 22nd used to release them all; every one now waits and all go,
// in order, once GMM can send.
TEST(MmpRelay, TheTwentySecondWaitingRequestKeepsTheOthers)
{
    RunMm([] {
        RealGmm();
        Registered(0);
        mmCtx[0].mmsimIf.RAUpStatus = MM_RAUP_NOT_UPDATED;   // an update is due: nothing goes
        const Queues q = Announce(0);
        for (u8 n = 1; n <= 25; ++n) { DataReq(0, n % 2 == 0 ? 1 : 7, n % 2 == 0 ? Sm(n) : Cp(n)); }
        Sleep(20);
        EXPECT_EQ(mmCtx[0].mmpCtx.FlagsSusp, 0);
        EXPECT_EQ(QueueDataEvents(), 0u);
        EXPECT_TRUE(Take(MM_SMS_MBX).empty()) << "nobody refused";
        EXPECT_TRUE(Take(MM_SM_MBX).empty());
        // Updated again: the next chance to send (here LLC announcing its queue anew) sends all.
        mmCtx[0].mmsimIf.RAUpStatus = MM_RAUP_UPDATED;
        Post(MM_MBX, LLC_QUEUECREATE_IND, 0, {7, q.sapi7});
        Sleep(20);
        EXPECT_EQ(QueueDataEvents(), 25u);
        std::vector<u8> order;
        for (const auto& g : TakeQueued(q.sapi7)) { order.push_back(g.w.data.back()); }
        for (const auto& g : TakeQueued(q.sapi1)) { order.push_back(g.w.data.back()); }
        std::vector<u8> expected;
        for (u8 n = 1; n <= 25; n += 2) { expected.push_back(n); }
        for (u8 n = 2; n <= 25; n += 2) { expected.push_back(n); }
        EXPECT_EQ(order, expected);
    });
}

// The pool of queue elements rationed: the newest request cannot be kept and its sender hears.
TEST(MmpRelay, ARequestThatCannotBeKeptGoesBackToItsSender)
{
    RunMm([] {
        RealGmm();
        Registered(0, MMP_PIP);
        (void)Announce(0);
        DataReq(0, 1, Sm(1));
        Sleep(10);
        const u8 filler = _sxr_NewQueue("test filler", nullptr);
        static u8 dummy;
        while (g_sxQueueEnvUsed <= SXR_QUEUE_OVERLOAD_ON) { ASSERT_TRUE(_sxr_QueueLast(&dummy, filler, TRUE)); }
        DataReq(0, 7, Cp(2));
        Sleep(10);
        while (sxr_QueueRmvFirst(filler) != nullptr) {}
        const Got err = WaitFor(MMP_DATA_ERR_IND, 0);
        EXPECT_EQ(err.mbx, MM_SMS_MBX);
        EXPECT_EQ(err.body, (Bytes{7, 9, MMP_DATA_ERR_FULL}));
        EXPECT_EQ(sxr_QueueGetLoad(mmCtx[0].mmpCtx.DataReqQ), 1u) << "the one kept before stays";
        EXPECT_TRUE(Take(MM_SM_MBX).empty());
    });
}

TEST(MmpRelay, MalformedRequestsAreRefusedToTheirSender)
{
    struct Case {
        const char* what;
        Bytes body;
        u8 mbx;
        Bytes err;
    };
    const Case cases[] = {
        {"DataOffset 40: no room for LLC's header", il_BodyBytes({7}, Cp(1), 40), MM_SMS_MBX, {7, 9, MMP_DATA_ERR_MALFORMED}},
        {"DataOffset 41 fits", il_BodyBytes({7}, Cp(1), 41), 0, {}},
        {"SAPI 3 is not GMM's", il_BodyBytes({3}, Sm(1), 41), MM_SM_MBX, {3, 10, MMP_DATA_ERR_MALFORMED}},
        {"no payload: the SAPI names the sender", il_BodyBytes({1}, {}, 41), MM_SM_MBX, {1, 0xFF, MMP_DATA_ERR_MALFORMED}},
        {"window past the block", [] {
             Bytes b = il_BodyBytes({7}, Cp(1), 41);
             b[16] = 0xFF;
             return b;
         }(), MM_SMS_MBX, {7, 0xFF, MMP_DATA_ERR_MALFORMED}},
    };
    RunMm([&] {
        RealGmm();
        Registered(0);
        const Queues q = Announce(0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Post(MM_MBX, MMP_DATA_REQ, 0, c.body);
            Sleep(10);
            const auto errs = task_bench::Take(task_bench::Message(MMP_DATA_ERR_IND));
            if (c.mbx == 0) {
                EXPECT_TRUE(errs.empty());
                EXPECT_EQ(TakeQueued(q.sapi7).size(), 1u);
            } else {
                ASSERT_EQ(errs.size(), 1u);
                EXPECT_EQ(errs[0].mbx, c.mbx);
                EXPECT_EQ(errs[0].body, c.err);
                EXPECT_TRUE(TakeQueued(q.sapi7).empty());
            }
        }
        EXPECT_EQ(sxr_QueueGetLoad(mmCtx[0].mmpCtx.DataReqQ), 0u);
        (void)QueueDataEvents();
    });
}

TEST(MmpRelay, NotRegisteredARequestIsRefusedAndAWithdrawnOneIsReleased)
{
    RunMm([] {
        RealGmm();
        Registered(0, MMP_NULL);
        (void)Announce(0);
        DataReq(0, 1, Sm(1));
        Sleep(10);
        EXPECT_EQ(WaitFor(MMP_DATA_ERR_IND, 0).body, (Bytes{1, 10, MMP_DATA_ERR_DETACHED}));
        // During a procedure requests wait; SM withdraws one of two, then one never kept.
        mmp_Fsm[0].CurState = MMP_PIP;
        DataReq(0, 1, Sm(2));
        DataReq(0, 1, Sm(3));
        Sleep(10);
        const u8 q = mmCtx[0].mmpCtx.DataReqQ;
        void* first = sxr_QueueGetFirst(0, q);
        ASSERT_NE(first, nullptr);
        Bytes withdraw(sizeof(mmp_DelSavaDataReq_t), 0);
        const mmp_DelSavaDataReq_t req{static_cast<Msg_t*>(first), 10};
        std::memcpy(withdraw.data(), &req, sizeof req);
        Post(MM_MBX, MMP_DEL_SAVE_DATA_REQ, 0, withdraw);
        Post(MM_MBX, MMP_DEL_SAVE_DATA_REQ, 0, withdraw);
        Sleep(10);
        ASSERT_EQ(sxr_QueueGetLoad(q), 1u);
        EXPECT_EQ(WindowOf(sxr_QueueGetFirst(0, q)).data, Sm(3));
        EXPECT_TRUE(Take(MM_SM_MBX).empty());
    });
}

TEST(MmpRelay, DownlinkMessagesGoToSmsAndSmInTheSameBlock)
{
    struct Case {
        const char* what;
        Bytes l3;
        u8 mbx;
    };
    const Case cases[] = {
        {"PD 9 to SMS", {0x09, 0x04}, MM_SMS_MBX},   // CP-ACK
        {"PD 10 to SM", {0x0A, 0x42, 0x00}, MM_SM_MBX},
        {"PD 3 to nobody", {0x03, 0x25}, 0},
    };
    RunMm([&] {
        RealGmm();
        Registered(1);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Post(MM_MBX, LLC_UNITDATA_IND, 1, Il(c.l3, 5));
            Sleep(10);
            const auto got = task_bench::Take(task_bench::Message(MMP_DATA_IND));
            if (c.mbx == 0) {
                EXPECT_TRUE(got.empty());
                continue;
            }
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].mbx, c.mbx);
            EXPECT_EQ(got[0].sim, 1u);
            EXPECT_EQ(PayloadOf(got[0]), c.l3);
        }
    });
}

// GMM answers a message it cannot read with GMM STATUS 97; before LLC announced its SAPI-1
// queue the answer waits for it instead of stopping the system.
TEST(MmpRelay, AGmmMessageBeforeLlcsQueueWaitsForIt)
{
    RunMm([] {
        RealGmm();
        Registered(0);
        Post(MM_MBX, LLC_UNITDATA_IND, 0, Il({0x08, 0x7F}, 5));   // an unknown GMM type
        Sleep(10);
        EXPECT_EQ(QueueDataEvents(), 0u);
        const Queues q = Announce(0);
        EXPECT_EQ(QueueDataSapis(), (std::vector<u32>{1}));
        const auto got = TakeQueued(q.sapi1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].id, LLC_UNITDATA_REQ);
        EXPECT_EQ(got[0].w.data, (Bytes{0x08, 0x20, 97}));
        EXPECT_EQ(got[0].w.hdr[5], 1) << "action: no transmission report";
        // Once the queue is known a message goes at once.
        Post(MM_MBX, LLC_UNITDATA_IND, 0, Il({0x08, 0x7F}, 5));
        Sleep(10);
        EXPECT_EQ(QueueDataEvents(), 1u);
        EXPECT_EQ(TakeQueued(q.sapi1).size(), 1u);
    });
}

std::function<void()> g_inMm;   // a step the MM task runs, on MMP_RESTART_PROC
u8 RunInMm()
{
    if (std::strncmp(g_fsmName, "mmp", 3) == 0 && pMMCtx->IEvtDsc->Id == MMP_RESTART_PROC && g_inMm) { g_inMm(); }
    return 0;
}

// What the network received: N-PDU 17 of NSAPI 5 and 200 of NSAPI 6.
const c_RxNpduNumList kReceived = [] {
    c_RxNpduNumList r{};
    r.Nsapi.items = r.NpduValue.items = 2;
    r.Nsapi.data[0] = 5;
    r.NpduValue.data[0] = 17;
    r.Nsapi.data[1] = 6;
    r.NpduValue.data[1] = 200;
    return r;
}();

// MM's wait for SNDCP's N-PDU numbers: the answer, a wrong message or none end it; none stops.
TEST(MmpRelay, TheSequenceExchangeEndsOnAnAnswerAWrongMessageOrItsBound)
{
    struct Case {
        const char* what;
        std::optional<u32> answer;
        bool ok;
    };
    const Case cases[] = {
        {"SNDCP answers", MMP_SEQUENCE_RSP, true},
        {"another message in the mailbox", MMP_SEQUENCE_IND, false},
        {"no answer: the bound", std::nullopt, false},
    };
    static std::optional<bool> result;
    static c_RxNpduNumList returned;
    RunMm([&] {
        g_onRun = RunInMm;
        g_inMm = [] {
            returned = {};
            returned.Nsapi.items = 0x55;   // poison: untouched on failure
            result = mmp_ExchangeNpduNumbers(kReceived, returned);
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            result.reset();
            Post(MM_MBX, MMP_RESTART_PROC, 0, {});
            const Got ind = WaitFor(MMP_SEQUENCE_IND, 0, 1000);
            ASSERT_EQ(ind.mbx, MM_SND_MBX);
            EXPECT_EQ(Bytes(ind.body.begin() + 1, ind.body.begin() + 6), (Bytes{2, 5, 17, 6, 200}));
            if (c.answer) {
                Bytes body(sizeof(mmp_SequenceRsp_t), 0);
                body[0] = 1;
                body[1] = 5;
                body[2] = 42;
                Post(ind.At(0), *c.answer, 0, body);
            } else {
                Sleep(4900);
                EXPECT_FALSE(result.has_value()) << "still waiting just before the bound";
            }
            ASSERT_TRUE(task_bench::WaitUntil([] { return result.has_value(); }, 1000, 10));
            EXPECT_EQ(*result, c.ok);
            if (c.ok) {
                EXPECT_EQ(returned.Nsapi.items, 1);
                EXPECT_EQ(returned.NpduValue.data[0], 42);
            } else {
                EXPECT_EQ(returned.Nsapi.items, 0x55) << "untouched";
            }
        }
        g_inMm = nullptr;
    });
}

// The exchange's mailbox is made at the first exchange of a start; the next start (a restart,
// whose kernel knows no mailbox of the last) makes its own, and the exchange works again.
TEST(MmpRelay, EachStartOfTheModuleExchangesTheSequenceInAMailboxOfItsOwn)
{
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the first start" : "the start after it");
        static std::optional<bool> result;
        result.reset();
        RunMm([] {
            g_onRun = RunInMm;
            g_inMm = [] {
                c_RxNpduNumList returned{};
                result = mmp_ExchangeNpduNumbers(kReceived, returned);
            };
            Post(MM_MBX, MMP_RESTART_PROC, 0, {});
            const Got ind = WaitFor(MMP_SEQUENCE_IND, 0, 1000);
            ASSERT_EQ(ind.mbx, MM_SND_MBX);
            Bytes body(sizeof(mmp_SequenceRsp_t), 0);
            Post(ind.At(0), MMP_SEQUENCE_RSP, 0, body);
            ASSERT_TRUE(task_bench::WaitUntil([] { return result.has_value(); }, 1000, 10));
            g_inMm = nullptr;
        });
        EXPECT_EQ(result, std::optional<bool>(true));
    }
}

}  // namespace
