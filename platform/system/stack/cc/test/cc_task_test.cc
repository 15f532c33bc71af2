// The "CC" task in the booted kernel between recording doubles of MM and the stack interface
// task. Each scenario plays the framework, MM and the network by posting to CC's mailbox, lets
// simulated time pass and reads what reached the doubles; the bench checks at the end that every
// block is back in its pool, so each scenario ends its calls.
#include <gtest/gtest.h>

#include <cstring>

#include "cc_internal.h"
#include "itf_il.h"
#include "itf_mm.h"
#include "mm_test_sim_double.h"
extern "C" {
#include <osmocom/gsm/gsm48_ie.h>
}
#include "rr_evt.h"
#include "sim_task.h"
#include "sxr_queu.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"
#include "tshark_peer.h"

namespace {

using task_bench::Bytes;
using task_bench::Got;
using task_bench::kRecorder;

// CC is the one task here that runs its own code, cc_TaskParse; the MM, API and SIM mailboxes are
// served by recorders that keep what arrives. Nothing answers CC by itself, so a scenario has to
// post each reply that MM, the framework or the card would give.
constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_MM, kRecorder<MM_MBX>),
    sxs_StackTask(SXS_TASK_CC, cc_TaskParse),
    sxs_StackTask(SXS_TASK_API, kRecorder<CC_API_MBX>),
    sxs_StackTask(SXS_TASK_SIM, kRecorder<SIM_MBX>),
};

void RunCc(const std::function<void()>& scenario)
{
    // The double's state is global and outlives a scenario: EndAllCalls sets g_testSim[0] and
    // leaves it set. Resetting before the chip boots gives each scenario, and each case of a
    // table-driven test, the same start.
    mm_double::Reset();
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = scenario, .limit = sim::Seconds(3600)});
}

// Post ends with this pause, so each posted message costs 10 ms of simulated time. The margins in
// the timer checks below take that into account.
void Settle() { task_bench::Sleep(10); }
void Wait(u32 ms) { task_bench::Sleep(ms); }

// Copies the object's bytes as they lie in memory, padding included, so T must be a plain
// trivially copyable struct. Build it with {} first: the fields a scenario leaves alone then reach
// CC as zero, which for the length fields means "not given".
template <typename T>
Bytes BodyOf(const T& body)
{
    Bytes b(sizeof body);
    std::memcpy(b.data(), &body, sizeof body);
    return b;
}

// Returns only after the settling pause, so a scenario can read the doubles or CC's contexts on
// the next line without a wait of its own. `sim` selects the SIM whose calls the message is for.
void Post(u32 id, const Bytes& body, u32 sim = 0)
{
    task_bench::Post(CC_MBX, id, sim, body);
    Settle();
}

// A CC message from the network, as MM hands it up.
void Net(const Bytes& message, u32 sim = 0)
{
    // The message is put three octets into Data, so it is found only by way of the offset field.
    // For CONNECT {0x83, 0x07} the end is 3 + 2 = 5: octets 16 and 17 hold 5 and 0, octet 18 holds
    // 3. The end counts from the start of Data, not from the offset.
    constexpr u8 kRoom = 3;
    Bytes body(offsetof(IlBody_t, Data) + kRoom, 0);
    const u16 end = static_cast<u16>(kRoom + message.size());
    body[16] = static_cast<u8>(end);
    body[17] = static_cast<u8>(end >> 8);
    body[18] = kRoom;
    body.insert(body.end(), message.begin(), message.end());
    Post(MM_DATA_IND, body, sim);
}

// ---- What reached the doubles ----

std::vector<Got> Take(u32 id) { return task_bench::Take(task_bench::Message(id)); }
// The air message of an MM_DATA_REQ.
Bytes AirOf(const Got& g)
{
    // Undoes the layout Net builds: the end is little-endian in octets 16 and 17, the offset is in
    // octet 18, and both count from Data. The message length is therefore end minus offset, not
    // end.
    const u16 end = static_cast<u16>(g.At(16) | g.At(17) << 8);
    const u8 offset = g.At(18);
    return Bytes(g.body.begin() + offsetof(IlBody_t, Data) + offset, g.body.begin() + offsetof(IlBody_t, Data) + end);
}
// Makes a list of one message out of a braced octet list. The parentheses of the call also keep
// the commas between the octets from splitting the arguments of EXPECT_EQ.
std::vector<Bytes> One(const Bytes& message) { return {message}; }
std::vector<Bytes> TakeAir()
{
    // Taking a message removes it from the recorder, so a bare TakeAir() serves to discard what
    // the set-up steps sent, and a later call sees only what CC has sent since.
    std::vector<Bytes> out;
    for (const Got& g : Take(MM_DATA_REQ)) { out.push_back(AirOf(g)); }
    return out;
}
// {TI, Cause} of each CC_ERROR_IND.
std::vector<std::pair<u8, u8>> TakeErrors()
{
    std::vector<std::pair<u8, u8>> out;
    for (const Got& g : Take(CC_ERROR_IND)) { out.emplace_back(g.At(0), g.At(1)); }
    return out;
}
// Counts the contexts in CC's own queue for that SIM, whatever their state: a call waiting for MM
// or in the middle of clearing still counts. Zero means that CC has let go of every call.
u32 Calls(u32 sim = 0) { return sxr_QueueGetLoad(g_ccData[sim].PtrCtxQ); }
// Looks a call up by its whole TI octet, flag included: a mobile call of value 0 is 0x00, a
// network call of value 0 is 0x08. The context belongs to CC and goes away with the call, so look
// it up again after each post instead of keeping the pointer.
const cc_Ctxt_t* CallOf(u8 ti, u32 sim = 0)
{
    for (void* it = sxr_QueueGetFirst(1, g_ccData[sim].PtrCtxQ); it != nullptr;
         it = sxr_QueueGetNext(FALSE, 1, g_ccData[sim].PtrCtxQ)) {
        if (static_cast<cc_Ctxt_t*>(it)->TI == ti) { return static_cast<cc_Ctxt_t*>(it); }
    }
    return nullptr;
}
// 0xEE stands for "no such call", so a missing call shows up as a failed comparison and not as a
// null dereference.
u8 StateOf(u8 ti) { return CallOf(ti) != nullptr ? CallOf(ti)->State : 0xEE; }

// ---- The framework's requests ----

// Speech, full rate preferred, versions 2 and 1 and 3 (TS 24.008 10.5.4.5), as a phone sends it.
const Bytes kSpeechBearer = {0x60, 0x04, 0x02, 0x00, 0x05, 0x81};
// International number 1234 (TS 24.008 10.5.4.7).
const Bytes kCalledNumber = {0x91, 0x21, 0x43};

// The bearer and number are given as bare contents without IEI or length octet, their sizes going
// into the Len fields: here Bearer1Len is 6 and CPNLen is 3. Bearer2Len stays 0, so the call has
// one bearer unless the caller fills in a second, as DualBearerCallActive does.
api_CcSetupReq_t SetupReq(u8 callType = MM_CALL_MO)
{
    api_CcSetupReq_t req{};
    req.CallType = callType;
    req.Bearer1Len = static_cast<u8>(kSpeechBearer.size());
    std::memcpy(req.Bearer1, kSpeechBearer.data(), kSpeechBearer.size());
    req.CPNLen = static_cast<u8>(kCalledNumber.size());
    std::memcpy(req.CalledPartyNb, kCalledNumber.data(), kCalledNumber.size());
    return req;
}
void SetupCall(u8 callType = MM_CALL_MO) { Post(CC_SETUP_REQ, BodyOf(SetupReq(callType))); }
void Disc(u8 ti, Bytes cause = {})
{
    api_CcDiscReq_t req{};
    req.TI = ti;
    req.CauseLen = static_cast<u8>(cause.size());
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // octets. CauseLen 0 leaves the choice of the cause to CC.
    if (!cause.empty()) { std::memcpy(req.Cause, cause.data(), cause.size()); }
    Post(CC_DISC_REQ, BodyOf(req));
}
// Octet 1 is the cause length and the cause itself starts at octet 3; in CC_REL_REQ it starts one
// octet later. E0 90 is cause #16, normal clearing, with the extension bit set: 0x80 | 16 = 0x90.
void RelCmplt(u8 ti) { Post(CC_RELCMPLT_REQ, {ti, 2, 0, 0xE0, 0x90}); }
void Mm(u32 id, Bytes body) { Post(id, body); }
// The octet that opens a CC message and names the connection to MM: TI in the high half, protocol
// discriminator 3 (call control) in the low half. TI 1 gives 0x13.
u8 Pdti(u8 ti) { return static_cast<u8>(ti << 4 | 3); }

// A mobile-originated call with TI value ti that MM has connected: SETUP sent, call state 1.
void CallInitiated(u8 ti)
{
    // The setup request carries no TI; CC picks one and the MM answers below must name it. `ti`
    // therefore has to be the value CC gives next: 0 for the first call, 1 for a second beside it.
    // CC sends the SETUP on MM_ESTAB_CNF.
    SetupCall();
    Mm(MM_SERVREQ_ACK, {Pdti(ti)});
    Mm(MM_ESTAB_CNF, {Pdti(ti)});
}
// The same call answered: call state 10 (network messages of a mobile call carry TI flag 1).
void CallActive(u8 ti)
{
    // Leaves the SETUP and the CONNECT ACKNOWLEDGE at the MM double, so a scenario that compares
    // air messages calls TakeAir() first.
    CallInitiated(ti);
    Net({static_cast<u8>(0x80 | ti << 4 | 3), 0x07});   // CONNECT
}
// A network call with TI value ti presented and confirmed: call state 9.
void NetworkCallConfirmed(u8 ti)
{
    Net({static_cast<u8>(ti << 4 | 3), 0x05, 0x04, 0x01, 0xA0});   // SETUP, bearer: speech, full rate
    api_CcCallConfReq_t conf{};
    // The TI the framework uses has the flag in bit 4, next to the value: value 2 of a network
    // call is 0x0A. No bearer is filled in, so the CALL CONFIRMED goes out on a request with
    // Bearer1Len 0.
    conf.TI = static_cast<u8>(0x08 | ti);
    Post(CC_CALLCONF_REQ, BodyOf(conf));
}
// Ends every call as a lost MM connection does (on a test SIM, so that a call waiting for its
// MM connection does not try again).
void EndAllCalls()
{
    mm_double::g_testSim[0] = true;
    // PDTI 0xFF addresses every call at once. The release cause matters too: with
    // MM_REL_RR_CAUSE_4 an active call would wait for re-establishment instead of ending.
    Mm(MM_RELEASE_IND, {0xFF, MM_REL_RELEASED});
    EXPECT_EQ(Calls(), 0u);
}

// ---- Task, contexts and routing ----

TEST(CcTask, EightSetupsTakeTisZeroToSixAndTheEighthIsRefusedWithoutACall)
{
    // A TI value has three bits and 7 is reserved, which leaves seven values for mobile calls. The
    // eighth request gets no context, so its error carries 255 in place of a TI.
    RunCc([] {
        for (int i = 0; i < 8; ++i) { SetupCall(); }
        std::vector<u8> tis;
        for (const Got& g : Take(CC_TI_IND)) { tis.push_back(g.At(0)); }
        EXPECT_EQ(tis, (std::vector<u8>{0, 1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{255, CC_ERR_NOT_ALLOWED}}));
        EXPECT_EQ(Calls(), 7u);
        std::vector<u8> pdtis;
        for (const Got& g : Take(MM_ESTAB_REQ)) { pdtis.push_back(g.At(0)); }
        EXPECT_EQ(pdtis, (std::vector<u8>{0x03, 0x13, 0x23, 0x33, 0x43, 0x53, 0x63}));
        // A call gone frees its TI for the next setup.
        Disc(3);
        // Call 3 was still waiting for MM, so the hang-up ended it at once with no exchange over
        // the air. Its value is free by now, and it is the only free one, so this setup has to get
        // TI 3.
        SetupCall();
        ASSERT_EQ(Take(CC_TI_IND).size(), 1u);
        EXPECT_NE(CallOf(3), nullptr);
        EndAllCalls();
    });
}

TEST(CcTask, NetworkSetupMakesASecondCallOnlyBesideAMobileCallOfItsValue)
{
    RunCc([] {
        SetupCall();   // mobile call, TI value 0
        const Bytes setupTi0 = {0x03, 0x05, 0x04, 0x01, 0xA0};
        Net(setupTi0);
        EXPECT_EQ(Take(CC_SETUP_IND).size(), 1u) << "a network call of value 0 beside the mobile one";
        // The network chose this TI, so its messages carry flag 0 (0x03) and those of the mobile
        // side flag 1 (0x83). MM is told the mobile side's form.
        EXPECT_EQ(Take(MM_ESTAB_IND).at(0).At(0), 0x83);
        Net(setupTi0);
        EXPECT_TRUE(Take(CC_SETUP_IND).empty()) << "the same network TI again is dropped";
        EXPECT_TRUE(TakeAir().empty());
        EXPECT_EQ(Calls(), 2u);
        // The repeated SETUP neither restarted nor cleared the first network call: it is still in
        // call present, waiting for the framework to confirm it.
        EXPECT_EQ(StateOf(0x08), CC_U6);
        EndAllCalls();
    });
}

TEST(CcTask, MessagesForUnknownAndReservedTisAreAnsweredOrDropped)
{
    // Cause #81 is coded 0x80 | 0x51 = 0xD1. The answer to a TI without a call has the flag turned
    // round, 0x83 becoming 0x03, while the answer to the reserved TI 7 keeps flag 0 as it came.
    struct Case {
        const char* what;
        Bytes message;
        Bytes answer;   // empty: dropped without answer
    } cases[] = {
        {"CONNECT for no call: RELEASE COMPLETE #81", {0x83, 0x07}, {0x03, 0x2A, 0x08, 0x02, 0xE0, 0xD1}},
        {"RELEASE COMPLETE for no call", {0x83, 0x2A}, {}},
        {"SETUP with TI 7: RELEASE COMPLETE #81, TI 7 flag 0", {0x73, 0x05, 0x04, 0x01, 0xA0},
         {0x73, 0x2A, 0x08, 0x02, 0xE0, 0xD1}},
        {"CONNECT with TI 7", {0xF3, 0x07}, {}},
        {"SETUP with TI flag 1", {0x83, 0x05, 0x04, 0x01, 0xA0}, {}},
        {"a one-octet message", {0x03}, {}},
    };
    // The cases share one boot, which works because none of them may leave a call behind; the
    // Calls() check at the end of each turn guards that.
    RunCc([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Net(c.message);
            const auto air = TakeAir();
            if (c.answer.empty()) {
                EXPECT_TRUE(air.empty());
            } else {
                EXPECT_EQ(air, One(c.answer));
            }
            EXPECT_EQ(Calls(), 0u);
            EXPECT_TRUE(Take(CC_SETUP_IND).empty());
        }
    });
}

TEST(CcTask, MmReleaseOfEveryCallRunsInEachCallInCreationOrder)
{
    // The calls are made in an order that differs from their TI order: 0, 0x0A, 1. A walk sorted
    // by TI would report 0, 1, 0x0A, so the error list below can match only if CC goes through its
    // queue from the oldest call to the newest.
    RunCc([] {
        CallInitiated(0);          // TI 0, U1
        NetworkCallConfirmed(2);   // TI 0x0A, U9
        CallActive(1);             // TI 1, U10
        task_bench::Take(task_bench::ToMailbox(CC_API_MBX));
        Mm(MM_RELEASE_IND, {0xFF, MM_REL_RELEASED});
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{
                                    {0, CC_ERR_MM_CONNECTION}, {0x0A, CC_ERR_MM_CONNECTION}, {1, CC_ERR_MM_CONNECTION}}));
        EXPECT_EQ(Calls(), 0u);
        // A PDTI of its own names one call only (a test SIM: no retry of the establishment).
        mm_double::g_testSim[0] = true;
        SetupCall();
        SetupCall();
        // 0x13 names the second of two calls that both still wait for MM. The first stays, as the
        // remaining count of 1 shows, and EndAllCalls clears it.
        Mm(MM_RELEASE_IND, {Pdti(1), MM_REL_RELEASED});
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{1, CC_ERR_MM_CONNECTION}}));
        EXPECT_EQ(Calls(), 1u);
        EndAllCalls();
    });
}

TEST(CcTask, DisconnectWithoutCauseInTheActiveStateReleasesWithCause96)
{
    RunCc([] {
        CallActive(0);
        TakeAir();
        Net({0x83, 0x25});   // DISCONNECT without its cause
        // In a RELEASE the cause is optional and comes with its IEI 0x08; in a DISCONNECT it is
        // mandatory and starts right at its length octet. The missing mandatory element gives
        // cause #96: 0x80 | 96 = 0xE0.
        EXPECT_EQ(TakeAir(), One({0x03, 0x2D, 0x08, 0x02, 0xE0, 0xE0}));
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{0, CC_ERR_PROTOCOL}}));
        EXPECT_EQ(StateOf(0), CC_U19);
        // T308 is 1 s. The RELEASE went out before the 10 ms settling pause, so this wait ends at
        // 1.01 s, after the first expiry and well before the second, which would abort the
        // connection.
        Wait(1000);
        EXPECT_EQ(TakeAir(), One({0x03, 0x2D, 0x08, 0x02, 0xE0, 0xE0})) << "T308 repeats it";
        Net({0x83, 0x2A});   // RELEASE COMPLETE ends it
        EXPECT_EQ(Calls(), 0u);
    });
}

TEST(CcTask, UnknownAndUndecodableMessagesOfACallGetStatus)
{
    RunCc([] {
        CallActive(0);
        TakeAir();
        Net({0x83, 0x3F});   // a type no CC message has
        // STATUS #97, call state 10 (coding GSM), no auxiliary states.
        EXPECT_EQ(TakeAir(), One({0x03, 0x3D, 0x02, 0xE0, 0xE1, 0xCA}));
        // The length octet promises one octet of cause and the message ends there. An element cut
        // short counts like a missing one, hence the same RELEASE #96 as for a DISCONNECT with no
        // cause.
        Net({0x83, 0x25, 0x01});   // DISCONNECT with its cause cut short: RELEASE #96
        EXPECT_EQ(TakeAir(), One({0x03, 0x2D, 0x08, 0x02, 0xE0, 0xE0}));
        Net({0x83, 0x01});   // ALERTING where the call is clearing: not compatible
        // The last two octets are the cause with its extension bit and the call state with the GSM
        // coding in the top bits: 0x80 | 98 = 0xE2 and 0xC0 | 19 = 0xD3. The state has moved from
        // 10 to 19 since the first STATUS.
        EXPECT_EQ(TakeAir(), One({0x03, 0x3D, 0x02, 0xE0, 0xE2, 0xD3}));
        EXPECT_EQ(StateOf(0), CC_U19);
        EndAllCalls();
    });
}

// ---- Mobile-originated calls ----

TEST(CcCall, EstablishmentFailuresAreRetriedTwiceElevenSecondsApartExceptForEmergencyAndTestSims)
{
    struct Case {
        const char* what;
        u8 callType;
        bool testSim;
        size_t retries;
    } cases[] = {
        {"normal call", MM_CALL_MO, false, 2},
        {"emergency call", MM_CALL_EMERGENCY, false, 0},
        {"test SIM", MM_CALL_MO, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunCc([&] {
            mm_double::g_testSim[0] = c.testSim;
            SetupCall(c.callType);
            // One failure more than there are retries, the last one ending the call. A normal call
            // fails three times for three MM_ESTAB_REQs in all; an emergency call fails once after
            // its single request.
            for (size_t failure = 0; failure <= c.retries; ++failure) {
                Mm(MM_ESTAB_ERR, {Pdti(0), MM_ESTAB_ERR_FAILED});
                // With the settling pause this comes to 11.01 s after the failure, so the retry
                // due at 11 s has gone out before the next failure is posted. After the last
                // failure the wait would bring out a retry too many.
                Wait(11000);
            }
            const auto reqs = Take(MM_ESTAB_REQ);
            ASSERT_EQ(reqs.size(), 1 + c.retries);
            for (size_t i = 1; i < reqs.size(); ++i) {
                // A retry has to ask MM for the same kind of connection as the first attempt;
                // octet 1 of the request is the call type.
                EXPECT_EQ(reqs[i].At(1), c.callType);
                EXPECT_GE(reqs[i].at - reqs[i - 1].at, sim::Seconds(11));
                EXPECT_LT(reqs[i].at - reqs[i - 1].at, sim::Seconds(12));
            }
            EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{0, CC_ERR_MM_CONNECTION}}));
            EXPECT_EQ(Calls(), 0u);
            // MM reported the failure itself, so it holds no connection that CC would have to
            // release.
            EXPECT_TRUE(Take(MM_RELEASE_REQ).empty());
        });
    }
}

TEST(CcCall, HangingUpWhileTheRetryWaitsAbortsNothing)
{
    RunCc([] {
        SetupCall();
        Mm(MM_ESTAB_ERR, {Pdti(0), MM_ESTAB_ERR_FAILED});
        // Between a failure and the retry MM has nothing in hand for this call. The hang-up
        // therefore only ends the call and its retry timer, and an abort would name a connection
        // that MM does not know.
        Disc(0, {0xE0, 0x90});
        EXPECT_TRUE(Take(MM_ABORT_REQ).empty());
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{0, CC_ERR_PROTOCOL}}));
        EXPECT_EQ(Calls(), 0u);
        // Longer than the 11 s retry delay, so a timer that outlived its call would show up as a
        // second MM_ESTAB_REQ.
        Wait(12000);
        EXPECT_EQ(Take(MM_ESTAB_REQ).size(), 1u) << "no retry after the hang-up";
        // While MM still works on the connection, hanging up aborts it.
        SetupCall();
        Disc(0, {0xE0, 0x90});
        EXPECT_EQ(Take(MM_ABORT_REQ).size(), 1u);
        EXPECT_EQ(Calls(), 0u);
    });
}

TEST(CcCall, HangingUpBeforeAnyAnswerLeavesTheReleaseToTheFramework)
{
    RunCc([] {
        CallInitiated(0);
        ASSERT_EQ(TakeAir().size(), 1u);   // SETUP
        // The network has not answered the SETUP yet. CC sends no DISCONNECT here: it tells the
        // framework that the call is released and leaves the last word to CC_RELCMPLT_REQ.
        Disc(0, {0xE0, 0x90});
        const auto rel = Take(CC_REL_IND);
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(rel[0].At(0), 0);
        EXPECT_EQ(rel[0].At(1), 0) << "no cause";
        EXPECT_EQ(StateOf(0), CC_U11);
        // 40 s is more than T303 (30 s) and T305 (5 s), so either of them left running would have
        // put a message on the air by now.
        Wait(40000);
        EXPECT_TRUE(TakeAir().empty()) << "no timer runs";
        RelCmplt(0);
        EXPECT_EQ(TakeAir(), One({0x03, 0x2A, 0x08, 0x02, 0xE0, 0x90}));
        EXPECT_EQ(Take(MM_RELEASE_REQ).size(), 1u);
        EXPECT_EQ(Calls(), 0u);
    });
}

TEST(CcCall, CallProceedingWithProgress64StartsNoT310)
{
    RunCc([] {
        CallInitiated(0);
        // The progress description is coded 0x80 | 64 = 0xC0. Without the element CALL PROCEEDING
        // starts T310, as the expiry test below shows with the plain two-octet message.
        Net({0x83, 0x02, 0x1E, 0x02, 0xE2, 0xC0});   // CALL PROCEEDING, progress #64
        ASSERT_EQ(Take(CC_CALLPROC_IND).size(), 1u);
        EXPECT_EQ(StateOf(0), CC_U3);
        // 65 s covers 30 s of T303 and, had it been started, 30 s of T310 after it.
        Wait(65000);
        EXPECT_TRUE(TakeErrors().empty()) << "neither T303 nor T310 ran out";
        EXPECT_EQ(StateOf(0), CC_U3);
        EndAllCalls();
    });
}

TEST(CcCall, ExpiriesOfT303T310AndT313ClearWithCause102)
{
    struct Case {
        const char* what;
        std::function<void()> reach;
        u8 ti;
        Bytes disconnect;
    } cases[] = {
        {"T303 after the SETUP", [] { CallInitiated(0); }, 0, {0x03, 0x25, 0x02, 0xE0, 0xE6}},
        {"T310 after CALL PROCEEDING", [] { CallInitiated(0); Net({0x83, 0x02}); }, 0, {0x03, 0x25, 0x02, 0xE0, 0xE6}},
        {"T313 after CONNECT",
         [] {
             // The speech channel is reported before the call, because CC holds a CONNECT back
             // until the channel carries speech. Without this line the CONNECT would not go out
             // and T313 would not start.
             Post(RR_CHANMODE_IND, {1, 0, 0, 0});
             NetworkCallConfirmed(0);
             Post(CC_CONNECT_REQ, {0x08});
         },
         0x08, {0x83, 0x25, 0x02, 0xE0, 0xE6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunCc([&] {
            c.reach();
            TakeAir();
            TakeErrors();
            // The timers run 30 s. For one started by the last post of `reach`, the 10 ms pause
            // and this wait come to 29.91 s, just before the expiry; the 200 ms that follow bring
            // it to 30.11 s, just after.
            Wait(29900);
            EXPECT_TRUE(TakeAir().empty());
            Wait(200);
            // Cause #102, recovery on timer expiry, is 0x80 | 102 = 0xE6. The network call's
            // DISCONNECT carries TI flag 1, as its TI was given by the network.
            EXPECT_EQ(TakeAir(), One(c.disconnect));
            EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{c.ti, CC_ERR_TIMER}}));
            EXPECT_EQ(StateOf(c.ti), CC_U11);
            EndAllCalls();
        });
    }
}

TEST(CcCall, T303InTheMmConnectionWaitEndsTheCall)
{
    RunCc([] {
        SetupCall();
        Mm(MM_SERVREQ_ACK, {Pdti(0)});
        // No MM_ESTAB_CNF has come, so there is no connection over which to send a DISCONNECT. The
        // expiry gives the MM connection back and drops the context at once, where the same timer
        // after the SETUP would lead through U11.
        Wait(30010);
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{0, CC_ERR_MM_CONNECTION}}));
        EXPECT_EQ(Take(MM_RELEASE_REQ).size(), 1u);
        EXPECT_EQ(Calls(), 0u);
    });
}

// ---- Network-originated calls ----

TEST(CcCall, AcceptedCallWaitsForSpeechThenAlertsAndConnects100msApart)
{
    RunCc([] {
        NetworkCallConfirmed(1);
        TakeAir();
        // Both requests are posted while no speech channel is known. CC has to remember them and
        // send them in this order once it is, since the framework does not ask again.
        Post(CC_ALERT_REQ, {0x09});
        Post(CC_CONNECT_REQ, {0x09});
        EXPECT_TRUE(TakeAir().empty()) << "held until the channel carries speech";
        Post(RR_CHANMODE_IND, {0, 0, 0, 0});
        EXPECT_TRUE(TakeAir().empty()) << "signalling only";
        Post(RR_CHANMODE_IND, {1, 0, 0, 0});
        // Long enough for the ALERTING, which goes at once, and for the CONNECT held back for
        // another 100 ms.
        Wait(200);
        const auto sent = Take(MM_DATA_REQ);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(AirOf(sent[0]), (Bytes{0x93, 0x01}));   // ALERTING
        EXPECT_EQ(AirOf(sent[1]), (Bytes{0x93, 0x07}));   // CONNECT
        EXPECT_GE(sent[1].at - sent[0].at, sim::Milliseconds(99));
        EXPECT_EQ(StateOf(0x09), CC_U8);
        // The CONNECT left about 100 ms into the 200 ms wait, so about 30.1 s have passed since
        // then and T313 has run out. The single message taken is its DISCONNECT.
        Wait(30000);
        EXPECT_EQ(TakeAir().size(), 1u) << "T313 ran from the CONNECT: DISCONNECT";
        EndAllCalls();
    });
}

TEST(CcCall, NetworkCallGoesActiveOnConnectAcknowledge)
{
    RunCc([] {
        Post(RR_CHANMODE_IND, {1, 0, 0, 0});   // before any call: kept for the next one
        NetworkCallConfirmed(0);
        Post(CC_ALERT_REQ, {0x08});
        Post(CC_CONNECT_REQ, {0x08});
        // With speech already on the channel nothing is held: the ALERTING and the CONNECT each
        // leave with their own request, and the 10 ms pauses are enough. The 100 ms gap belongs to
        // the pair that was waiting.
        const auto air = TakeAir();   // CALL CONFIRMED, ALERTING, CONNECT
        ASSERT_EQ(air.size(), 3u);
        EXPECT_EQ(air[1], (Bytes{0x83, 0x01})) << "as osmo-msc's tests have it (corpus CCS-022)";
        Net({0x03, 0x0F});                  // CONNECT ACKNOWLEDGE
        EXPECT_EQ(Take(CC_CONNECTACK_IND).size(), 1u);
        EXPECT_EQ(StateOf(0x08), CC_U10);
        // The answer came well within T313's 30 s. A timer left running would give a DISCONNECT
        // inside these 31 s.
        Wait(31000);
        EXPECT_TRUE(TakeAir().empty()) << "T313 stopped";
        EndAllCalls();
    });
}

// ---- In-call modification ----

// Data at 9.6 kbit/s over UDI, the call's alternative to speech.
const Bytes kDataBearer = {0xA1, 0x88, 0x81, 0x21, 0x15, 0x63, 0xA0};
// A mobile call set up with speech and data, answered: TI value 0, speech in use.
void DualBearerCallActive()
{
    api_CcSetupReq_t req = SetupReq();
    // The second bearer is what makes in-call modification possible. In the context CurBearIdx
    // tells which one is in use: 0 for speech after the set-up, 1 once the call has changed to
    // data.
    req.Bearer2Len = static_cast<u8>(kDataBearer.size());
    std::memcpy(req.Bearer2, kDataBearer.data(), kDataBearer.size());
    Post(CC_SETUP_REQ, BodyOf(req));
    Mm(MM_SERVREQ_ACK, {Pdti(0)});
    Mm(MM_ESTAB_CNF, {Pdti(0)});
    Net({0x83, 0x07});   // CONNECT
    TakeAir();
}
// A MODIFY-family message: TI octet and type, the bearer capability as LV, then `rest`.
Bytes Modification(u8 tiOctet, u8 type, const Bytes& bearer, const Bytes& rest = {})
{
    // The bearer is mandatory in these messages and goes without an IEI, length first. `rest` is
    // appended as it is, so the caller supplies complete elements: the one-octet reverse
    // direction, or a cause with its length in front.
    Bytes m{tiOctet, type, static_cast<u8>(bearer.size())};
    m.insert(m.end(), bearer.begin(), bearer.end());
    m.insert(m.end(), rest.begin(), rest.end());
    return m;
}
constexpr u8 kModify = 0x17, kModifyComplete = 0x1F, kModifyReject = 0x13;
const Bytes kReverseDirection = {0xA3};

TEST(CcModify, TheMobilesRequestIsAnsweredOnlyByTheRightBearerAndGuardedByT323)
{
    RunCc([] {
        DualBearerCallActive();
        // The request names only the call. CC proposes whichever of the two bearers is not in use,
        // so the same request means data now and speech after the change.
        Post(CC_MODIFY_REQ, {0x00});
        EXPECT_EQ(TakeAir(), One(Modification(0x03, kModify, kDataBearer))) << "no reverse direction: our call";
        EXPECT_EQ(StateOf(0), CC_U26);
        Net(Modification(0x83, kModifyComplete, kSpeechBearer));
        EXPECT_TRUE(Take(CC_MODIFYCMPLT_IND).empty()) << "the bearer in use completes nothing";
        Net(Modification(0x83, kModifyComplete, kDataBearer));
        EXPECT_EQ(Take(CC_MODIFYCMPLT_IND).size(), 1u);
        EXPECT_EQ(StateOf(0), CC_U10);
        EXPECT_EQ(CallOf(0)->CurBearIdx, 1);

        // Back to speech, refused by the network with #58: the bearer stays data.
        Post(CC_MODIFY_REQ, {0x00});
        EXPECT_EQ(TakeAir(), One(Modification(0x03, kModify, kSpeechBearer)));
        // Cause #58 is 0x80 | 58 = 0xBA. This reject names the bearer that was asked for, not the
        // one in use, and CC goes on waiting for a proper answer.
        Net(Modification(0x83, kModifyReject, kSpeechBearer, {0x02, 0xE0, 0xBA}));
        EXPECT_TRUE(Take(CC_MODIFYREJ_IND).empty()) << "a reject must name the bearer in use";
        Net(Modification(0x83, kModifyReject, kDataBearer, {0x02, 0xE0, 0xBA}));
        const auto rej = Take(CC_MODIFYREJ_IND);
        ASSERT_EQ(rej.size(), 1u);
        EXPECT_EQ(Bytes(rej[0].body.begin(), rej[0].body.begin() + 4), (Bytes{0x00, 2, 0xE0, 0xBA}));
        EXPECT_EQ(CallOf(0)->CurBearIdx, 1);
        // Longer than the 30 s of T323. The mismatched answers before did not end the wait; the
        // valid reject has to stop the timer along with it.
        Wait(31000);
        EXPECT_TRUE(TakeAir().empty()) << "T323 stopped by the reject";

        Post(CC_MODIFY_REQ, {0x00});
        // The first request put the call in U26 and its T323 keeps running. The second one is only
        // reported as an error: it sends no further MODIFY and does not clear the call.
        Post(CC_MODIFY_REQ, {0x00});
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{0, CC_ERR_NOT_ALLOWED}})) << "one at a time";
        TakeAir();
        // With the pauses of the two posts this makes 30.03 s since the MODIFY. Unlike a reject,
        // which leaves the call active, no answer at all clears it.
        Wait(30010);
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{0, CC_ERR_TIMER}}));
        EXPECT_EQ(TakeAir(), One(Bytes{0x03, 0x25, 0x02, 0xE0, 0xE6})) << "T323: DISCONNECT #102";
        EndAllCalls();
    });
}

TEST(CcModify, TheNetworksRequestIsCompletedAtOnceLeftToTheFrameworkOrRejected)
{
    std::vector<PeerCheck> checks;
    RunCc([&checks] {
        DualBearerCallActive();
        // The bearer in use: completed without the framework, the reverse direction repeated.
        Net(Modification(0x83, kModify, kSpeechBearer, kReverseDirection));
        const auto inUse = TakeAir();
        EXPECT_EQ(inUse, One(Modification(0x03, kModifyComplete, kSpeechBearer, kReverseDirection)));
        EXPECT_TRUE(Take(CC_MODIFY_IND).empty());
        EXPECT_EQ(StateOf(0), CC_U10);

        // The alternative: the framework decides, and completes.
        Net(Modification(0x83, kModify, kDataBearer, kReverseDirection));
        EXPECT_EQ(Take(CC_MODIFY_IND).size(), 1u);
        EXPECT_EQ(StateOf(0), CC_U27);
        EXPECT_TRUE(TakeAir().empty());
        // The framework gives just the TI. The bearer and the reverse direction in the MODIFY
        // COMPLETE come from the network's MODIFY, which CC has to keep while the call is in U27.
        Post(CC_MODIFYCMPLT_REQ, {0x00});
        EXPECT_EQ(TakeAir(), One(Modification(0x03, kModifyComplete, kDataBearer, kReverseDirection)));
        EXPECT_EQ(StateOf(0), CC_U10);
        EXPECT_EQ(CallOf(0)->CurBearIdx, 1);

        // The alternative again (speech now), refused by the framework with its cause.
        Net(Modification(0x83, kModify, kSpeechBearer));
        EXPECT_EQ(Take(CC_MODIFY_IND).size(), 1u);
        api_CcModifyRejReq_t rej{};
        rej.TI = 0x00;
        rej.CauseLen = 2;
        rej.Cause[0] = 0xE0;
        rej.Cause[1] = 0xBA;
        Post(CC_MODIFYREJ_REQ, BodyOf(rej));
        const auto refused = TakeAir();
        // The reject names the bearer that stays in use, data, and not the speech bearer that was
        // refused. This is the rule the test above applies to the network's rejects.
        EXPECT_EQ(refused, One(Modification(0x03, kModifyReject, kDataBearer, {0x02, 0xE0, 0xBA})));
        EXPECT_EQ(CallOf(0)->CurBearIdx, 1);

        // Neither bearer: #57 with the bearer in use.
        const Bytes fax = {0xA3, 0xB8, 0x81};
        Net(Modification(0x83, kModify, fax));
        const auto neither = TakeAir();
        // Cause #57, bearer capability not authorized, is 0x80 | 57 = 0xB9. CC decides this by
        // itself, since the framework has no such bearer to offer.
        EXPECT_EQ(neither, One(Modification(0x03, kModifyReject, kDataBearer, {0x02, 0xE0, 0xB9})));
        EXPECT_TRUE(Take(CC_MODIFY_IND).empty());

        // The call is back in U10 and no MODIFY waits for an answer. Each of the two replies gives
        // an error of its own, and neither may put anything on the air.
        Post(CC_MODIFYCMPLT_REQ, {0x00});
        Post(CC_MODIFYREJ_REQ, BodyOf(rej));
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>(2, {0, CC_ERR_NOT_ALLOWED}))) << "nothing to answer";
        EXPECT_TRUE(TakeAir().empty());
        for (const auto* sent : {&inUse, &refused, &neither}) {
            // The comparisons above do not stop the scenario, so a list can be empty here;
            // indexing it would read past its end. The count check after the run reports the loss.
            if (sent->empty()) { continue; }
            const bool complete = (*sent)[0][1] == kModifyComplete;
            // The transfer capability is the low three bits of the first bearer octet. The
            // COMPLETE repeats speech, 0x60, which gives 0; both REJECTs name data, 0xA1, which
            // gives 1.
            checks.push_back({complete ? "MODIFY COMPLETE" : "MODIFY REJECT", Gsmtap::DtapUplink, (*sent)[0],
                              complete ? Fields{{"gsm_a.dtap.msg_cc_type", "0x1f"}, {"gsm_a.dtap.itc", "0x00"}}
                                       : Fields{{"gsm_a.dtap.msg_cc_type", "0x13"}, {"gsm_a.dtap.itc", "0x01"}}});
        }
        EndAllCalls();
    });
    // An ASSERT inside the scenario leaves only the lambda, so the test gets here even with checks
    // missing. The count has to hold before the causes are added by index: 0 is the COMPLETE, 1
    // the framework's refusal #58 (0x3a), 2 CC's own #57 (0x39).
    ASSERT_EQ(checks.size(), 3u);
    checks[1].ours.push_back({"gsm_a.dtap.cause", "0x3a"});
    checks[2].ours.push_back({"gsm_a.dtap.cause", "0x39"});
    ExpectTsharkReadsTheSame(checks);
}

// ---- STATUS ----

TEST(CcCall, StatusIsCheckedAgainstTheCallState)
{
    // An incompatible state ends the call at once with RELEASE COMPLETE #101 (0x80 | 101 = 0xE5)
    // and no further exchange. The same reported state can be right or wrong depending on CC's
    // own: state 10 passes in U10 but clears in U12.
    struct Case {
        const char* what;
        bool clearing;   // the call is in U12 rather than U10
        u8 networkState;
        bool cleared;
    } cases[] = {
        {"state 27 in U10", false, 27, false},
        {"state 10 in U10", false, 10, false},
        {"state 4 in U10", false, 4, true},
        {"state 10 in U12", true, 10, true},
        {"state 12 in U12", true, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunCc([&] {
            CallActive(0);
            if (c.clearing) { Net({0x83, 0x25, 0x02, 0xE0, 0x90}); }
            TakeAir();
            TakeErrors();
            Net({0x83, 0x3D, 0x02, 0xE0, 0x9E, static_cast<u8>(0xC0 | c.networkState)});   // STATUS #30
            if (c.cleared) {
                EXPECT_EQ(TakeAir(), One({0x03, 0x2A, 0x08, 0x02, 0xE0, 0xE5}));
                EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{0, CC_ERR_PROTOCOL}}));
                EXPECT_EQ(Calls(), 0u);
            } else {
                EXPECT_TRUE(TakeAir().empty());
                EXPECT_TRUE(TakeErrors().empty());
                EndAllCalls();
            }
        });
    }
}

TEST(CcCall, StatusEnquiryIsAnsweredWithTheCallState)
{
    RunCc([] {
        CallActive(0);
        CallActive(1);
        CallActive(2);
        TakeAir();
        // 0xA3 addresses TI 2 with the flag set, the newest of three calls. The answer has to come
        // from that call, as 0x23, with cause #30 (0x9E) and state 10 (0xCA).
        Net({0xA3, 0x34});
        EXPECT_EQ(TakeAir(), One({0x23, 0x3D, 0x02, 0xE0, 0x9E, 0xCA}));
        EndAllCalls();
    });
}

// ---- Clearing ----

TEST(CcClearing, TwoCallsKeepTheirOwnTimers)
{
    RunCc([] {
        // T303 of call 1 starts while call 0's runs: the start must not stop call 0's.
        CallInitiated(0);
        CallInitiated(1);
        TakeAir();
        // Both T303s started within a few tens of milliseconds of each other, so both run out in
        // this wait. Each DISCONNECT starts a T305 about 0.1 s before the wait ends.
        Wait(30100);
        EXPECT_EQ(TakeAir(), (std::vector<Bytes>{{0x03, 0x25, 0x02, 0xE0, 0xE6}, {0x13, 0x25, 0x02, 0xE0, 0xE6}}));
        // Both clear with T305; the network's DISCONNECT stops call 0's, not call 1's.
        Net({0x83, 0x25, 0x02, 0xE0, 0x90});
        // T305 is 5 s and has already run for about 0.1 s, so call 1's expires in this wait. The
        // RELEASE it sends would be repeated by T308 only 1 s later, so one message is expected.
        Wait(5000);
        EXPECT_EQ(TakeAir(), One({0x13, 0x2D, 0x08, 0x02, 0xE0, 0xE6})) << "call 1's T305 ran out";
        EXPECT_EQ(StateOf(0), CC_U11);
        EndAllCalls();
    });
}

TEST(CcClearing, NetworkReleaseWaitsWithoutTimerForTheFrameworkButNotForALostConnection)
{
    RunCc([] {
        CallActive(0);
        CallActive(1);
        TakeAir();
        Net({0x83, 0x2D, 0x08, 0x02, 0xE0, 0x90});
        // The second RELEASE has no cause, which is allowed there and no error: the indication
        // just carries length 0, and CC waits for the framework in the same way.
        Net({0x93, 0x2D});
        const auto rel = Take(CC_REL_IND);
        ASSERT_EQ(rel.size(), 2u);
        EXPECT_EQ(rel[0].At(1), 2) << "first cause length";
        EXPECT_EQ(rel[1].At(1), 0);
        EXPECT_EQ(StateOf(0), CC_U11);
        // A minute is far beyond the clearing timers, so nothing but the framework's answer or the
        // loss of the connection can end these calls.
        Wait(60000);
        EXPECT_TRUE(TakeAir().empty());
        EXPECT_EQ(Calls(), 2u);
        RelCmplt(0);
        EXPECT_EQ(TakeAir().size(), 1u);
        EXPECT_EQ(Calls(), 1u);
        // The stack's stop reaches CC as MM's release: the waiting call ends too.
        Mm(MM_RELEASE_IND, {0xFF, MM_REL_RELEASED});
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{1, CC_ERR_MM_CONNECTION}}));
        EXPECT_EQ(Calls(), 0u);
    });
}

TEST(CcClearing, DisconnectRequestWithoutCauseSendsNormalClearingAndTheReleaseRepeatsIt)
{
    RunCc([] {
        CallActive(0);
        TakeAir();
        Disc(0);
        // As osmo-msc's tests have it (corpus CCS-027).
        EXPECT_EQ(TakeAir(), One({0x03, 0x25, 0x02, 0xE0, 0x90}));
        EXPECT_EQ(StateOf(0), CC_U11);
        Wait(5010);   // T305
        EXPECT_EQ(TakeAir(), One({0x03, 0x2D, 0x08, 0x02, 0xE0, 0x90}));
        EXPECT_EQ(StateOf(0), CC_U19);
        // Both sides have now sent a RELEASE, which completes the clearing. CC gives the MM
        // connection back without asking the framework for a RELEASE COMPLETE.
        Net({0x83, 0x2D});   // the network's RELEASE in U19 ends the call
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{0, CC_ERR_RELEASED}}));
        EXPECT_EQ(Take(MM_RELEASE_REQ).size(), 1u);
        EXPECT_EQ(Calls(), 0u);
    });
}

TEST(CcClearing, T308ExpiringTwiceRepeatsTheReleaseOnceThenAborts)
{
    RunCc([] {
        CallActive(0);
        Net({0x83, 0x25, 0x02, 0xE0, 0x90});   // DISCONNECT: U12
        EXPECT_EQ(Take(CC_DISC_IND).size(), 1u);
        TakeAir();
        // The network's DISCONNECT left the call in U12, where CC waits for this request before it
        // sends its RELEASE. The cause starts at octet 4 here.
        Post(CC_REL_REQ, {0x00, 2, 0, 0, 0xE0, 0x90});
        const auto first = Take(MM_DATA_REQ);
        // T308 is bracketed at 1 s: the 10 ms pause and this wait make 0.99 s, and the next 40 ms
        // bring it to 1.03 s. The last wait ends at 2.04 s, past the second expiry.
        Wait(980);
        EXPECT_TRUE(Take(MM_DATA_REQ).empty());
        Wait(40);
        const auto second = Take(MM_DATA_REQ);
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(AirOf(second[0]), (Bytes{0x03, 0x2D, 0x08, 0x02, 0xE0, 0x90}));
        EXPECT_EQ(AirOf(second[0]), AirOf(first[0]));
        Wait(1010);
        EXPECT_TRUE(TakeAir().empty());
        // The RELEASE got no answer twice, so CC drops the connection with an abort and not with
        // MM_RELEASE_REQ.
        EXPECT_EQ(Take(MM_ABORT_REQ).size(), 1u);
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{0, CC_ERR_RELEASED}}));
        EXPECT_EQ(Calls(), 0u);
    });
}

TEST(CcClearing, ReestablishmentKeepsTheActiveCallOrEndsIt)
{
    RunCc([] {
        CallActive(0);
        CallInitiated(1);
        // This cause allows re-establishment. Only the active call can be kept through it; call 1,
        // with just its SETUP sent, ends as it would with an ordinary release.
        Mm(MM_RELEASE_IND, {0xFF, MM_REL_RR_CAUSE_4});
        EXPECT_EQ(Take(MM_REESTAB_REQ).at(0).At(0), 1) << "the active call waits, the other one ends";
        EXPECT_EQ(Take(CC_REESTAB_BEGIN_IND).size(), 1u);
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{1, CC_ERR_MM_CONNECTION}}));
        Mm(MM_REESTAB_CNF, {0, 0, 0, 0});
        EXPECT_EQ(Take(CC_REESTAB_CNF_IND).size(), 1u);
        EXPECT_EQ(CallOf(0)->FsmState, CC_ST_U10);
        // TS10 is 20 s, so it would have run out in this wait had the confirmation not stopped it.
        Wait(21000);
        EXPECT_TRUE(TakeErrors().empty()) << "TS10 stopped";
        Mm(MM_RELEASE_IND, {0xFF, MM_REL_RR_CAUSE_4});
        // The second loss gets no confirmation. The pause and this wait make 19.91 s, just short
        // of TS10, and the next 200 ms go past it.
        Wait(19900);
        EXPECT_TRUE(Take(MM_ABORT_REQ).empty());
        Wait(200);   // TS10
        EXPECT_EQ(Take(MM_ABORT_REQ).size(), 1u);
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{0, CC_ERR_MM_CONNECTION}}));
        EXPECT_EQ(Calls(), 0u);
    });
}

// ---- DTMF and hold ----

void Press(u8 key) { Post(CC_STARTDTMF_REQ, {0x00, key}); }
void Release() { Post(CC_STOPDTMF_REQ, {0x00}); }
void Key(u8 key)
{
    // Two posts, so a full key press takes 20 ms here, far less than the 10 s that CC waits for
    // the network to answer a START DTMF.
    Press(key);
    Release();
}
const Bytes kStartDtmfAck1 = {0x83, 0x36, 0x2C, '1'};
const Bytes kStopDtmfAck = {0x83, 0x32};
Bytes StartDtmf(u8 key) { return {0x03, 0x35, 0x2C, key}; }
const Bytes kStopDtmf = {0x03, 0x31};

TEST(CcDtmf, TheTwentiethUnacknowledgedKeyIsRefused)
{
    RunCc([] {
        CallActive(0);
        TakeAir();
        // The 19 keys take 380 ms, so no exchange times out and frees a place in the meantime. The
        // key being sent counts as well: it stays in the ring until its exchange is over.
        for (u8 i = 0; i < 19; ++i) { Key('0' + i % 10); }
        EXPECT_TRUE(TakeErrors().empty());
        Press('9');
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{0, CC_ERR_DTMF_FULL}}));
        EXPECT_EQ(TakeAir(), One(StartDtmf('0'))) << "one exchange at a time";
        EndAllCalls();
    });
}

TEST(CcDtmf, KeysGoOneExchangeAtATimeWithStopAsSoonAsAckAndReleaseHaveCome)
{
    RunCc([] {
        CallActive(0);
        TakeAir();
        Key('1');   // released before the acknowledgement
        // This press has no release yet, and that decides what follows: '1' gets its STOP straight
        // after the acknowledgement, whereas '2' gets it only when Release() is posted.
        Press('2');
        EXPECT_EQ(TakeAir(), One(StartDtmf('1')));
        Net(kStartDtmfAck1);
        EXPECT_EQ(TakeAir(), One(kStopDtmf)) << "STOP right after the acknowledgement";
        Net(kStopDtmfAck);
        EXPECT_EQ(TakeAir(), One(StartDtmf('2')));
        Net({0x83, 0x36, 0x2C, '2'});
        EXPECT_TRUE(TakeAir().empty()) << "the key is still pressed";
        Release();
        EXPECT_EQ(TakeAir(), One(kStopDtmf));
        // A key the network never answers is skipped when T336 runs out.
        Net(kStopDtmfAck);
        Key('3');
        Key('4');
        // Cause #63 is 0x80 | 63 = 0xBF. A rejected key has no tone to stop, so CC goes straight
        // on to '4' without a STOP DTMF.
        Net({0x83, 0x37, 0x02, 0xE0, 0xBF});   // START DTMF REJECT for '3'
        EXPECT_EQ(TakeAir(), (std::vector<Bytes>{StartDtmf('3'), StartDtmf('4')}));
        // T336 is 10 s. Although '4' has been released, its START was not acknowledged, so no STOP
        // follows the expiry.
        Wait(10100);   // T336 of '4'
        EXPECT_TRUE(TakeAir().empty());
        Key('5');
        EXPECT_EQ(TakeAir(), One(StartDtmf('5'))) << "the ring goes on after the expiry";
        EndAllCalls();
    });
}

TEST(CcDtmf, HoldDuringDtmfDropsTheQueuedKeysAndFollowsTheCurrentExchange)
{
    RunCc([] {
        // The stack configuration is global and some scenarios narrow SsSupported, so those that
        // depend on a service start from a copy of the default.
        sap_StackCfg[0] = sap_StackCfgDefal;
        CallActive(0);
        TakeAir();
        Key('1');
        Key('2');
        Key('3');
        // At this point '1' is in its exchange and '2' and '3' are queued. The HOLD goes behind
        // the running exchange, so that the network gets the STOP for its tone first, and ahead of
        // the two keys, which are dropped.
        Post(CC_CALLHOLD_REQ, {0x00});
        EXPECT_EQ(TakeAir(), One(StartDtmf('1'))) << "HOLD waits";
        Net(kStartDtmfAck1);
        EXPECT_EQ(TakeAir(), One(kStopDtmf));
        Net(kStopDtmfAck);
        EXPECT_EQ(TakeAir(), One({0x03, 0x18})) << "HOLD, and not the keys behind";
        Net({0x83, 0x19});   // HOLD ACKNOWLEDGE
        EXPECT_EQ(Take(CC_CALLHOLD_CNF).size(), 1u);
        // 0x08 is the hold part of the auxiliary state, "call held". It changes on the network's
        // acknowledgement, and a rejected RETRIEVE leaves it as it is.
        EXPECT_EQ(CallOf(0)->AuxState, 0x08);
        Post(CC_CALLRTRV_REQ, {0x00});
        EXPECT_EQ(TakeAir(), One({0x03, 0x1C}));
        Net({0x83, 0x1E, 0x02, 0xE0, 0xA2});   // RETRIEVE REJECT #34
        const auto err = Take(CC_ERROR_IND);
        ASSERT_EQ(err.size(), 1u);
        EXPECT_EQ(Bytes(err[0].body.begin(), err[0].body.begin() + 5), (Bytes{0x00, CC_ERR_RTRV_REJ, 2, 0xE0, 0xA2}))
            << "the reject's cause goes with it";
        EXPECT_EQ(CallOf(0)->AuxState, 0x08) << "still held";
        EndAllCalls();
    });
}

TEST(CcDtmf, HoldIsRefusedWithoutTheService)
{
    RunCc([] {
        sap_StackCfg[0] = sap_StackCfgDefal;
        // Each bit stands for one service. Read together with the other scenarios: 0x01 is advice
        // of charge (missing in 0x06), 0x02 is hold (missing here) and 0x04 is multiparty (missing
        // in 0x03).
        sap_StackCfg[0].SsSupported = 0x05;
        CallActive(0);
        TakeAir();
        Post(CC_CALLHOLD_REQ, {0x00});
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{0, CC_ERR_NOT_ALLOWED}}));
        EXPECT_TRUE(TakeAir().empty());
        EndAllCalls();
    });
}

// ---- Call-related supplementary services ----

api_CcFacilityReq_t FacilityReq(u8 ti, u32 operation, u8 invokeId)
{
    api_CcFacilityReq_t req{};
    req.TI = ti;
    req.Facility.StructValid = true;
    req.Facility.InvokeId = invokeId;
    // The value is the operation code as it goes over the air: 124 appears as 0x7C in the FACILITY
    // message, 126 as 0x7E.
    req.Facility.ss_Operation = static_cast<api_SsOperation_t>(operation);
    return req;
}
// The facility parts of a CC_FACILITY_IND: {StructValid, Status, InvokeId, ss_Operation,
// crss_ErrorInd.Cause, crss_ErrorInd.Code} of the first.
struct FacilityInd {
    u8 valid, status, invokeId;
    u32 operation;
    u8 errorCause, errorCode;
    bool operator==(const FacilityInd&) const = default;
};
FacilityInd FacilityOf(const Got& g)
{
    // The facility record starts at octet 4 of a CC_FACILITY_IND, so this fits no other message.
    // The fields are copied out, and the result does not depend on `g` staying alive.
    const api_CrssFacilityIndIE_t* f = reinterpret_cast<const api_CrssFacilityIndIE_t*>(g.body.data() + 4);
    return {f->StructValid, f->Status, f->InvokeId, f->ss_Operation, f->crss_ErrorInd.Cause, f->crss_ErrorInd.Code};
}
std::ostream& operator<<(std::ostream& os, const FacilityInd& f)
{
    // The casts make the u8 fields print as numbers; a stream would otherwise write them as
    // characters in a failure message.
    return os << "{" << int(f.valid) << ", " << int(f.status) << ", " << int(f.invokeId) << ", " << f.operation << ", "
              << int(f.errorCause) << ", " << int(f.errorCode) << "}";
}
std::vector<u8> AuxStates()
{
    std::vector<u8> out;
    // Looks at mobile calls 0 to 2 in TI order and skips those that do not exist. A missing call
    // shortens the list, so a comparison with a fixed list also checks that the calls are there.
    for (u8 ti = 0; ti < 3; ++ti) {
        if (CallOf(ti) != nullptr) { out.push_back(CallOf(ti)->AuxState); }
    }
    return out;
}

// Call 0 held, call 1 active.
void OneHeldOneActive()
{
    sap_StackCfg[0] = sap_StackCfgDefal;
    CallActive(0);
    // The hold has to be acknowledged before the second call is set up, so that call 0 is the held
    // one (state 8) and call 1 the active one (state 0). Everything recorded on the way is dropped
    // at the end.
    Post(CC_CALLHOLD_REQ, {0x00});
    Net({0x83, 0x19});
    CallActive(1);
    task_bench::Received().clear();
}

TEST(CcSs, BuildingMultipartyMovesTheAuxiliaryStatesAndAResultJoinsTheCalls)
{
    RunCc([] {
        OneHeldOneActive();
        Post(CC_FACILITY_REQ, BodyOf(FacilityReq(0x01, 124, 7)));
        // FACILITY, invoke 7 of buildMPTY (TS 24.084), and both calls in "MPTY request".
        EXPECT_EQ(TakeAir(), One({0x13, 0x3A, 0x08, 0xA1, 0x06, 0x02, 0x01, 0x07, 0x02, 0x01, 0x7C}));
        // The hold part and the multiparty part of the state add up: the held call goes from 8 to
        // 9, the active one from 0 to 1. Once the result has come both are at 2, in the conference
        // and no longer held.
        EXPECT_EQ(AuxStates(), (std::vector<u8>{9, 1}));
        Net({0x93, 0x3A, 0x05, 0xA2, 0x03, 0x02, 0x01, 0x07});   // return result
        const auto ind = Take(CC_FACILITY_IND);
        ASSERT_EQ(ind.size(), 1u);
        // The return result holds nothing but the invoke ID 7. CC has to find the pending request
        // by it to report operation 124; status 11 marks a result, 12 an error.
        EXPECT_EQ(FacilityOf(ind[0]), (FacilityInd{1, 11, 7, 124, 0, 0}));
        EXPECT_EQ(AuxStates(), (std::vector<u8>{2, 2}));
        // A third call joins the conference running: it alone asks.
        CallActive(2);
        TakeAir();
        Post(CC_FACILITY_REQ, BodyOf(FacilityReq(0x02, 124, 8)));
        EXPECT_EQ(TakeAir().size(), 1u);
        EXPECT_EQ(AuxStates(), (std::vector<u8>{2, 2, 9}));
        // TMPTY is 10 s. Only the asking call goes back to its former state; the two calls already
        // in the conference stay at 2.
        Wait(10100);   // TMPTY
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{2, CC_ERR_TIMER}}));
        EXPECT_EQ(AuxStates(), (std::vector<u8>{2, 2, 0})) << "TMPTY gives the states back";
        EndAllCalls();
    });
}

TEST(CcSs, AReturnErrorRestoresTheAuxiliaryStates)
{
    RunCc([] {
        OneHeldOneActive();
        Post(CC_FACILITY_REQ, BodyOf(FacilityReq(0x01, 124, 7)));
        TakeAir();
        Net({0x93, 0x3A, 0x08, 0xA3, 0x06, 0x02, 0x01, 0x07, 0x02, 0x01, 0x7E});   // return error 126
        const auto ind = Take(CC_FACILITY_IND);
        ASSERT_EQ(ind.size(), 1u);
        // The 126 in this message is an error code, not the transfer operation of the same number.
        // The operation reported, 124, comes from the pending request, and 0xA3 is the tag of the
        // return error.
        EXPECT_EQ(FacilityOf(ind[0]), (FacilityInd{1, 12, 7, 124, 0xA3, 126}));
        EXPECT_EQ(AuxStates(), (std::vector<u8>{8, 0}));
        Wait(10100);
        EXPECT_TRUE(TakeErrors().empty()) << "TMPTY stopped by the answer";
        EndAllCalls();
    });
}

TEST(CcSs, TransferRunsUnderTectAndUnsupportedRequestsAreRefused)
{
    RunCc([] {
        OneHeldOneActive();
        Post(CC_FACILITY_REQ, BodyOf(FacilityReq(0x01, 126, 3)));
        // This invoke has the indefinite length form: 0x80 in place of a length and two zero
        // octets at the end. These count in the element's length: 2 + 3 + 3 + 2 = 10 = 0x0A.
        EXPECT_EQ(TakeAir(), One({0x13, 0x3A, 0x0A, 0xA1, 0x80, 0x02, 0x01, 0x03, 0x02, 0x01, 0x7E, 0x00, 0x00}));
        Wait(10100);   // TECT
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{1, CC_ERR_TIMER}}));
        sap_StackCfg[0].SsSupported = 0x03;   // no multiparty
        Post(CC_FACILITY_REQ, BodyOf(FacilityReq(0x01, 124, 4)));
        // Operation 16 is the one the network's notifications carry. Sent as a request it is
        // refused, whatever services are configured.
        Post(CC_FACILITY_REQ, BodyOf(FacilityReq(0x01, 16, 5)));
        EXPECT_EQ(TakeErrors(), (std::vector<std::pair<u8, u8>>{{1, CC_ERR_NOT_ALLOWED}, {1, CC_ERR_NOT_ALLOWED}}));
        EXPECT_TRUE(TakeAir().empty());
        EndAllCalls();
    });
}

TEST(CcSs, DeflectionKeepsTheWholeDeflectedToNumber)
{
    std::vector<PeerCheck> checks;
    RunCc([&checks] {
        NetworkCallConfirmed(0);
        TakeAir();
        api_CcDiscReq_t req{};
        req.TI = 0x08;
        req.CauseLen = 2;
        req.Cause[0] = 0xE0;
        req.Cause[1] = 0x80 | 21;   // call rejected
        // The deflection travels inside the DISCONNECT and not in a FACILITY message of its own,
        // so the facility part of the request is copied into the disconnect request.
        req.Facility = FacilityReq(0x08, 117, 9).Facility;
        // An international number of 22 digits: 12 octets, more than a shorter record would keep.
        const Bytes number = {0x91, 0x44, 0x97, 0x00, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56};
        req.Facility.crss_Deflec.DTNLen = static_cast<u8>(number.size());
        std::memcpy(req.Facility.crss_Deflec.DTN, number.data(), number.size());
        Post(CC_DISC_REQ, BodyOf(req));
        const auto air = TakeAir();
        ASSERT_EQ(air.size(), 1u);
        checks.push_back({"DISCONNECT with call deflection", Gsmtap::DtapUplink, air[0],
                          {{"gsm_a.dtap.msg_cc_type", "0x25"}, {"gsm_old.localValue", "117"},
                           {"gsm_ss.deflectedToNumber", "914497001234567890123456"}}});
        // No answer: T305 reports the deflection failed and releases.
        Wait(5100);
        const auto ind = Take(CC_FACILITY_IND);
        ASSERT_EQ(ind.size(), 1u);
        // No answer came from the network, so CC makes up the return error itself: invoke ID 0 and
        // not the 9 of the request, tag 0xA3 and error code 34. The RELEASE then repeats the
        // framework's cause #21, 0x80 | 21 = 0x95.
        EXPECT_EQ(FacilityOf(ind[0]), (FacilityInd{1, 12, 0, 117, 0xA3, 34}));
        EXPECT_EQ(TakeAir(), One({0x83, 0x2D, 0x08, 0x02, 0xE0, 0x95}));
        EndAllCalls();
    });
    ExpectTsharkReadsTheSame(checks);
}

TEST(CcSs, NotificationsReachTheFramework)
{
    struct Case {
        const char* what;
        Bytes facility;   // the Facility IE contents
        FacilityInd ind;
    } cases[] = {
        {"call held (notifySS: SS-Code hold, callOnHold-Indicator 1)",
         {0xA1, 0x0E, 0x02, 0x01, 0x01, 0x02, 0x01, 0x10, 0x30, 0x06, 0x81, 0x01, 0x42, 0x8F, 0x01, 0x01}, {1, 5, 1, 16, 0, 0}},
    };
    RunCc([&cases] {
        CallActive(0);
        TakeAir();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Bytes m = {0x83, 0x3A, static_cast<u8>(c.facility.size())};
            m.insert(m.end(), c.facility.begin(), c.facility.end());
            Net(m);
            const auto ind = Take(CC_FACILITY_IND);
            EXPECT_EQ(ind.size(), 1u);
            // A plain check with a guard, not an ASSERT: leaving the lambda here would skip
            // EndAllCalls and leave the call's blocks out of their pools.
            if (!ind.empty()) { EXPECT_EQ(FacilityOf(ind[0]), c.ind); }
            EXPECT_TRUE(TakeAir().empty()) << "a notification is not answered";
        }
        EndAllCalls();
    });
}

// ---- Advice of charge ----

// FACILITY from the network for the mobile's call 0: forwardChargeAdvice, invoke 4, SS-Code AoCC,
// e1 10 (one octet), e2 500 (two octets).
const Bytes kChargeAdvice = {0x83, 0x3A, 0x16, 0xA1, 0x14, 0x02, 0x01, 0x04, 0x02, 0x01, 0x7D, 0x30, 0x0C,
                             0x80, 0x01, 0x71, 0xA1, 0x07, 0x81, 0x01, 0x0A, 0x82, 0x02, 0x01, 0xF4};
// Its acknowledgement: a Return Result holding invoke 4.
const Bytes kChargeAdviceAck = {0x03, 0x3A, 0x05, 0xA2, 0x03, 0x02, 0x01, 0x04};

// How the "Sim" double answers CC's read of EF SST.
enum class SimAnswers { Whole, Wrongly, Never };

// Answers the request `reqId` waiting at the "Sim" double, in the mailbox the request names.
bool AnswerSim(u32 reqId, u32 answerId, const Bytes& body)
{
    const auto req = Take(reqId);
    // Exactly one request may be waiting. None means that CC did not ask, several that it asked
    // again before it had its answer; either way nothing is posted and the caller's check fails.
    if (req.size() != 1) { return false; }
    task_bench::Post(req[0].At(0), answerId, 0, body);
    Settle();
    return true;
}

// Plays the card for the service-table read CC makes: its file status and its octets, or
// another answer, or none. The table is EF SST (file 21) unless `file` says EF UST (66).
void ServeSst(const Bytes& sst, SimAnswers how, u8 file = 21)
{
    if (how == SimAnswers::Never) {
        // The request is left unanswered until CC gives up after 10 s and then thrown away, so
        // that the next AnswerSim does not count it.
        Wait(10100);   // the exchange's bound
        Take(SIM_ELEM_FILE_STATUS_REQ);
        return;
    }
    if (how == SimAnswers::Wrongly) {
        // A confirmation of another kind, though with status 90 00. CC must take it as a failed
        // read and not look for a file size in it.
        EXPECT_TRUE(AnswerSim(SIM_ELEM_FILE_STATUS_REQ, SIM_READ_RECORD_CNF, {0x90, 0x00, 21}));
        return;
    }
    // After the status words 90 00 comes the card's file description, with the file size high
    // octet first in octets 4 and 5. For a table of four octets that is 00 04, and CC has to ask
    // for just these four in its read.
    const Bytes status = {0x90, 0x00, 0x00, 0x00, 0x00, static_cast<u8>(sst.size()), 0x6F, 0x38, 0x04, 0x00, 0x14, 0xF0};
    ASSERT_TRUE(AnswerSim(SIM_ELEM_FILE_STATUS_REQ, SIM_ELEM_FILE_STATUS_CNF, status));
    // Of() only looks at the request and leaves it in the recorder, because AnswerSim below has to
    // take it to find the mailbox for the answer.
    const auto read = task_bench::Of(task_bench::Message(SIM_READ_BINARY_REQ));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(Bytes(read[0].body.begin() + 1, read[0].body.begin() + 6), (Bytes{file, 0, 0, static_cast<u8>(sst.size()), 0}))
        << "the table from its start, whole";
    Bytes data = {0x90, 0x00, file};
    data.insert(data.end(), sst.begin(), sst.end());
    ASSERT_TRUE(AnswerSim(SIM_READ_BINARY_REQ, SIM_READ_BINARY_CNF, data));
}

struct ChargeReport {
    u8 valid, invokeId;
    u32 operation, code;
    std::array<u16, 7> charge;
    bool operator==(const ChargeReport&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ChargeReport& r)
{
    os << "{" << int(r.valid) << ", " << int(r.invokeId) << ", " << r.operation << ", " << r.code << ",";
    for (u16 e : r.charge) { os << " " << e; }
    return os << "}";
}
ChargeReport ChargeReportOf(const Got& g)
{
    const api_CrssFacilityIndIE_t* f = reinterpret_cast<const api_CrssFacilityIndIE_t*>(g.body.data() + 4);
    const api_CrssChargInfo_t& c = f->crss_ChargInfo;
    return {f->StructValid, f->InvokeId, f->ss_Operation, f->ss_Code, {c.e1, c.e2, c.e3, c.e4, c.e5, c.e6, c.e7}};
}
// Marks a charge element that the message did not contain, so that it cannot be mistaken for a
// real value of 0. The advice above carries e1 = 0x0A = 10 and e2 = 0x01F4 = 500; e3 to e7 are
// absent.
constexpr u16 kAbsent = 0xFFFF;
const ChargeReport kReported{1, 4, 125, 0x71, {10, 500, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent}};
// What the framework gets when the advice is not offered: the invoke ID survives, while operation,
// SS code and all seven elements are blank.
const ChargeReport kInvokeOnly{1, 4, 0, 0, {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent}};

TEST(CcCharge, AdviceIsAcknowledgedAndReportedOnlyWhenTheSimAndTheStackOfferIt)
{
    struct Case {
        const char* what;
        u8 ssSupported;
        u8 sstOctet2;   // services 5 to 8: advice of charge in bits 1 (allocated) and 2 (activated)
        SimAnswers sim;
        bool offered;
    } cases[] = {
        {"offered", 0x07, 0x0F, SimAnswers::Whole, true},
        {"not configured for the stack", 0x06, 0x0F, SimAnswers::Whole, false},
        {"allocated, not activated on the SIM", 0x07, 0x01, SimAnswers::Whole, false},
        {"another answer than the file status", 0x07, 0x0F, SimAnswers::Wrongly, false},
        {"no answer from the SIM", 0x07, 0x0F, SimAnswers::Never, false},
    };
    std::vector<PeerCheck> checks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunCc([&c, &checks] {
            sap_StackCfg[0] = sap_StackCfgDefal;
            sap_StackCfg[0].SsSupported = c.ssSupported;
            CallActive(0);
            TakeAir();
            // CC answers nothing yet. It first reads the service table from the card, so the
            // acknowledgement and the indication can be checked only once ServeSst has run.
            Net(kChargeAdvice);
            ServeSst({0xFF, c.sstOctet2, 0xFF, 0x3F}, c.sim);
            const auto air = TakeAir();
            if (c.offered) {
                EXPECT_EQ(air, One(kChargeAdviceAck));
                if (!air.empty()) {
                    checks.push_back({"FACILITY acknowledging a charge advice", Gsmtap::DtapUplink, air[0],
                                      {{"gsm_a.dtap.msg_cc_type", "0x3a"}, {"gsm_old.invokeID", "4"}}});
                }
            } else {
                EXPECT_TRUE(air.empty()) << "not acknowledged";
            }
            auto ind = Take(CC_FACILITY_IND);
            ASSERT_EQ(ind.size(), 1u);
            EXPECT_EQ(ChargeReportOf(ind[0]), c.offered ? kReported : kInvokeOnly);

            // The next advice: from the copy of the table once read, else the SIM asked again.
            Net(kChargeAdvice);
            if (c.sim == SimAnswers::Whole) {
                EXPECT_TRUE(Take(SIM_ELEM_FILE_STATUS_REQ).empty()) << "the table's copy used";
            } else {
                // A failed read must not be remembered as "not offered". The SIM is asked again,
                // this time gives the whole table, and the advice is acknowledged although the
                // first one was not.
                ServeSst({0xFF, c.sstOctet2, 0xFF, 0x3F}, SimAnswers::Whole);
            }
            // For "no answer from the SIM" `offered` is false, yet one acknowledgement is due, as
            // the second read succeeded. For "allocated, not activated" the stored table still
            // says no, and none is due.
            EXPECT_EQ(TakeAir().size(), c.offered || c.sim != SimAnswers::Whole ? 1u : 0u);
            EXPECT_EQ(Take(CC_FACILITY_IND).size(), 1u);
            EXPECT_EQ(StateOf(0), CC_U10) << "the call goes on";
            EndAllCalls();
        });
    }
    ExpectTsharkReadsTheSame(checks);
}

// A USIM has no EF SST: its EF UST tells instead, advice of charge being service 13 there (bit 5
// of octet 2, one bit: available).
TEST(CcCharge, AUsimOffersAdviceByItsOwnServiceTable)
{
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "service 13 available" : "service 13 not available");
        RunCc([offered] {
            sap_StackCfg[0] = sap_StackCfgDefal;
            sap_StackCfg[0].SsSupported = 0x07;
            CallActive(0);
            TakeAir();
            Net(kChargeAdvice);
            // Status 6A 82 is the card's "file not found". CC takes it as a reason to try the
            // other table, file 66, and not as a final no.
            ASSERT_TRUE(AnswerSim(SIM_ELEM_FILE_STATUS_REQ, SIM_ELEM_FILE_STATUS_CNF, {0x6A, 0x82, 21})) << "no EF SST";
            // Service 13 is bit 13 - 8 = 5 of octet 2, which is 0x10. The opposite case sets every
            // other bit of that octet, 0xEF, so a test of the wrong bit would give the wrong
            // answer in both cases.
            ServeSst({0x00, static_cast<u8>(offered ? 0x10 : 0xEF), 0x00, 0x00}, SimAnswers::Whole, 66);
            EXPECT_EQ(TakeAir().size(), offered ? 1u : 0u);
            const auto ind = Take(CC_FACILITY_IND);
            ASSERT_EQ(ind.size(), 1u);
            EXPECT_EQ(ChargeReportOf(ind[0]), offered ? kReported : kInvokeOnly);
            EndAllCalls();
        });
    }
}

// The card may change between calls (its removal ends every call): the first advice of a later
// call reads the table of the card then in the slot, not the copy of the one before.
TEST(CcCharge, TheTableIsReadAgainOnceTheCallsHaveEnded)
{
    RunCc([] {
        sap_StackCfg[0] = sap_StackCfgDefal;
        sap_StackCfg[0].SsSupported = 0x07;
        CallActive(0);
        TakeAir();
        Net(kChargeAdvice);
        ServeSst({0xFF, 0x0F, 0xFF, 0x3F}, SimAnswers::Whole);
        EXPECT_EQ(TakeAir().size(), 1u);
        // The end of the last call is what makes CC forget its copy of the table. If the copy were
        // kept, the next advice would send no request and ServeSst would fail.
        EndAllCalls();
        Take(CC_FACILITY_IND);
        CallActive(0);
        TakeAir();
        Net(kChargeAdvice);
        ServeSst({0xFF, 0x01, 0xFF, 0x3F}, SimAnswers::Whole);   // another card: not activated
        EXPECT_TRUE(TakeAir().empty()) << "not acknowledged";
        EndAllCalls();
    });
}

// ---- Air input never stops CC ----

TEST(CcTask, SeededMessagesOfEveryTypeNeverStopCcOrReadOutsideTheirBuffer)
{
    RunCc([] {
        // A fixed seed makes a failing run repeat exactly. It must not be zero: shifts and
        // exclusive-ors of zero give zero for ever.
        u32 seed = 0x2545F491u;
        auto next = [&seed] {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            return seed;
        };
        // IEIs with the lengths that fill their records and pass them.
        const u8 ieis[] = {0x04, 0x08, 0x1C, 0x1E, 0x4C, 0x4D, 0x5C, 0x5D, 0x74, 0x75, 0x7E, 0x34, 0xA0};
        for (int round = 0; round < 400; ++round) {
            // A random message may well end the call. Setting up a new active one keeps most of
            // the input from ending at the check for an unknown TI.
            if (Calls() == 0) { CallActive(0); }
            Bytes m = {static_cast<u8>((next() & 0xF0) | 3), static_cast<u8>(next() & 0x3F)};
            const int ies = static_cast<int>(next() % 4);
            for (int i = 0; i < ies; ++i) {
                m.push_back(ieis[next() % std::size(ieis)]);
                // One length in three is anything from 0 to 255, the others lie between 28 and
                // 167. The filling stops at 251 octets in all, so a length octet can promise more
                // than the message holds.
                const u8 len = static_cast<u8>(next() % 3 == 0 ? next() % 256 : 28 + next() % 140);
                m.push_back(len);
                for (u8 k = 0; k < len && m.size() < 251; ++k) { m.push_back(static_cast<u8>(next())); }
            }
            // One message in five is cut at a random place, which can fall inside an element. The
            // new size lies between 2 and the old size, so TI and type always survive and the
            // message is not lengthened.
            if (next() % 5 == 0) { m.resize(2 + next() % (m.size() - 1)); }
            Net(m);
        }
        task_bench::Received().clear();
        // This doubles as the proof that CC still works: the calls are gone only if the task takes
        // the release from its mailbox and acts on it.
        EndAllCalls();
    });
}

// ---- Independent readers ----

TEST(CcPeers, TsharkReadsEveryMessageCcSendsAsTheTestSetIt)
{
    std::vector<PeerCheck> checks;
    RunCc([&checks] {
        auto check = [&checks](const char* what, Fields fields) {
            // Applies the same fields to every message sent since the last check. A step that sent
            // two messages, or none, upsets the total of eleven tested after the run.
            for (const Bytes& air : TakeAir()) { checks.push_back({what, Gsmtap::DtapUplink, air, fields}); }
        };
        CallInitiated(0);
        check("SETUP", {{"gsm_a.dtap.msg_cc_type", "0x05"}, {"gsm_a.dtap.ti_flag", "0"},
                        {"gsm_a.dtap.cld_party_bcd_num", "1234"}, {"gsm_a.dtap.itc", "0x00"}});
        Net({0x83, 0x34});
        check("STATUS", {{"gsm_a.dtap.msg_cc_type", "0x3d"}, {"gsm_a.dtap.cause", "0x1e"}, {"gsm_a.dtap.call_state", "1"}});
        Net({0x83, 0x07});
        check("CONNECT ACKNOWLEDGE", {{"gsm_a.dtap.msg_cc_type", "0x0f"}});
        Disc(0, {0xE0, 0x91});
        check("DISCONNECT", {{"gsm_a.dtap.msg_cc_type", "0x25"}, {"gsm_a.dtap.cause", "0x11"}});
        // T305 runs out after 5 s and the RELEASE follows, repeating the framework's cause #17
        // (0x91, read back as 0x11). The network's RELEASE then ends the call, which frees TI 0
        // for the emergency call.
        Wait(5010);
        check("RELEASE", {{"gsm_a.dtap.msg_cc_type", "0x2d"}, {"gsm_a.dtap.cause", "0x11"}});
        Net({0x83, 0x2D});
        SetupCall(MM_CALL_EMERGENCY);
        Mm(MM_ESTAB_CNF, {Pdti(0)});
        check("EMERGENCY SETUP", {{"gsm_a.dtap.msg_cc_type", "0x0e"}});
        Net({0x83, 0x2A});
        // Speech is reported before the network call so that its ALERTING and CONNECT leave with
        // their requests and each shows up at its own check.
        Post(RR_CHANMODE_IND, {1, 0, 0, 0});
        NetworkCallConfirmed(3);
        check("CALL CONFIRMED", {{"gsm_a.dtap.msg_cc_type", "0x08"}, {"gsm_a.dtap.ti_flag", "1"}, {"gsm_a.dtap.tio", "3"}});
        Post(CC_ALERT_REQ, {0x0B});
        check("ALERTING", {{"gsm_a.dtap.msg_cc_type", "0x01"}, {"gsm_a.dtap.ti_flag", "1"}});
        Post(CC_CONNECT_REQ, {0x0B});
        check("CONNECT", {{"gsm_a.dtap.msg_cc_type", "0x07"}});
        api_CcUserInfoReq_t info{};
        info.TI = 0x0B;
        info.UserUserLen = 3;
        info.MoreData = 1;
        info.UserUser[0] = 0x04;   // IA5 characters
        info.UserUser[1] = 0x41;
        info.UserUser[2] = 0x42;
        Post(CC_USER_INFO_REQ, BodyOf(info));
        check("USER INFORMATION", {{"gsm_a.dtap.msg_cc_type", "0x10"}});
        Net({0xE3, 0x07});   // CONNECT for no call
        check("RELEASE COMPLETE", {{"gsm_a.dtap.msg_cc_type", "0x2a"}, {"gsm_a.dtap.cause", "0x51"}});
        EndAllCalls();
    });
    ASSERT_EQ(checks.size(), 11u);
    ExpectTsharkReadsTheSame(checks);
}

// libosmocore's reading of a bearer capability IE: its length octet at lv[0].
gsm_mncc_bearer_cap OsmoBearer(const u8* lv)
{
    // `lv` must point at the length octet, not at the IEI, and as many octets as it says must
    // follow within the message.
    gsm_mncc_bearer_cap bcap{};
    EXPECT_EQ(gsm48_decode_bearer_cap(&bcap, lv), 0);
    return bcap;
}
std::vector<int> SpeechVersions(const gsm_mncc_bearer_cap& bcap)
{
    std::vector<int> out;
    for (int v : bcap.speech_ver) {
        // libosmocore ends the list with a negative entry; entries behind it mean nothing.
        if (v < 0) { break; }
        out.push_back(v);
    }
    return out;
}

TEST(CcPeers, LibosmocoreReadsTheBearerCapabilitiesCcSends)
{
    RunCc([] {
        // Two bearers: speech, and speech of half rate version 1 only (3a 0x81).
        api_CcSetupReq_t req = SetupReq();
        req.Bearer2Len = 2;
        req.Bearer2[0] = 0x60;
        req.Bearer2[1] = 0x81;
        Post(CC_SETUP_REQ, BodyOf(req));
        Mm(MM_ESTAB_CNF, {Pdti(0)});
        const auto setup = TakeAir();
        ASSERT_EQ(setup.size(), 1u);
        const Bytes& m = setup[0];
        // SETUP: TI and type, repeat indicator (circular), bearer 1, bearer 2, called number.
        ASSERT_GE(m.size(), 15u);
        EXPECT_EQ(m[2], 0xD1);
        ASSERT_EQ(m[3], 0x04);
        const gsm_mncc_bearer_cap first = OsmoBearer(&m[4]);
        EXPECT_EQ(first.transfer, GSM48_BCAP_ITCAP_SPEECH);
        EXPECT_EQ(first.radio, GSM48_BCAP_RRQ_DUAL_FR);
        // One version per octet in the order of preference the framework gave: 04, 02, 00, 05 and
        // 81 read as 4, 2, 0, 5 and 1, the top bit of the last one only marking the end.
        EXPECT_EQ(SpeechVersions(first), (std::vector<int>{4, 2, 0, 5, 1}));
        // The first bearer has its IEI at 3, its length at 4 and its contents from 5, so the next
        // element starts at 5 + 6 = 11. The size check above covers both bearers: 3 + 8 + 4 = 15
        // octets.
        const size_t second = 5 + m[4];
        ASSERT_EQ(m[second], 0x04);
        EXPECT_EQ(SpeechVersions(OsmoBearer(&m[second + 1])), (std::vector<int>{1}));

        // The network's call confirmed with the framework's bearer.
        Net({0x13, 0x05, 0x04, 0x01, 0xA0});
        api_CcCallConfReq_t conf{};
        conf.TI = 0x09;
        conf.Bearer1Len = 3;
        conf.Bearer1[0] = 0x40;   // speech, full rate preferred
        conf.Bearer1[1] = 0x02;   // full rate version 2
        conf.Bearer1[2] = 0x80;   // full rate version 1, last
        Post(CC_CALLCONF_REQ, BodyOf(conf));
        const auto confirmed = TakeAir();
        ASSERT_EQ(confirmed.size(), 1u);
        // Header 2, IEI, length and three octets of contents make 7, so the decoder stays within
        // the message if CC sent the framework's bearer as given.
        ASSERT_GE(confirmed[0].size(), 7u);
        ASSERT_EQ(confirmed[0][2], 0x04);
        const gsm_mncc_bearer_cap bcap = OsmoBearer(&confirmed[0][3]);
        EXPECT_EQ(bcap.radio, GSM48_BCAP_RRQ_DUAL_HR);
        EXPECT_EQ(SpeechVersions(bcap), (std::vector<int>{2, 0}));
        EndAllCalls();
    });
}

// CC messages of other implementations (../shared/corpus/cc_ss.tsv) through the whole task: each
// reaches the framework as the indication its type asks for, in a call in the state it needs.
TEST(CcPeers, CorpusMessagesReachTheFramework)
{
    enum Prep { kNone, kMobileCall, kNetworkCall, kNetworkConnecting };
    struct Row {
        const char* what;
        Prep prep;
        Bytes message;
        u32 indication;
    } rows[] = {
        {"CCS-002 ALERTING (osmo-msc msc_vlr_test_call.c:288)", kMobileCall, {0x83, 0x01}, CC_ALERT_IND},
        {"CCS-003 CALL PROCEEDING (osmo-msc msc_vlr_test_call.c:281)", kMobileCall, {0x83, 0x02}, CC_CALLPROC_IND},
        {"CCS-004 CONNECT with progress (pycrate test_mobile.py:114)", kMobileCall, {0x83, 0x07, 0x1E, 0x02, 0xE2, 0x81},
         CC_CONNECT_IND},
        {"CCS-005 CONNECT (osmo-msc msc_vlr_test_call.c:292)", kMobileCall, {0x83, 0x07}, CC_CONNECT_IND},
        {"CCS-006 CONNECT ACKNOWLEDGE", kNetworkConnecting, {0x03, 0x0F}, CC_CONNECTACK_IND},
        {"CCS-008 PROGRESS", kMobileCall, {0x83, 0x03, 0x02, 0xE2, 0xA0}, CC_PROG_IND},
        {"CCS-009 RELEASE #16", kMobileCall, {0x83, 0x2D, 0x08, 0x02, 0xE0, 0x90}, CC_REL_IND},
        {"CCS-010 RELEASE", kMobileCall, {0x83, 0x2D}, CC_REL_IND},
        {"CCS-012 RELEASE #47", kNetworkCall, {0x03, 0x2D, 0x08, 0x02, 0xE1, 0xAF}, CC_REL_IND},
        {"CCS-014 SETUP (osmo-msc)", kNone, {0x03, 0x05, 0x04, 0x01, 0xA0, 0x5C, 0x08, 0x11, 0x83, 0x33, 0x06, 0x00, 0x00, 0x00, 0xF0},
         CC_SETUP_IND},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RunCc([&row] {
            // The state decides whether a message is accepted or answered with STATUS. A mobile
            // call is left in U1, where the network's answers to a SETUP are expected; the SETUP
            // row prepares nothing, as it makes its own call.
            if (row.prep == kMobileCall) { CallInitiated(0); }
            if (row.prep == kNetworkCall || row.prep == kNetworkConnecting) { NetworkCallConfirmed(0); }
            if (row.prep == kNetworkConnecting) { Post(CC_CONNECT_REQ, {0x08}); }
            // Drops what the preparation caused at every double, so that the single indication and
            // the air messages counted below come from the corpus message alone.
            task_bench::Received().clear();
            Net(row.message);
            EXPECT_EQ(Take(row.indication).size(), 1u);
            // Nothing but the CONNECT ACKNOWLEDGE a CONNECT asks for: no STATUS, no RELEASE COMPLETE.
            const auto air = TakeAir();
            EXPECT_EQ(air, row.indication == CC_CONNECT_IND ? One({0x03, 0x0F}) : std::vector<Bytes>{});
            EndAllCalls();
        });
    }
}

}  // namespace
