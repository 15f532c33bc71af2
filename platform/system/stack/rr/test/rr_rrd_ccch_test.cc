// The answers to the channel requests on the CCCH and the dedicated channel they lead to: which
// IMMEDIATE ASSIGNMENT, EXTENDED and REJECT are ours, what layer 1 and LAPDm are then asked for,
// contention resolution, the release, and the two SIMs' claims on the one radio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "itf_l1.h"
#include "itf_lap.h"
#include "rr_mm_sim.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "sxr_mem.h"

namespace {

using namespace rr_test;

// Bits 7 and 8 of the second octet are clear. That is where N(SD) goes, so a first message
// numbered 0 reaches LAPDm with the same octets and can be compared directly.
const Bytes kLocUpd{0x05, 0x08, 0x70, 0x62, 0xF2, 0x10, 0x00, 0x01};

// Frame numbers of the requests each scenario sends: the RA of request i is 0x01 + i.
constexpr u32 kFn[] = {1000, 1217, 1500, 2800, 42000};
// A request reference holds T1 modulo 32, T3 and T2, so a frame number is known just modulo 32 *
// 51 * 26 = 42432. Frame 42500 would therefore be reported as 68.
u16 Rfn(u32 fn) { return static_cast<u16>(fn % 42432); }

// MM asks for a location update and layer 1 reports `sent` requests.
void Access(u32 sim, u8 sent = 5)
{
    // The body is handed over with the request because RR has to keep it until the SAPI 0 link is
    // requested.
    ConnectReq(sim, RRD_EST_LOCUP, kLocUpd);
    Sleep(1);
    // sent may be at most 5, the length of kFn. Five reports also use up the requests the default
    // cell allows, so an access with fewer is still sending, and one with five is waiting for its
    // answer.
    for (u8 i = 0; i < sent; ++i) { RachInd(sim, static_cast<u16>(0x01 + i), Rfn(kFn[i])); }
    Sleep(1);
}

// Copies the octets into a real structure, which avoids reading it through an unaligned pointer
// into the message. The 0xA5 fill keeps a message that is too short from passing the checks for 0,
// as those on HoType and ChanMode.
l1_ConnectReq_t ConnectReqOf(const Got& g)
{
    l1_ConnectReq_t req;
    std::memset(&req, 0xA5, sizeof req);
    std::memcpy(&req, g.body.data(), std::min(g.body.size(), sizeof req));
    return req;
}

// The channel an L1_CONNECT_REQ asks for.
struct Channel {
    // Kept in the order type, subchannel, timeslot, training sequence, timing advance, which the
    // aggregate initialisers in the tests rely on. The members are all u8, so two swapped values
    // would still compile.
    u8 type, offset, tn, tsc, ta;
    bool operator==(const Channel&) const = default;
};
Channel ChannelOf(const l1_ConnectReq_t& r) { return {r.ChanType, r.TdmaOffset, r.TN, r.Tsc, r.TA}; }

// The layer-3 octets of an IlBody_t message.
Bytes L3Of(const Got& g)
{
    // The end position is 16 bits, low octet first, and both it and the offset count from octet
    // 20, where the data area starts. With offset 3 and end 11 the result is octets 23 to 30. A
    // message whose positions do not fit yields an empty list, which then fails the comparison
    // instead of reading past the body.
    const u16 end = static_cast<u16>(g.At(16) | g.At(17) << 8);
    const u8 offset = g.At(18);
    if (end < offset || g.body.size() < 20u + end) { return {}; }
    return Bytes(g.body.begin() + 20 + offset, g.body.begin() + 20 + end);
}

// An assignment answering request i of Access, and layer 1 on the channel.
void L1Connect(u32 sim, u8 i = 2)
{
    // i has to name a request that is still kept. After a full Access that means 1 to 4, as
    // request 0 has been pushed out; the default 2 answers RA 0x03 in frame 1500. The machine is
    // left in RRD_WCNI, waiting for LAPDm.
    Ccch(sim, ImmAss(static_cast<u8>(0x01 + i), kFn[i]));
    Sleep(1);
    Post(RR_TASK_MBX, L1_CONNECT_CNF, sim, {0, 0, 0, 0, 0, 0, 0, 0});
    Sleep(1);
}

// The same, up to the SAPI 0 link established.
void Connect(u32 sim, u8 i = 2)
{
    // Adds LAPDm's confirmation for SAPI 0, the step that takes the machine from RRD_WCNI to
    // RRD_COND.
    L1Connect(sim, i);
    Post(RR_TASK_MBX, LAP_ESTABLISH_CNF, sim, {LAP_SAPI0_IDX});
    Sleep(1);
}

// Access sends five requests, RA 0x01 to 0x05, of which the newest four are kept. An assignment is
// ours if RA and frame number belong to the same kept request: RA 0x03 goes with frame 1500, so
// 0x03 with 1501 or with 2800 is refused and the access goes on in RRD_ACCI.
TEST(RrConnectionCcch, TakesOnlyAnAssignmentWhoseRaAndFrameNumberMatchAKeptRequest)
{
    struct Case {
        const char* what;
        u8 ra;
        u32 fn;
        bool ours;
    } cases[] = {
        {"RA of a request, frame number of none", 0x03, kFn[2] + 1, false},
        {"RA of a request, frame number of another", 0x03, kFn[3], false},
        {"RA of none", 0x07, kFn[2], false},
        {"the first request, no longer among the four kept", 0x01, kFn[0], false},
        {"the second request", 0x02, kFn[1], true},
        {"the newest request, frame number past 42432", 0x05, kFn[4], true},
    };
    // The lambda captures nothing, so it cannot use the local array itself. The static pointer and
    // count make the table reachable from inside it.
    static const Case* all = cases;
    static size_t count = std::size(cases);
    RunRr([] {
        UseConnectionMachine();
        for (size_t i = 0; i < count; ++i) {
            const Case& c = all[i];
            SCOPED_TRACE(c.what);
            Serve(0);
            Access(0);
            // Drops what the access itself produced, so that the messages found below were caused
            // by the assignment.
            task_bench::Received().clear();
            Ccch(0, ImmAss(c.ra, c.fn, 9));
            Sleep(1);
            const std::vector<Got> con = TakeId(RR_L1_MBX, L1_CONNECT_REQ);
            if (!c.ours) {
                EXPECT_TRUE(con.empty());
                EXPECT_EQ(State(), RRD_ACCI);
            } else {
                ASSERT_EQ(con.size(), 1u);
                const l1_ConnectReq_t req = ConnectReqOf(con[0]);
                // Timing advance 9 is the value handed to ImmAss above; the other four describe
                // its SDCCH/8 subchannel 0 on timeslot 1 with training sequence 7.
                EXPECT_TRUE(ChannelOf(req) == (Channel{RRG_CHAN_SDCCH8, 0, 1, 7, 9}));
                EXPECT_EQ(req.Arfcn, kServingArfcn);
                EXPECT_EQ(req.Bsic, 0x21);
                EXPECT_EQ(req.HoType, 0);
                EXPECT_EQ(req.ChanMode, 0);
                EXPECT_EQ(req.PowerLevel, 5);
                // Without a starting time ST is 0xFFFF, which cannot be mistaken for a frame
                // number, since those end at 42431 after the reduction.
                EXPECT_EQ(req.ST, 0xFFFF);
                // The broadcast code 3 stands for 16: RADIO_LINK_TIMEOUT is coded in steps of 4,
                // beginning with 4 for code 0.
                EXPECT_EQ(req.CellOptions.Rlt, (3 + 1) * 4);
                EXPECT_EQ(req.CellOptions.Dtx, 2);   // DTX field 2 on an SDCCH: shall not use
                EXPECT_EQ(TakeId(RR_L1_MBX, L1_STOP_CH_REQ).back().At(0), 0);
                EXPECT_EQ(State(), RRD_WCNI);
                // A second assignment for the same access is not taken.
                Ccch(0, ImmAss(c.ra, c.fn, 9));
                Sleep(1);
                EXPECT_TRUE(TakeId(RR_L1_MBX, L1_CONNECT_REQ).empty());
            }
            Abort(0);
            EXPECT_EQ(State(), RRD_VOID);
            NextCase();
        }
    });
}

// An assignment of a hopping SDCCH/8 (MAIO 5, HSN 9) on the cell allocation {10, 20, 30, 40}
// with mobile allocation 0x0B, a starting time in frame `stFn`, and in the rest octets the
// frequencies before the starting time (MAIO 3, mobile allocation `beforeMa`).
Bytes HoppingImmAss(u8 ra, u32 fn, u32 stFn, u8 beforeMa)
{
    // Pseudo length 15: the message without its rest octets.
    Bytes b{0x3D, 0x06, 0x3F, 0x00, 0x41, 0xF1, 0x49};
    // The request reference takes three octets, RA and then the reduced frame number, and has to
    // match a kept request just as in a plain assignment.
    const Bytes ref = ReqRef(ra, fn);
    b.insert(b.end(), ref.begin(), ref.end());
    b.insert(b.end(), {5, 0x01, 0x0B});                  // TA, mobile allocation
    // A starting time is packed like the frame number of a request reference, so ReqRef builds it
    // with the element identifier 0x7C in the place of RA. Its three octets complete the pseudo
    // length of 15: 6 of header and channel, 3 of reference, 3 of timing advance and mobile
    // allocation, 3 here.
    const Bytes st = ReqRef(0x7C, stFn);                  // starting time: IEI, T1' T3 T2
    b.insert(b.end(), st.begin(), st.end());
    // H L, length 2, 00, MAIO 3, the mobile allocation's octet.
    b.insert(b.end(), {0x82, 0x03, beforeMa});
    return b;
}

// Both cases carry the same valid set for after the starting time and differ in the set for before
// it. If that set cannot be used the whole assignment fails: no channel is requested and MM gets a
// release, although the later set would have worked.
TEST(RrConnectionCcch, FrequenciesBeforeTheStartingTimeServeUntilItAndUnusableOnesEndTheAccess)
{
    struct Case {
        const char* what;
        u8 beforeMa;
        std::vector<u16> before;   // empty: the access ends, nothing reaches layer 1
    } cases[] = {
        {"before the starting time on 20 and 30", 0x06, {20, 30}},
        {"a mobile allocation past the cell allocation", 0x10, {}},
    };
    RunRr([&] {
        UseConnectionMachine();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Serve(0);
            rr_Data_t& ctx = rr_Data[0];
            ctx.BandList = RR_BAND_LIST_DEFAULT;
            ctx.Ca.ArfcnL = static_cast<u16*>(_sxr_HMalloc(4 * sizeof(u16), SXR_POOL_IDX));
            ASSERT_NE(ctx.Ca.ArfcnL, nullptr);
            // The list is deliberately out of order. Mobile allocation bits count through the cell
            // allocation in ascending order, lowest bit first: 0x0B has bits 0, 1 and 3 and
            // selects 10, 20 and 40, and 0x06 selects 20 and 30. 0x10 asks for a fifth carrier,
            // which a list of four does not have.
            const u16 ca[4] = {40, 10, 30, 20};
            std::copy(std::begin(ca), std::end(ca), ctx.Ca.ArfcnL);
            ctx.Ca.Nb = 4;
            Access(0);
            task_bench::Received().clear();
            // 1500 + 60 = 1560 lies after the request it answers, so the channel starts on the
            // first set and changes to the second.
            const u32 stFn = kFn[2] + 60;
            Ccch(0, HoppingImmAss(0x03, kFn[2], stFn, c.beforeMa));
            Sleep(1);
            const std::vector<Got> con = TakeId(RR_L1_MBX, L1_CONNECT_REQ);
            if (c.before.empty()) {
                EXPECT_TRUE(con.empty());
                EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{4});
                EXPECT_EQ(State(), RRD_VOID);
            } else {
                ASSERT_EQ(con.size(), 1u);
                const l1_ConnectReq_t req = ConnectReqOf(con[0]);
                EXPECT_EQ(req.ST, Rfn(stFn));
                // Both sets stay in RR's connection record, which layer 1 reads.
                const l1_FreqParam_t& before = *req.FreqParam[0];
                // Index 0 is the set used before the starting time and index 1 the one from then
                // on. Both must be read before the abort below, because they live in the
                // connection record, which goes away with the connection.
                const l1_FreqParam_t& after = *req.FreqParam[1];
                EXPECT_EQ(std::vector<u16>(before.MA, before.MA + before.NbArfcn), c.before);
                EXPECT_EQ(before.Maio, 3);
                EXPECT_EQ(before.Hsn, 9);
                EXPECT_EQ(std::vector<u16>(after.MA, after.MA + after.NbArfcn), (std::vector<u16>{10, 20, 40}));
                EXPECT_EQ(after.Maio, 5);
                EXPECT_EQ(after.Hsn, 9);
                Abort(0);
            }
            // The test allocated this list for the cell allocation, so it frees it, and the count
            // goes to 0 with it so that no later case walks a list that is gone.
            rr_Free(ctx.Ca.ArfcnL);
            ctx.Ca.Nb = 0;
            NextCase();
        }
    });
}

// Both parts carry the same frame number, 2800, so RA alone decides: 0x09 was not sent, 0x04 was.
// Taking the first part by mistake would show as a TCH/F on timeslot 2 with timing advance 3.
TEST(RrConnectionCcch, ExtendedAssignmentTakesThePartThatAnswersUs)
{
    RunRr([] {
        UseConnectionMachine();
        Serve(0);
        Access(0);
        task_bench::Received().clear();
        // The first assignment for another mobile (TCH/F on TN 2), the second ours (TCH/H subchannel 1 on TN 3).
        Bytes iax{0x49, 0x06, 0x39, 0x00, 0x0A, 0xE0, 0x21};
        // The parts follow each other as reference, timing advance and channel description, and
        // the closing 0x00 is an empty mobile allocation. Together with the six octets after the
        // length they make 18, the pseudo length coded in 0x49.
        for (const Bytes& part : {ReqRef(0x09, kFn[3]), Bytes{3}, Bytes{0x1B, 0xA0, 0x22}, ReqRef(0x04, kFn[3]), Bytes{4},
                                  Bytes{0x00}}) {
            iax.insert(iax.end(), part.begin(), part.end());
        }
        Ccch(0, iax);
        Sleep(1);
        const std::vector<Got> con = TakeId(RR_L1_MBX, L1_CONNECT_REQ);
        ASSERT_EQ(con.size(), 1u);
        const l1_ConnectReq_t req = ConnectReqOf(con[0]);
        EXPECT_TRUE(ChannelOf(req) == (Channel{RRG_CHAN_TCHH, 1, 3, 5, 4}));
        Abort(0);
        DropServingCells();
    });
}

TEST(RrConnectionCcch, RejectWaitsForT3126AndHonoursTheWaitIndicationOnTestSimsOnly)
{
    // A reject stops the sending at once but does not end the access, since an answer to another
    // request may still come; MM is told when T3126 has run out. Each kind of SIM gets its own
    // run.
    for (const bool testSim : {false, true}) {
        SCOPED_TRACE(testSim ? "test SIM" : "ordinary SIM");
        static bool s_test;
        // Assigned apart from the declaration, because an initialiser on a static would take
        // effect in the first turn alone.
        s_test = testSim;
        RunRr([] {
            rr_test::ResetMmSims();
            rr_test::SetMmSim(0, s_test);
            UseConnectionMachine();
            Serve(0);
            static u8 reselCause;
            reselCause = 0;
            // The request to the cell machine is an internal event, so this hook reads its first
            // octet while the event is being handled. The 0 set before it stays if no such event
            // comes.
            g_onRun = [] {
                if (pRRCtx->IEvtDsc->Id == RR_RESEL_REQ) { reselCause = rr_MsgBody(pRRCtx->RecMsg)[0]; }
            };
            // Two requests leave the machine still sending, which is why the reject has to produce
            // an L1_RACHOFF_REQ of its own.
            Access(0, 2);
            task_bench::Received().clear();
            Ccch(0, ImmAssRej(0x02, kFn[1], 10));
            Sleep(1);
            EXPECT_EQ(TakeId(RR_L1_MBX, L1_RACHOFF_REQ).size(), 1u);
            EXPECT_EQ(State(), RRD_ACCI);
            if (s_test) {
                // The wait indication of 10 s is 163840 ticks. The margin of 100 covers the time
                // that passed since the reject, about 16 ticks for a 1 ms sleep.
                EXPECT_GT(TimerLeft(RR_T3122_TIM), 10u * 16384 - 100);
                EXPECT_TRUE(rr_Data[0].MainCell->RejCsTimerOn);
            } else {
                EXPECT_EQ(TimerLeft(RR_T3122_TIM), 0xFFFFFFFFu);
            }
            // Later answers: a second reject changes nothing.
            Ccch(0, ImmAssRej(0x01, kFn[0], 20));
            // Long enough for T3126 to run out. The reject sent just before must not add a second
            // release, so exactly one is expected.
            Sleep(2100);
            EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_REJECTED});
            EXPECT_EQ(State(), RRD_VOID);
            EXPECT_EQ(reselCause, s_test ? 0 : 4);
            if (s_test) {
                // While T3122 runs only an emergency call may try the cell.
                ConnectReq(0, RRD_EST_LOCUP);
                Sleep(1);
                EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_BARRED});
                ConnectReq(0, RRD_EST_EMERGENCY);
                Sleep(1);
                EXPECT_EQ(State(), RRD_ACCI);
                Abort(0);
                ReleaseCauses(0);
                // T3122 has been running since the reject, so another 10 s are sure to see it
                // expire. That clears the mark on the cell and tells MM that the congestion is
                // over.
                Sleep(10 * 1000);
                EXPECT_FALSE(rr_Data[0].MainCell->RejCsTimerOn);
                EXPECT_EQ(TakeId(RR_MM_MBX, RR_ENDCONGEST_IND).size(), 1u);
            }
            // The hook is global and would stay installed for whatever test runs next.
            g_onRun = nullptr;
            DropServingCells();
        });
    }
}

// The reject names request 2, RA 0x03, and the assignment that follows names request 1, RA 0x02.
// It is taken, so a reject must not throw away the other kept requests, and taking the assignment
// has to stop T3126, or the timer would later end a connection that is being set up.
TEST(RrConnectionCcch, AssignmentForAnEarlierRequestStillComesAfterAReject)
{
    RunRr([] {
        UseConnectionMachine();
        Serve(0);
        Access(0, 3);
        Ccch(0, ImmAssRej(0x03, kFn[2], 0));
        Sleep(1);
        task_bench::Received().clear();
        Ccch(0, ImmAss(0x02, kFn[1]));
        Sleep(1);
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_CONNECT_REQ).size(), 1u);
        EXPECT_EQ(TimerLeft(RR_T3126_TIM), 0xFFFFFFFFu);
        EXPECT_EQ(State(), RRD_WCNI);
        Abort(0);
        DropServingCells();
    });
}

// Follows one connection from assignment to release and checks at each step who is told and who is
// not yet told.
TEST(RrConnectionCcch, SetsUpTheChannelAndTheSapi0LinkThenReleasesIt)
{
    RunRr([] {
        UseConnectionMachine();
        Serve(0);
        Access(0);
        task_bench::Received().clear();
        Ccch(0, ImmAss(0x03, kFn[2]));
        Sleep(1);
        Post(RR_TASK_MBX, L1_CONNECT_CNF, 0, {0, 0, 0, 0, 0, 0, 0, 0});
        Sleep(1);
        const std::vector<Got> est = TakeId(RR_LAP_MBX, LAP_ESTABLISH_REQ);
        ASSERT_EQ(est.size(), 1u);
        EXPECT_EQ(est[0].At(0), LAP_SAPI0_IDX);
        EXPECT_EQ(est[0].At(1), LAP_CHAN_SDCCH);
        // The initial message travels inside the request for the link, so that the network can
        // echo it and settle which mobile it is talking to.
        EXPECT_EQ(L3Of(est[0]), kLocUpd);   // N(SD) 0 on the first MM message
        // The send variable moves on once the message has been numbered 0, so the next MM message
        // would carry 1.
        EXPECT_EQ(rr_Data[0].Rrd.GsmCtx.V_SD, 1);
        // MM must wait: layer 1 is on the channel, but the link is not confirmed yet.
        EXPECT_TRUE(TakeId(RR_MM_MBX, RR_CONNECT_CNF).empty());
        EXPECT_EQ(State(), RRD_WCNI);
        Post(RR_TASK_MBX, LAP_ESTABLISH_CNF, 0, {LAP_SAPI0_IDX});
        Sleep(1);
        EXPECT_EQ(TakeId(RR_MM_MBX, RR_CONNECT_CNF).size(), 1u);
        const std::vector<Got> ccMode = TakeId(kCcMbx, RR_CHANMODE_IND);
        ASSERT_EQ(ccMode.size(), 1u);
        EXPECT_EQ(ccMode[0].At(0), 0);   // signalling only
        const std::vector<Got> apiMode = TakeId(RR_API_MBX, RR_CHANMODE_IND);
        ASSERT_EQ(apiMode.size(), 1u);
        EXPECT_EQ(apiMode[0].At(0), 1);
        EXPECT_EQ(State(), RRD_COND);
        // With the link up, neither the list of requests nor the saved message is needed any more.
        // Both have to survive until this point, because a lost contention starts another access
        // with the same message.
        EXPECT_EQ(rr_Data[0].Rrd.Access, nullptr);
        EXPECT_EQ(rr_Data[0].Rrd.L3InitMsg, nullptr);
        const std::vector<std::string> idle = IdleEvents();
        EXPECT_NE(std::find(idle.begin(), idle.end(), "rri_C 0 RR_L1CON_IND"), idle.end());

        // MM's abort releases the link normally; the connection ends once LAPDm has let it go.
        Abort(0);
        const std::vector<Got> rel = TakeId(RR_LAP_MBX, LAP_NORMAL_RELEASE_REQ);
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(rel[0].At(0), LAP_SAPI0_IDX);
        EXPECT_EQ(State(), RRD_WRLS);
        // This indication is what lets RR give up the radio channel. Until it arrives the machine
        // stays in RRD_WRLS and MM has not been answered.
        Post(RR_TASK_MBX, LAP_RELEASE_IND, 0, {LAP_SAPI0_IDX, 0});
        Sleep(1);
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_RELEASE_REQ).size(), 1u);
        EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_NORMAL});
        // 255 tells CC that there is no channel, as distinct from 0, which means signalling only.
        EXPECT_EQ(TakeId(kCcMbx, RR_CHANMODE_IND).at(0).At(0), 255);
        EXPECT_EQ(State(), RRD_VOID);
        EXPECT_EQ(rr_Data[0].Rrd.L1ConI, nullptr);
        const std::vector<std::string> after = IdleEvents();
        EXPECT_NE(std::find(after.begin(), after.end(), "rri_C 0 RR_L1NOTCON_IND"), after.end());
        DropServingCells();
    });
}

// A lost contention means that another mobile was meant, so the access is repeated once without
// telling MM. The second loss ends it with RRD_REL_BAD_ASSIGNMENT and no third attempt.
TEST(RrConnectionCcch, ContentionFailureIsWorthOneMoreAccess)
{
    RunRr([] {
        UseConnectionMachine();
        Serve(0);
        Access(0);
        L1Connect(0);
        task_bench::Received().clear();
        Post(RR_TASK_MBX, LAP_ESTABLISH_FAILURE_IND, 0, {LAP_SAPI0_IDX, LAP_EST_CAUSE_CONTENTION});
        Sleep(1);
        // The dedicated channel is given back in the same step in which the new requests start.
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_RELEASE_REQ).size(), 1u);
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_RACHON_REQ).size(), 1u);
        EXPECT_TRUE(ReleaseCauses(0).empty());
        EXPECT_EQ(State(), RRD_ACCI);
        // The old requests are forgotten: only the new ones are answered.
        Ccch(0, ImmAss(0x03, kFn[2]));
        Sleep(1);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_CONNECT_REQ).empty());
        // RA 0x11 does not occur among the old requests, so the assignment for it can be matched
        // by the new list alone.
        RachInd(0, 0x11, 500);
        Sleep(1);
        Ccch(0, ImmAss(0x11, 500));
        Sleep(1);
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_CONNECT_REQ).size(), 1u);
        Post(RR_TASK_MBX, L1_CONNECT_CNF, 0, {0, 0, 0, 0, 0, 0, 0, 0});
        Sleep(1);
        const std::vector<Got> est = TakeId(RR_LAP_MBX, LAP_ESTABLISH_REQ);
        ASSERT_EQ(est.size(), 1u);
        EXPECT_EQ(L3Of(est[0]), kLocUpd);   // the same initial message again
        Post(RR_TASK_MBX, LAP_ESTABLISH_FAILURE_IND, 0, {LAP_SAPI0_IDX, LAP_EST_CAUSE_CONTENTION});
        Sleep(1);
        EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_BAD_ASSIGNMENT});
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_RACHON_REQ).empty());
        EXPECT_EQ(State(), RRD_VOID);
        DropServingCells();
    });
}

// In contrast to a lost contention, none of these failures earns another access: the channel is
// released, MM hears RRD_REL_BAD_ASSIGNMENT and the machine is back in RRD_VOID.
TEST(RrConnectionCcch, FailuresWhileWaitingForTheChannelEndTheConnection)
{
    struct Case {
        const char* what;
        u32 id;
        Bytes body;
    } cases[] = {
        {"SABM unanswered", LAP_ESTABLISH_FAILURE_IND, {LAP_SAPI0_IDX, LAP_EST_CAUSE_T200}},
        {"DM to the SABM", LAP_ESTABLISH_FAILURE_IND, {LAP_SAPI0_IDX, LAP_EST_CAUSE_DM}},
        {"radio link lost", L1_ERROR_IND, {0x20, 0x00, 1}},
    };
    static const Case* all = cases;
    static size_t count = std::size(cases);
    RunRr([] {
        UseConnectionMachine();
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(all[i].what);
            Serve(0);
            Access(0);
            L1Connect(0);
            task_bench::Received().clear();
            Post(RR_TASK_MBX, all[i].id, 0, all[i].body);
            Sleep(1);
            EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_BAD_ASSIGNMENT});
            EXPECT_EQ(TakeId(RR_L1_MBX, L1_RELEASE_REQ).size(), 1u);
            EXPECT_EQ(State(), RRD_VOID);
            NextCase();
        }
    });
}

// Who gets the radio depends on how far SIM 0 has come. While it is connected or still sending,
// SIM 1 is refused; once it merely waits for an answer, SIM 1 takes over and SIM 0's access ends.
TEST(RrConnectionCcch, TheOtherSimWaitsWhileOneHoldsTheRadio)
{
    RunRr([] {
        UseConnectionMachine();
        Serve(0);
        Serve(1);
        // SIM 0 connected: SIM 1's request is refused, SIM 0 untouched.
        Access(0);
        Connect(0);
        ASSERT_EQ(State(0), RRD_COND);
        task_bench::Received().clear();
        ConnectReq(1, RRD_EST_LOCUP);
        Sleep(1);
        EXPECT_EQ(ReleaseCauses(1), std::vector<u8>{RR_REL_CAUSE_OTHER_SIM_BUSY});
        EXPECT_TRUE(ReleaseCauses(0).empty());
        EXPECT_EQ(State(0), RRD_COND);
        EXPECT_EQ(State(1), RRD_VOID);
        Abort(0);
        // SIM 0's abort is complete only when LAPDm reports the release, so without this message
        // the next Access would meet a connection that is still closing.
        Post(RR_TASK_MBX, LAP_RELEASE_IND, 0, {LAP_SAPI0_IDX, 0});
        Sleep(1);
        // SIM 0 sending its requests: SIM 1 is refused.
        Access(0, 2);
        task_bench::Received().clear();
        ConnectReq(1, RRD_EST_LOCUP);
        Sleep(1);
        EXPECT_EQ(ReleaseCauses(1), std::vector<u8>{RR_REL_CAUSE_OTHER_SIM_BUSY});
        EXPECT_EQ(State(0), RRD_ACCI);
        // SIM 0 done sending and waiting for an answer: SIM 1 takes the radio.
        RachInd(0, 0x03, 300);
        RachInd(0, 0x04, 400);
        RachInd(0, 0x05, 500);
        Sleep(1);
        task_bench::Received().clear();
        ConnectReq(1, RRD_EST_LOCUP);
        Sleep(1);
        // The SIM that loses the radio is told so, otherwise its MM would wait for an access that
        // no longer exists.
        EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_NO_CELL});
        EXPECT_EQ(State(0), RRD_VOID);
        EXPECT_EQ(State(1), RRD_ACCI);
        const std::vector<Got> on = TakeId(RR_L1_MBX, L1_RACHON_REQ);
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(on[0].sim, 1u);
        Abort(1);
        DropServingCells();
    });
}

// One run goes through requests that meet a running access and then through some that find the
// machine idle. The steps build on each other: the grant request for the reselection ends the
// first access and leaves RRD_VOID for the rest.
TEST(RrConnectionCcch, BusyOrIdleRequestsGetTheirAnswers)
{
    RunRr([] {
        UseConnectionMachine();
        Serve(0);
        // A second request while one access runs.
        Access(0, 1);
        task_bench::Received().clear();
        ConnectReq(0, RRD_EST_LOCUP);
        Sleep(1);
        // The refusal concerns the second request; the first access has to go on, which the state
        // check after it confirms.
        EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_BUSY});
        EXPECT_EQ(State(), RRD_ACCI);
        // The cell machine wants the radio back for a reselection.
        Post(RR_TASK_MBX, RR_RESEL_GRANT_REQ, 0, {3});
        Sleep(1);
        EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_NO_CELL});
        EXPECT_EQ(State(), RRD_VOID);
        // Cause 13 asks for a reselection instead of an access.
        task_bench::Received().clear();
        ConnectReq(0, RRD_EST_RESELECT);
        Sleep(1);
        EXPECT_EQ(TakeId(RR_MM_MBX, RR_SUSPEND_REQ).size(), 1u);
        EXPECT_TRUE(TakeId(RR_L1_MBX, L1_RACHON_REQ).empty());
        EXPECT_EQ(State(), RRD_VOID);
        // An abort with nothing to abort: answered for the circuit-switched domain only.
        task_bench::Received().clear();
        // The list checked below holds one release for these three aborts. The one with value 2
        // and the one with an empty body therefore stay unanswered.
        Post(RR_TASK_MBX, RR_ABORT_REQ, 0, {2});
        Post(RR_TASK_MBX, RR_ABORT_REQ, 0, {});
        Abort(0);
        EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_NORMAL});
        DropServingCells();
    });
}

TEST(RrConnectionCcch, LosingTheServingCellEndsTheAccess)
{
    RunRr([] {
        UseConnectionMachine();
        Serve(0);
        Access(0, 2);
        task_bench::Received().clear();
        rr_Cell_t* cell = rr_Data[0].MainCell;
        // Takes the cell away behind the machine's back. The next request report is where it has
        // to notice, stop layer 1, free the saved message and answer MM, rather than use the null
        // pointer.
        rr_Data[0].MainCell = nullptr;
        RachInd(0, 0x03, 300);
        Sleep(1);
        EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_NO_ANSWER});
        EXPECT_EQ(TakeId(RR_L1_MBX, L1_RACHOFF_REQ).size(), 1u);
        EXPECT_EQ(State(), RRD_VOID);
        EXPECT_EQ(rr_Data[0].Rrd.L3InitMsg, nullptr);
        // Put back before the cleanup, because the cell was merely detached here and not freed.
        rr_Data[0].MainCell = cell;
        DropServingCells();
    });
}

// Air messages and layer-1 indications mangled at random, with an access running: each is
// taken, ignored or ends the access with an answer to MM; nothing crashes or stays behind.
TEST(RrConnectionCcch, MangledCcchMessagesAndIndicationsNeverBreakTheAccess)
{
    RunRr([] {
        UseConnectionMachine();
        Serve(0);
        // The fixed seed makes each run produce the same sequence, so a failing round can be
        // repeated.
        std::mt19937 rng(40103);
        const Bytes seeds[] = {ImmAss(0x03, kFn[2]), ImmAssRej(0x03, kFn[2], 7),
                               Bytes{0x49, 0x06, 0x39, 0x00, 0x41, 0xE0, 0x20, 0x03, 0x2F, 0xA0, 0x02, 0x41,
                                     0xE0, 0x21, 0x04, 0x3A, 0x63, 0x03, 0x01, 0x05}};
        for (int round = 0; round < 400; ++round) {
            // Earlier rounds may have ended the access, and without a new one the messages would
            // no longer reach the code that matches answers.
            if (State() == RRD_VOID) { Access(0); }
            Bytes block = seeds[rng() % std::size(seeds)];
            // Brings the block to the 23 octets of a CCCH frame with the usual padding 0x2B, so
            // the octets changed below exist. Case 0 then cuts it to a length between 0 and 22.
            block.resize(23, 0x2B);
            switch (rng() % 4) {
                case 0: block.resize(rng() % 23); break;
                case 1:
                    for (int f = 0; f < 3; ++f) { block[rng() % block.size()] ^= static_cast<u8>(1u << (rng() % 8)); }
                    break;
                case 2: block[4] = static_cast<u8>(rng()); break;   // channel type, TN
                default: block[10] = static_cast<u8>(rng()); break;   // mobile allocation length
            }
            // Mangling may have changed the protocol discriminator or cut the block very short,
            // hence the size check before the octet is written.
            if (block.size() >= 3) { block[1] = 0x06; }   // past the classifier: RR's own checks
            const u32 what = rng() % 5;
            // Of five values, one sends a request report of 0 to 5 random octets, one a channel
            // confirmation of 0 to 8 octets, and the other three the mangled block.
            if (what == 0) {
                Bytes body(rng() % 6);
                for (u8& o : body) { o = static_cast<u8>(rng()); }
                Post(RR_TASK_MBX, L1_RACH_IND, 0, body);
            } else if (what == 1) {
                Post(RR_TASK_MBX, L1_CONNECT_CNF, 0, Bytes(rng() % 9, 0xFF));
            } else {
                Post(RR_TASK_MBX, L1_DATA_IND, 0,
                     Il({static_cast<u8>(kServingArfcn), 0, L1_CCCH_ID}, block));
            }
            Sleep(1);
            const u8 state = State();
            // RRD_COND is not in the list because no round confirms the SAPI 0 link.
            EXPECT_TRUE(state == RRD_VOID || state == RRD_ACCI || state == RRD_WCNI) << int(state);
            // An assignment that was taken would hold the machine in this state, and later rounds
            // would no longer test an access, so it is aborted.
            if (state == RRD_WCNI) { Post(RR_TASK_MBX, RR_ABORT_REQ, 0, {1}); }
            if (state == RRD_ACCI && rr_Data[0].Rrd.Access == nullptr) { ADD_FAILURE() << "access without record"; }
            Sleep(1);
            task_bench::Received().clear();
        }
        Post(RR_TASK_MBX, RR_ABORT_REQ, 0, {1});
        Sleep(3000);
        DropServingCells();
    });
}

}  // namespace
