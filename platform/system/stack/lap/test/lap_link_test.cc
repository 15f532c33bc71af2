// LAPDm's link procedures and frames, driven frame by frame: the network's frames are given to
// LAPDm as layer 1 would, and what layer 1 takes from the queues is looked at octet by octet.
#include <gtest/gtest.h>

#include <osmocom/gsm/protocol/gsm_08_58.h>

#include "itf_l1.h"
#include "itf_lap.h"
#include "lap.h"
#include "lap_harness.h"
#include "sxr_mem.h"

namespace {

using namespace lap_test;

// Network frames on SAPI 0 (TS 44.006 3.2-3.8): commands carry C/R = 1, responses C/R = 0.
constexpr u8 kCmd = 0x03, kRsp = 0x01;
// The length octet is the size shifted past the M bit, which stays clear, with the lowest bit set:
// 7 octets give 0x1D. No fill octets are added.
std::vector<u8> U(u8 addr, u8 control, const std::vector<u8>& info = {})
{
    std::vector<u8> f = {addr, control, static_cast<u8>((info.size() << 2) | 1)};
    f.insert(f.end(), info.begin(), info.end());
    return f;
}
std::vector<u8> I(u8 ns, u8 nr, bool p, const std::vector<u8>& info, bool more = false)
{
    std::vector<u8> f = {kCmd, static_cast<u8>((nr << 5) | (p ? 0x10 : 0) | (ns << 1)),
                         static_cast<u8>((info.size() << 2) | (more ? 2 : 0) | 1)};
    f.insert(f.end(), info.begin(), info.end());
    return f;
}
// With no information the length octet is 0x01: an RR response with N(R) = 2 is 01 41 01.
std::vector<u8> S(u8 addr, u8 type, u8 nr, bool pf) { return U(addr, static_cast<u8>((nr << 5) | (pf ? 0x10 : 0) | type)); }
constexpr u8 kRR = 0x01, kREJ = 0x09;
const std::vector<u8> kUaFinal = U(kRsp, 0x73);

std::vector<u8> Octets(size_t n, u8 first)
{
    std::vector<u8> m(n);
    for (size_t i = 0; i < n; ++i) { m[i] = static_cast<u8>(first + i); }
    return m;
}

// The frames layer 1 takes within `ms`, header octets only (address, control, length).
std::vector<std::string> Headers(u32 ms)
{
    // The wait comes first so that layer 1 has time to take a frame. TakeUplink then empties the
    // record, so the next call sees only later frames.
    Sleep(ms);
    std::vector<std::string> out;
    for (const AirFrame& f : TakeUplink()) { out.push_back(Hex({f.octets[0], f.octets[1], f.octets[2]})); }
    return out;
}

// Leaves SAPI 0 in multiple-frame mode with its sequence variables at 0 and the SABM already taken
// from the uplink record. A failed ASSERT returns from this helper only, and the calling scenario
// goes on.
void Established()
{
    RrPost(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, {}, LAP_CHAN_SDCCH);
    // The mobile's commands carry C/R = 0 and its responses C/R = 1, the reverse of the network's,
    // so its SABM starts with 01 and its UA with 03.
    EXPECT_EQ(Headers(300), (std::vector<std::string>{"013f01"})) << "SABM, P = 1, no information";
    PostFrame(kUaFinal);
    ASSERT_TRUE(WaitRr(LAP_ESTABLISH_CNF));
}

class LapLinkTest : public ::testing::Test {
protected:
    sim::Board board;
    sim::Chip chip{board};

    // The scenario is a plain function pointer, so its lambda can't capture. The default T200 of
    // 400 frames lasts about 1846 ms, longer than the waits for single frames, so no repetition
    // slips in. A block period of 51 frames is about 235 ms, which is why a 300 ms wait shows one
    // frame.
    void RunScenario(void (*scenario)(), u16 t200Frames = 400, u16 blockFrames = 51)
    {
        Config config;
        config.peer = false;
        config.t200Frames = t200Frames;
        config.blockFrames = blockFrames;
        const sim::RunResult r = lap_test::Run(chip, config, scenario);
        EXPECT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
    }
};

TEST_F(LapLinkTest, ContentionResolutionFailsWhenTheUaEchoesOneOctetLess)
{
    RunScenario([] {
        const std::vector<u8> initial = Octets(7, 0x05);
        RrPost(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, initial, LAP_CHAN_SDCCH);
        EXPECT_EQ(Headers(300), (std::vector<std::string>{"013f1d"})) << "SABM with 7 octets";
        // The six octets match the start of the seven sent, so only a comparison that includes the
        // length can tell them apart.
        PostFrame(U(kRsp, 0x73, Octets(6, 0x05)));
        ASSERT_TRUE(WaitRr(LAP_ESTABLISH_FAILURE_IND));
        EXPECT_EQ(RrOf(LAP_ESTABLISH_FAILURE_IND)[0].body, (std::vector<u8>{LAP_SAPI0_IDX, LAP_EST_CAUSE_CONTENTION}));
        EXPECT_EQ(lap_Fsm[0].CurState & FSM_STATE_MASK, lap_Idle);
        Done();
    });
}

TEST_F(LapLinkTest, SixSabmsThenTheFailureWhenTheLastT200Expires)
{
    RunScenario([] {
        RrPost(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, {}, LAP_CHAN_SDCCH);
        ASSERT_TRUE(WaitRr(LAP_ESTABLISH_FAILURE_IND, 1, 60000));
        const std::vector<AirFrame> sent = TakeUplink();
        ASSERT_EQ(sent.size(), 6u);
        for (const AirFrame& f : sent) { EXPECT_EQ(Hex(f.octets).substr(0, 6), "013f01"); }
        EXPECT_EQ(RrOf(LAP_ESTABLISH_FAILURE_IND)[0].body, (std::vector<u8>{LAP_SAPI0_IDX, LAP_EST_CAUSE_T200}));
        // The last T200 runs from the sixth SABM's transmission: 100 frames of 60/13 ms.
        const sim::Time waited = RrOf(LAP_ESTABLISH_FAILURE_IND)[0].at - sent.back().at;
        // 983040 / 13000 is the number of ticks in one frame, about 75.6 at 16384 ticks a second.
        // The integer division gives 7561 ticks, about 461.5 ms, and the upper bound allows 8
        // ticks more, half a millisecond.
        EXPECT_GE(waited, sim::Ticks(100u * 983040u / 13000u));
        EXPECT_LT(waited, sim::Ticks(100u * 983040u / 13000u + 8));
        Done();
    }, 100);
}

TEST_F(LapLinkTest, DiscInMultipleFrameModeIsAnsweredFirstAndRrHearsIt1361TicksAfterTheUa)
{
    RunScenario([] {
        Established();
        PostFrame(U(kCmd, 0x53));
        ASSERT_TRUE(WaitRr(LAP_RELEASE_IND));
        const std::vector<AirFrame> sent = TakeUplink();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Hex(sent[0].octets).substr(0, 6), "037301") << "UA response, F = 1";
        const RrMsg ind = RrOf(LAP_RELEASE_IND)[0];
        EXPECT_EQ(ind.body, (std::vector<u8>{LAP_SAPI0_IDX, LAP_REL_CAUSE_DISC}));
        // 1361 ticks at 16384 a second are about 83 ms. The count starts at the UA's transmission,
        // not at the arrival of the DISC.
        EXPECT_GE(ind.at - sent[0].at, sim::Ticks(1361));
        EXPECT_LT(ind.at - sent[0].at, sim::Ticks(1365));
        Done();
    });
}

TEST_F(LapLinkTest, ANewSabmWhileTheReleaseIndicationIsHeldStillGetsItsT200)
{
    RunScenario([] {
        RrPost(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, {}, LAP_CHAN_SDCCH);
        Sleep(50);
        PostFrame(kUaFinal);
        ASSERT_TRUE(WaitRr(LAP_ESTABLISH_CNF));
        (void)TakeUplink();
        // The UA answering the DISC and the next SABM leave one block (18 ms) apart, while the
        // release indication is held for about 83 ms after the UA.
        PostFrame(U(kCmd, 0x53));
        // Posted without waiting for the release indication, so the new SABM's T200 has to run
        // while that indication is still held.
        RrPost(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, {}, LAP_CHAN_SDCCH);
        ASSERT_TRUE(WaitRr(LAP_RELEASE_IND)) << "held indication delivered, no fatal stop";
        ASSERT_TRUE(WaitRr(LAP_ESTABLISH_FAILURE_IND, 1, 60000)) << "the SABM's T200 ran";
        // The first establishment's SABM was taken from the record earlier, so all six counted
        // here belong to the second one.
        size_t sabms = 0;
        for (const AirFrame& f : TakeUplink()) { sabms += Hex(f.octets).substr(0, 6) == "013f01"; }
        EXPECT_EQ(sabms, 6u);
        Done();
    }, 100, 4);
}

TEST_F(LapLinkTest, A45OctetMessageLeavesIn20_20_5AndEachSegmentWaitsForItsAcknowledgement)
{
    RunScenario([] {
        Established();
        const std::vector<u8> message = Octets(45, 0x30);
        RrPost(LAP_DATA_REQ, LAP_SAPI0_IDX, message);
        std::vector<AirFrame> first;
        // Shorter than T200, so a second frame here would be a segment sent too early and not a
        // repetition.
        Sleep(1000);
        first = TakeUplink();
        ASSERT_EQ(first.size(), 1u) << "the second segment waits for the first's acknowledgement";
        // Length octet 0x53 is 20 octets with M set, as more segments follow.
        EXPECT_EQ(Hex(first[0].octets), "010053" + Hex(Octets(20, 0x30)));
        // N(R) = 1 equals V(S), so the acknowledgement moves V(A) up, stops T200 and lets the next
        // segment go.
        PostFrame(S(kRsp, kRR, 1, false));
        EXPECT_EQ(Headers(300), (std::vector<std::string>{"010253"}));
        PostFrame(S(kRsp, kRR, 2, false));
        const std::vector<AirFrame> last = (Sleep(300), TakeUplink());
        ASSERT_EQ(last.size(), 1u);
        // The last segment has N(S) = 2 and M clear: 5 octets give 0x15. Fill octets of 0x2B bring
        // 3 + 5 up to the 23 of a block.
        EXPECT_EQ(Hex(last[0].octets), "010415" + Hex(Octets(5, 0x30 + 40)) + Hex(std::vector<u8>(15, 0x2B)));
        Done();
    });
}

TEST_F(LapLinkTest, TwoAcknowledgementsWaitingForLayer1LeaveAsOne)
{
    RunScenario([] {
        Established();
        HoldUplink(true);
        PostFrame(I(0, 0, false, {0x06, 0x15}));
        PostFrame(I(1, 0, false, {0x06, 0x16}));
        Sleep(100);
        HoldUplink(false);
        // 600 ms cover two block periods of about 235 ms, so a second RR would be seen. Control
        // 0x41 is RR with N(R) = 2, which acknowledges both frames.
        EXPECT_EQ(Headers(600), (std::vector<std::string>{"034101"})) << "one RR response, N(R) = 2";
        EXPECT_EQ(RrOf(LAP_DATA_IND).size(), 2u);
        Done();
    });
}

TEST_F(LapLinkTest, RejectOfTheOutstandingFrameResendsItWithPollAndTheCurrentNr)
{
    RunScenario([] {
        Established();
        RrPost(LAP_DATA_REQ, LAP_SAPI0_IDX, {0x05, 0x01});
        EXPECT_EQ(Headers(300), (std::vector<std::string>{"010009"}));
        PostFrame(I(0, 0, false, {0x06, 0x15}));    // the network's I frame leaves ours unacknowledged
        EXPECT_EQ(Headers(300), (std::vector<std::string>{"032101"}));
        // N(R) = 0 equals V(A) while V(S) is 1, so the frame goes again at once, well before T200
        // would run out.
        PostFrame(S(kRsp, kREJ, 0, false));
        // The control octet is built afresh: 0x20 for the new N(R), 0x10 for P and 0 for the
        // unchanged N(S).
        EXPECT_EQ(Headers(300), (std::vector<std::string>{"013009"})) << "N(R) 1, P 1, N(S) 0";
        Done();
    });
}

TEST_F(LapLinkTest, AnIFrameWithAnImpossibleNrReleasesTheLink)
{
    RunScenario([] {
        Established();
        // Nothing has been sent, so the only valid N(R) is 0. N(S) = 0 is in sequence, but N(R) is
        // checked first and the content never reaches RR.
        PostFrame(I(0, 3, false, {0x06, 0x15}));
        ASSERT_TRUE(WaitRr(LAP_RELEASE_IND));
        EXPECT_EQ(RrOf(LAP_RELEASE_IND)[0].body, (std::vector<u8>{LAP_SAPI0_IDX, LAP_REL_CAUSE_SEQUENCE}));
        EXPECT_TRUE(RrOf(LAP_DATA_IND).empty());
        EXPECT_EQ(lap_Fsm[0].CurState & FSM_STATE_MASK, lap_Idle);
        Done();
    });
}

TEST_F(LapLinkTest, SabmOnSapi0IsIgnoredOnSapi3ItEstablishesTheLink)
{
    RunScenario([] {
        Established();
        PostFrame(U(kCmd, 0x3F));
        Sleep(500);
        EXPECT_TRUE(TakeUplink().empty());
        EXPECT_TRUE(RrOf(LAP_ESTABLISH_IND).empty());
        PostFrame(U(0x0F, 0x3F));   // SAPI 3
        ASSERT_TRUE(WaitRr(LAP_ESTABLISH_IND));
        EXPECT_EQ(RrOf(LAP_ESTABLISH_IND)[0].body[0], LAP_SAPI3_IDX);
        EXPECT_EQ(Headers(300), (std::vector<std::string>{"0f7301"})) << "UA on SAPI 3, F = 1";
        PostFrame(U(0x0F, 0x3F));   // again while established: established anew
        // The count covers the whole run, so the second indication is awaited by asking for two.
        ASSERT_TRUE(WaitRr(LAP_ESTABLISH_IND, 2));
        Done();
    });
}

TEST_F(LapLinkTest, ANetworkOverrunningTheReassemblyAreaGetsTheErrorProcedure)
{
    RunScenario([] {
        Established();
        for (u8 n = 0; n < 13; ++n) {   // 13 full segments: 260 octets, past the 251 of a message
            // Segments must be full, or they would be dropped as malformed. N(S) wraps after 7, so
            // n = 8 sends 0 again. Twelve segments make 240 octets and still fit; the thirteenth
            // does not.
            PostFrame(I(n & 7, 0, false, Octets(20, n), true));
            Sleep(10);
        }
        ASSERT_TRUE(WaitRr(LAP_RELEASE_IND));
        EXPECT_EQ(RrOf(LAP_RELEASE_IND)[0].body, (std::vector<u8>{LAP_SAPI0_IDX, LAP_REL_CAUSE_SEQUENCE}));
        EXPECT_TRUE(RrOf(LAP_DATA_IND).empty());
        Done();
    });
}

TEST_F(LapLinkTest, ANewUnitDataFrameReplacesTheSacchFrameNotYetSent)
{
    RunScenario([] {
        const u32 before = BlocksInUse();
        RrPost(LAP_UNIT_DATA_REQ, LAP_SAPI0_IDX, Octets(17, 0x10), 0, 5);
        RrPost(LAP_UNIT_DATA_REQ, LAP_SAPI0_IDX, Octets(17, 0x20), 0, 5);
        Sleep(50);
        ASSERT_NE(l1_Sapi0SacchPtr, nullptr);
        IlBody_t* body = il_Body(l1_Sapi0SacchPtr);
        EXPECT_EQ(body->DataOffset, 2) << "after the SACCH's layer-1 header";
        // The two pointers are a range, so four octets are compared: address, UI control, length
        // 0x45 for 17 octets, and 0x20, the first octet of the second request.
        EXPECT_EQ(Hex({body->Data + 2, body->Data + 6}), "010345" "20");
        EXPECT_EQ(BlocksInUse(), before + 1) << "the first frame was freed";
        void* frame = l1_Sapi0SacchPtr;
        // The test takes layer 1's part here: it clears the pointer before freeing the block, so
        // that no freed frame stays reachable through it.
        l1_Sapi0SacchPtr = nullptr;
        _sxr_HFree(&frame);
        Done();
    });
}

// Frames that break the rules of their kind, given to an established link: none reaches RR,
// changes the link or overruns its block.
struct BadFrame {
    const char* what;
    std::vector<u8> octets;
    bool sacch;
};

TEST_F(LapLinkTest, MalformedFramesAreDroppedWithoutAnAnswer)
{
    static const BadFrame kBad[] = {
        {"length beyond N201", {kCmd, 0x00, (21 << 2) | 1}, false},
        {"length beyond N201 on the SACCH", {kCmd, 0x00, (19 << 2) | 1}, true},
        {"length beyond the block", {kCmd, 0x00, (10 << 2) | 1, 0x06, 0x15}, false},
        {"a segment not filling its frame", I(0, 0, false, {0x06, 0x15}, true), false},
        {"EA bit clear", {0x02, 0x00, 0x09, 0x06, 0x15}, false},
        {"SAPI 1", {0x07, 0x00, 0x09, 0x06, 0x15}, false},
        {"I frame as a response", {kRsp, 0x00, 0x09, 0x06, 0x15}, false},
        {"RNR", {kRsp, 0x05, 0x01}, false},
        {"unknown supervisory", {kRsp, 0x0D, 0x01}, false},
        {"unknown unnumbered", {kCmd, 0x8F, 0x01}, false},
        {"SABM with information", {kCmd, 0x3F, 0x09, 0x06, 0x15}, false},
        {"DISC as a response", {kRsp, 0x53, 0x01}, false},
        {"UA as a command", {kCmd, 0x73, 0x01}, false},
        {"RR with M set", {kRsp, 0x01, 0x03}, false},
        {"two octets", {kCmd, 0x00}, false},
        {"empty", {}, false},
    };
    // Static because the scenario can't capture: the lambda reads the current case through this
    // pointer, which must be set before each run.
    static const BadFrame* each;
    for (const BadFrame& c : kBad) {
        SCOPED_TRACE(c.what);
        each = &c;
        RunScenario([] {
            Established();
            // Establishment has already left its confirmation with RR, so the count is compared
            // with this value and not with 0.
            const size_t rrBefore = Rr().size();
            PostFrame(each->octets, each->sacch);
            Sleep(600);
            EXPECT_TRUE(TakeUplink().empty());
            EXPECT_EQ(Rr().size(), rrBefore);
            EXPECT_EQ(lap_Data[0][0].VR, 0);
            Done();
        });
    }
}

TEST_F(LapLinkTest, AnIFrameOutOfSequenceIsRejectedAndNotDelivered)
{
    RunScenario([] {
        Established();
        // V(R) is 0 and N(S) is 2, neither the expected frame nor a repeat of the last one, so the
        // answer is REJ.
        PostFrame(I(2, 0, true, {0x06, 0x15}));
        EXPECT_EQ(Headers(300), (std::vector<std::string>{"031901"})) << "REJ response, F = P, N(R) 0";
        EXPECT_TRUE(RrOf(LAP_DATA_IND).empty());
        // The rejected frame left V(R) at 0, so N(S) = 0 is still the one expected.
        PostFrame(I(0, 0, false, {0x06, 0x16}));
        ASSERT_TRUE(WaitRr(LAP_DATA_IND));
        EXPECT_EQ(RrOf(LAP_DATA_IND)[0].payload, (std::vector<u8>{0x06, 0x16}));
        Done();
    });
}

TEST_F(LapLinkTest, UnitDataOnSapi3IsAFaultOfRr)
{
    Config config;
    config.peer = false;
    // RunScenario isn't used because it expects the run to end in Deadlock; here the request
    // handler's fatal error stops it with Breakpoint.
    const sim::RunResult r = lap_test::Run(chip, config, [] {
        RrPost(LAP_UNIT_DATA_REQ, LAP_SAPI3_IDX, {0x01}, 0, 5);
        Sleep(100);
        Done();
    });
    EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
}

}  // namespace
