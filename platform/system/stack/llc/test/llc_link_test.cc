// LLC's behaviour on the link: unacknowledged reception, XID answers, the acknowledged windows,
// supervision and re-establishment, suspension, and input from outside that must be refused
// without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "llc.h"
#include "llc_harness.h"
#include "llc_net_frames.h"
#include "mm_test_sim_double.h"
#include "sap_boot.h"
#include "sxr_sbx.h"

namespace {

using namespace llc_test;

// SAPI 3 in ABM, established by us without XID parameters.
void EstablishSapi3()
{
    Start();
    PostData(LLC_ESTAB_REQ, {3, 1, 1, 3, 0}, {});
    ASSERT_TRUE(WaitUplink(1));
    Downlink(UFrame(0x03, 6, true));
    ASSERT_TRUE(WaitUp(LLC_ESTAB_CNF));
    (void)TakeUplink();
}

std::vector<Octets> DataOf(u32 id)
{
    std::vector<Octets> out;
    for (const UpMsg& m : UpOf(id)) out.push_back(m.data);
    return out;
}

TEST(LlcUnitData, DuplicatesAmongTheLast32AreDroppedOlderNumbersTakenAsNew)
{
    (void)RunScenario([] {
        Start();
        // 0..39 in order, then 39 again (a duplicate), 8 (32 behind V(UR) = 40: still known),
        // 7 (33 behind: outside the record, taken as new after a wrap) and 41 (a gap is fine).
        for (u16 nu = 0; nu < 40; ++nu) Downlink(Ui(nu, {u8(nu)}));
        for (u16 nu : {39, 8, 7, 41}) Downlink(Ui(nu, {u8(nu)}));
        Sleep(500);
    });
    const std::vector<Octets> got = DataOf(LLC_UNITDATA_IND);
    ASSERT_EQ(got.size(), 42u);
    EXPECT_EQ(got[39], Octets{39});
    EXPECT_EQ(got[40], Octets{7});
    EXPECT_EQ(got[41], Octets{41});
}

// After a change of TLLI (a routing area update with the foreign TLLI, then the new local one) the
// network's entity may number from 0 again, as osmo-sgsn does for a foreign TLLI: its first frames
// are new, not repeats of those received under the old TLLI. Repeats under the new TLLI still go.
constexpr u32 kForeign = 0xBC001234u;
constexpr u32 kNewLocal = 0xC0005678u;

TEST(LlcUnitData, AfterAChangeOfTlliFramesNumberedAgainFromZeroAreTaken)
{
    (void)RunScenario([] {
        Start();
        for (u16 nu = 0; nu < 3; ++nu) Downlink(Ui(nu, {u8(nu)}));
        std::vector<u8> change(8, 0);
        std::memcpy(change.data(), &kForeign, 4);
        std::memcpy(change.data() + 4, &kTlli, 4);
        Post(LLC_TLLI_IND, change);
        Sleep(10);
        Downlink(Ui(0, {0x10}), kForeign);
        Downlink(Ui(1, {0x11}), kForeign);
        Downlink(Ui(1, {0x11}), kForeign);   // a repeat
        std::memcpy(change.data(), &kNewLocal, 4);
        std::memcpy(change.data() + 4, &kForeign, 4);
        Post(LLC_TLLI_IND, change);
        Sleep(10);
        Downlink(Ui(0, {0x20}), kNewLocal);
        Sleep(500);
    });
    EXPECT_EQ(DataOf(LLC_UNITDATA_IND), (std::vector<Octets>{{0}, {1}, {2}, {0x10}, {0x11}, {0x20}}));
}

// A GMM frame (SAPI 1) as the network sends it.
Octets GmmUi(u16 nu, const Octets& info)
{
    Octets f{0x01, u8(0xC0 | nu >> 6), u8((nu & 0x3F) << 2 | 1)};
    f.insert(f.end(), info.begin(), info.end());
    return AppendFcs(f);
}

// A peer that numbers its frames from 0 again under the same TLLI without an XID reset (osmo-sgsn
// gives a TLLI it has lost a fresh entity): its frames under numbers already received are other
// frames, not repeats, and are taken; the same frame received twice is still a repeat, before and
// after the restart.
TEST(LlcUnitData, APeerNumberingAgainUnderTheSameTlliIsHeardWhileRepeatsStillGo)
{
    (void)RunScenario([] {
        Start();
        Downlink(GmmUi(0, {0x08, 0x15, 0x01}));   // IDENTITY REQUEST
        Downlink(GmmUi(1, {0x08, 0x05, 0x02}));   // DETACH REQUEST
        Downlink(GmmUi(1, {0x08, 0x05, 0x02}));   // repeated
        Downlink(GmmUi(0, {0x08, 0x15, 0x03}));   // the new entity's first frame
        Downlink(GmmUi(1, {0x08, 0x02, 0x04}));   // ATTACH ACCEPT
        Downlink(GmmUi(1, {0x08, 0x02, 0x04}));   // repeated
        Downlink(GmmUi(2, {0x08, 0x06, 0x05}));
        Sleep(500);
    });
    EXPECT_EQ(DataOf(LLC_UNITDATA_IND), (std::vector<Octets>{{0x08, 0x15, 0x01}, {0x08, 0x05, 0x02},
                                                             {0x08, 0x15, 0x03}, {0x08, 0x02, 0x04},
                                                             {0x08, 0x06, 0x05}}));
}

TEST(LlcUnitData, PlainAndPartlyCoveredFramesPassWhileCipheringIsOn)
{
    (void)RunScenario([] {
        Start();
        SetCiphering({1, 2, 3, 4, 5, 6, 7, 8}, 3);
        Downlink(Ui(0, {0x45, 0x01, 0x02}));                                // E = 0: in clear
        Octets pm0 = Ui(1, {0x45, 0x00, 0x00, 0x00, 0x09, 0x09}, false);   // FCS over 7 octets
        pm0[8] ^= 0xFF;                                                     // not covered: ignored
        Downlink(pm0);
        Octets bad = Ui(2, {0x45, 0x03});
        bad[3] ^= 1;                                                        // a covered octet: dropped
        Downlink(bad);
        Sleep(500);
    });
    const std::vector<Octets> got = DataOf(LLC_UNITDATA_IND);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Octets{0x45, 0x01, 0x02}));
    EXPECT_EQ(got[1], (Octets{0x45, 0x00, 0x00, 0x00, 0x09, 0xF6}));
}

// A DMA engine held by another user past its bound: the FCS of frames sent and received comes
// from the kernel's software sum instead, the same value, and the link goes on; a ciphering
// pass, which cannot be done otherwise, stops the system with the engine named.
TEST(LlcDmaEngine, AHeldEngineLeavesTheFcsToSoftwareAndStopsCiphering)
{
    const std::vector<UlFrame> sent = RunScenario([] {
        Start();
        HoldDmaEngine(true);
        Downlink(Ui(0, {0x45, 0x01, 0x02}));
        QueueUnitData(3, {0, 1, 1, 0, 3, 0, 0}, {0x45, 0x00, 0x00, 0x1C});
        Sleep(500);
        HoldDmaEngine(false);
    });
    EXPECT_EQ(DataOf(LLC_UNITDATA_IND), std::vector<Octets>{Octets({0x45, 0x01, 0x02})});
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<u8> body(sent[0].octets.begin(), sent[0].octets.end() - 3);
    EXPECT_EQ(AppendFcs(body), sent[0].octets);

    sim::Board board;
    sim::Chip chip(board);
    const sim::RunResult ciphering = llc_test::Run(chip, [] {
        Start();
        SetCiphering({1, 2, 3, 4, 5, 6, 7, 8}, 3);
        HoldDmaEngine(true);
        QueueUnitData(3, {0, 1, 1, 0, 3, 1, 0}, {0x45, 0x00, 0x00, 0x1C});
        Sleep(500);
    });
    HoldDmaEngine(false);
    EXPECT_EQ(ciphering.reason, sim::StopReason::Breakpoint);
    EXPECT_NE(ciphering.message.find("no GEA pass from the DMA engine (3)"), std::string::npos) << ciphering.message;
}

TEST(LlcXid, CommandsAreAnsweredWithOwnValuesWhereRefused)
{
    struct Case {
        const char* what;
        u8 addr;
        Octets field;
        bool toSndcp;        // reported to SNDCP (LLC_XID_IND) instead of an answer at once
        Octets answer;       // the XID response's field when answered at once; empty: none sent
    };
    static const std::vector<Case> cases = {
        {"N201-I 100 on SAPI 3: below range", 0x43, {0x1A, 0x00, 0x64}, false, {0x1A, 0x05, 0xDF}},
        {"N201-I 1000 on SAPI 3: taken", 0x43, {0x1A, 0x03, 0xE8}, true, {}},
        {"N201-U 300 on SAPI 1: below 400", 0x41, {0x16, 0x01, 0x2C}, false, {0x16, 0x01, 0x90}},
        {"N201-U 300 on SAPI 3: taken", 0x43, {0x16, 0x01, 0x2C}, true, {}},
        {"IOV-I in an XID command: refused whole", 0x43, {0x0C, 0, 0, 0, 1}, false, {}},
        {"unknown type 13 in a command: skipped", 0x41, {0x34, 0x11, 0x12, 0x1D, 0x05}, false, {0x11, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static const Case* current;
        current = &c;
        const std::vector<UlFrame> sent = RunScenario([] {
            Start();
            Downlink(UFrame(current->addr, 11, true, current->field));
            Sleep(1000);
        });
        EXPECT_EQ(UpOf(LLC_XID_IND).size(), c.toSndcp ? 1u : 0u);
        if (c.answer.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        const Octets& f = sent[0].octets;
        EXPECT_EQ(f[0], c.addr);   // a response: C/R 1
        EXPECT_EQ(f[1], 0xFB);     // XID, F
        EXPECT_EQ(Octets(f.begin() + 2, f.end() - 3), c.answer);
    }
}

TEST(LlcXid, ResponseWithAnUnknownTypeIsRejectedAndTheCommandSentAgain)
{
    const std::vector<UlFrame> sent = RunScenario([] {
        Start();
        PostData(LLC_XID_REQ, {3}, {});
        ASSERT_TRUE(WaitUplink(1));
        Downlink(UFrame(0x03, 11, true, {0x34, 0x11}));   // type 13 in a response
        ASSERT_TRUE(WaitUplink(2, 1000));
        Downlink(UFrame(0x03, 11, true, {}));
        ASSERT_TRUE(WaitUp(LLC_XID_CNF));
    });
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].octets, sent[1].octets);
}

TEST(LlcXid, ResetPutsEveryEntityBackAndTellsTheUpperLayers)
{
    (void)RunScenario([] {
        EstablishSapi3();
        Downlink(UFrame(0x45, 11, true, {0x30}));   // XID command on SAPI 5: Reset first
        ASSERT_TRUE(WaitUp(LLC_RESET_IND, 2));
        // SAPI 3 is in ADM again: an I frame is answered by DM.
        Downlink(IFrame(0, 0, true, {1}));
        ASSERT_TRUE(WaitUplink(2));
    });
    const std::vector<UpMsg> resets = UpOf(LLC_RESET_IND);
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_NE(resets[0].mbx, resets[1].mbx);   // GMM's and SNDCP's
}

TEST(LlcAbm, WindowOfSixteenHoldsTheRestUntilAcknowledged)
{
    static int pending[20];
    static std::vector<UlFrame> first, rest;
    (void)RunScenario([] {
        EstablishSapi3();
        for (int i = 0; i < 20; ++i) {
            pending[i] = 1;
            QueueData(3, &pending[i], Octets(10, u8(i)));
        }
        ASSERT_TRUE(WaitUplink(16));
        Sleep(200);
        first = TakeUplink();
        Downlink(SFrame(16, 0));   // RR N(R) 16: the window moves
        ASSERT_TRUE(WaitUplink(4));
        Sleep(200);
        rest = TakeUplink();
        Downlink(SFrame(20, 0));
        ASSERT_TRUE(WaitUp(LLC_DATA_CNF, 20));
    });
    ASSERT_EQ(first.size(), 16u);
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(Parse(first[i].octets).ns, i);
    EXPECT_TRUE(Parse(first[15].octets).a);   // the last the window allows
    ASSERT_EQ(rest.size(), 4u);
    for (size_t i = 0; i < rest.size(); ++i) {
        const Read r = Parse(rest[i].octets);
        EXPECT_EQ(r.kind, 'I');
        EXPECT_EQ(r.ns, 16 + i);
        EXPECT_EQ(r.a, i == 3) << i;   // sent together: the last asks
    }
}

// The acknowledged link's frames go to RLU at the entity's radio priority and throughput class,
// except on a test SIM: priority 0 and class 9 there, for I and S frames alike.
TEST(LlcAbm, FramesOfATestSimGoAtPriorityZeroAndClassNine)
{
    for (const bool testSim : {false, true}) {
        SCOPED_TRACE(testSim ? "test SIM" : "ordinary SIM");
        static bool s_testSim;
        s_testSim = testSim;
        const std::vector<UlFrame> sent = RunScenario([] {
            mm_double::g_testSim[0] = s_testSim;
            Start();
            PostData(LLC_ESTAB_REQ, {3, 3, 5, 2, 0}, {});   // radio priority 3, throughput class 5
            ASSERT_TRUE(WaitUplink(1));
            Downlink(UFrame(0x03, 6, true));
            ASSERT_TRUE(WaitUp(LLC_ESTAB_CNF));
            static int pending = 1;
            QueueData(3, &pending, {1, 2, 3});
            Sleep(200);
            Downlink(IFrame(0, 1, true, {0x45}));   // confirms ours and asks for an acknowledgement
            Sleep(200);
        });
        std::string kinds;
        for (const UlFrame& f : sent) {
            const char kind = Parse(f.octets).kind;
            if (kind != 'I' && kind != 'S') continue;
            kinds += kind;
            EXPECT_EQ(f.hdr.Prio, testSim ? 0 : 2) << kind;
            EXPECT_EQ(f.hdr.Class, testSim ? 9 : 5) << kind;
        }
        EXPECT_EQ(kinds, "IS");
    }
}

TEST(LlcAbm, OutOfSequenceFramesAreAcknowledgedAtOnceAndDeliveredInOrder)
{
    const std::vector<UlFrame> sent = RunScenario([] {
        EstablishSapi3();
        Downlink(IFrame(1, 0, false, {0xB1}));   // 0 missing
        ASSERT_TRUE(WaitUplink(1));
        Downlink(IFrame(3, 0, false, {0xB3}));   // 0 and 2 missing
        ASSERT_TRUE(WaitUplink(2));
        Downlink(IFrame(1, 0, false, {0xB1}));   // a duplicate
        Downlink(IFrame(0, 0, false, {0xB0}));
        Downlink(IFrame(2, 0, true, {0xB2}));
        ASSERT_TRUE(WaitUplink(3));
        Sleep(200);
    });
    ASSERT_EQ(sent.size(), 3u);
    const Read ack = Parse(sent[0].octets), sack = Parse(sent[1].octets), rr = Parse(sent[2].octets);
    EXPECT_EQ(ack.kind, 'S');
    EXPECT_EQ(ack.code, 1);   // ACK
    EXPECT_EQ(ack.nr, 0);
    EXPECT_EQ(sack.code, 3);  // SACK: frames 1 and 3 held
    EXPECT_EQ(sent[1].octets[3], 0xA0);
    EXPECT_EQ(rr.code, 0);
    EXPECT_EQ(rr.nr, 4);
    EXPECT_EQ(DataOf(LLC_DATA_IND), (std::vector<Octets>{{0xB0}, {0xB1}, {0xB2}, {0xB3}}));
}

TEST(LlcAbm, PeerBusyPolledThenReestablished)
{
    static int pending = 1;
    const std::vector<UlFrame> sent = RunScenario([] {
        EstablishSapi3();
        QueueData(3, &pending, {1, 2, 3});
        ASSERT_TRUE(WaitUplink(1));
        Downlink(SFrame(0, 2));   // RNR
        Sleep(25000);             // T201 (5 s) runs out four times
    });
    // The I frame, three polls (S frames with A = 1), then the re-establishment's SABM.
    ASSERT_GE(sent.size(), 5u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(Parse(sent[i].octets).kind, 'S');
        EXPECT_TRUE(Parse(sent[i].octets).a);
    }
    EXPECT_EQ(Parse(sent[4].octets).kind, 'U');
    EXPECT_EQ(Parse(sent[4].octets).code, 7);
    const std::vector<UpMsg> status = UpOf(LLC_STATUS_IND);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status[0].body, (Octets{3, 7}));
    EXPECT_EQ(status[0].mbx, 5);
}

TEST(LlcAbm, SackWithThirtyThreeBitmapOctetsIsRejected)
{
    const std::vector<UlFrame> sent = RunScenario([] {
        EstablishSapi3();
        Downlink(SFrame(0, 3, false, Octets(33, 0x80)));
        ASSERT_TRUE(WaitUplink(2));
    });
    ASSERT_GE(sent.size(), 2u);
    const Octets& frmr = sent[0].octets;
    EXPECT_EQ(frmr[1], 0xF8);     // FRMR, F
    EXPECT_EQ(frmr[11], 13);      // reason
    EXPECT_EQ(Parse(sent[1].octets).code, 7);   // then a SABM
}

TEST(LlcAbm, UnansweredSabmIsSentFourTimes)
{
    const std::vector<UlFrame> sent = RunScenario([] {
        Start();
        PostData(LLC_ESTAB_REQ, {3, 1, 1, 3, 0}, {});
        ASSERT_TRUE(WaitUp(LLC_RELEASE_IND, 1, 30000));
    });
    ASSERT_EQ(sent.size(), 4u);
    const std::vector<UpMsg> status = UpOf(LLC_STATUS_IND);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].body, (Octets{3, 5}));
    EXPECT_EQ(UpOf(LLC_RELEASE_IND)[0].body, (Octets{3, 1}));
}

TEST(LlcAbm, ReleaseAskedDuringEstablishmentRunsWhenTheUaComes)
{
    const std::vector<UlFrame> sent = RunScenario([] {
        Start();
        PostData(LLC_ESTAB_REQ, {3, 1, 1, 3, 0}, {});
        ASSERT_TRUE(WaitUplink(1));
        Post(LLC_RELEASE_REQ, {3, 0});
        Sleep(100);
        Downlink(UFrame(0x03, 6, true));
        ASSERT_TRUE(WaitUplink(2));
        Downlink(UFrame(0x03, 6, true));
        ASSERT_TRUE(WaitUp(LLC_RELEASE_CNF));
    });
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Parse(sent[1].octets).code, 4);   // DISC
    EXPECT_EQ(UpOf(LLC_ESTAB_CNF).size(), 1u);
}

TEST(LlcTask, UnassignmentInAbmReleasesThenResets)
{
    (void)RunScenario([] {
        EstablishSapi3();
        Post(LLC_TLLI_IND, {0, 0, 0, 0, 0x34, 0x12, 0x00, 0xC0});
        ASSERT_TRUE(WaitUp(LLC_RESET_IND, 2));
    });
    std::vector<u32> toSndcp;
    for (const UpMsg& m : Up()) {
        if (m.mbx == 16 && m.id != LLC_QUEUECREATE_IND && m.id != LLC_ESTAB_CNF) toSndcp.push_back(m.id);
    }
    EXPECT_EQ(toSndcp, (std::vector<u32>{LLC_RELEASE_IND, LLC_RESET_IND}));
    EXPECT_EQ(UpOf(LLC_RELEASE_IND)[0].body, (Octets{3, 3}));
}

TEST(LlcTask, RequestsQueuedBeforeTheTlliLeaveOnceItIsAssigned)
{
    const std::vector<UlFrame> sent = RunScenario([] {
        Sleep(10);
        ASSERT_TRUE(WaitUp(LLC_QUEUECREATE_IND, 12));
        QueueUnitData(1, {3, 1, 9, 1, 3, 0, 0}, {0x08, 0x01});
        Sleep(100);
        AssignTlli();
        Post(LLC_TLLI_IND, {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0});   // a second one changes nothing
        QueueUnitData(1, {3, 1, 9, 1, 3, 0, 0}, {0x08, 0x02});
        ASSERT_TRUE(WaitUplink(2));
        Downlink(Ui(0, {0x08, 0x03}, true), 0x12345678);   // not our TLLI
        Sleep(200);
    });
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Parse(sent[0].octets).nu, 0);
    EXPECT_EQ(Parse(sent[1].octets).nu, 1);
    EXPECT_TRUE(UpOf(LLC_UNITDATA_IND).empty());
}

TEST(LlcTask, SuspensionHoldsUserDataAndSignalsCongestionOnce)
{
    const std::vector<UlFrame> sent = RunScenario([] {
        Start();
        Post(LLC_SUSPEND_REQ, {0});
        QueueUnitData(1, {3, 1, 9, 1, 3, 0, 0}, {0x08, 0x01});   // SAPI 1 is never held
        ASSERT_TRUE(WaitUplink(1));
        for (int i = 0; i < 102; ++i) QueueUnitData(3, {0, 1, 1, 0, 3, 0, 0}, {u8(i)});
        Sleep(500);
        ASSERT_EQ(UpOf(RLU_ULCONGEST_IND).size(), 1u);
        Post(LLC_RESUME_REQ, {0});
        ASSERT_TRUE(WaitUplink(103));
        Sleep(200);
    });
    EXPECT_EQ(sent.size(), 103u);
    const std::vector<UpMsg> congestion = UpOf(RLU_ULCONGEST_IND);
    ASSERT_EQ(congestion.size(), 2u);
    EXPECT_EQ(congestion[0].body, Octets{1});
    EXPECT_EQ(congestion[1].body, Octets{0});
    EXPECT_EQ(UpOf(RLU_SUSPEND_REQ).size(), 1u);
    EXPECT_EQ(UpOf(RLU_RESUME_REQ).size(), 1u);
}

// A GMM or SMS request that asked for a transmission report and that LLC frees instead of sending
// (refused, or purged with its entity) is reported deleted to MM as RLU reports the frames it
// drops, so that GMM does not wait on a report that will never come; one that asked for none, or
// that left as a frame, is not reported by LLC.
TEST(LlcTask, SignallingFreedUnsentIsReportedDeletedWhenItAskedForAReport)
{
    const std::vector<UlFrame> sent = RunScenario([] {
        Start();
        QueueUnitData(1, {3, 1, 9, 1, 3, 0x05, 0x41}, Octets(1600, 0x08));   // above N201-U
        QueueUnitData(1, {4, 1, 9, 1, 3, 0x09, 0x42}, {0x08, 0x01});          // cause out of range
        QueueUnitData(1, {4, 1, 9, 1, 3, 0x03, 0x43}, {0x08, 0x01});          // asked for no report
        QueueUnitData(1, {3, 1, 9, 1, 3, 0x05, 0x44}, {0x08, 0x03});          // sent
        ASSERT_TRUE(WaitUplink(1));
        Post(LLC_SUSPEND_REQ, {0});
        StarveQueues(true);
        QueueUnitData(7, {3, 1, 9, 2, 3, 0x05, 0x45}, {0x09, 0x01});          // the held queue refuses it
        Sleep(100);
        StarveQueues(false);
        QueueUnitData(7, {3, 1, 9, 2, 3, 0x05, 0x46}, {0x09, 0x02});          // held, then purged
        Sleep(100);
        Post(LLC_TLLI_IND, {0, 0, 0, 0, 0x34, 0x12, 0x00, 0xC0});
        ASSERT_TRUE(WaitUp(LLC_RESET_IND, 2));
        Sleep(100);
    });
    EXPECT_EQ(sent.size(), 1u);
    std::vector<Octets> reports;
    for (const UpMsg& m : UpOf(RLU_SYNCH_IND)) {
        EXPECT_EQ(m.mbx, 5);
        reports.push_back(m.body);
    }
    EXPECT_EQ(reports, (std::vector<Octets>{{0x41, RLU_SYNCH_DELETED}, {0x42, RLU_SYNCH_DELETED},
                                            {0x45, RLU_SYNCH_DELETED}, {0x46, RLU_SYNCH_DELETED}}));
}

TEST(LlcInput, SimIndexesOutOfRangeAreRefusedWithoutHarm)
{
    static u32 before, after;
    (void)RunScenario([] {
        Start();
        Sleep(100);
        before = sap_sim::BlocksInUse();
        AssignTlli(kTlli, 2);
        Downlink(Ui(0, {1}), kTlli, 3);
        u32 evt[4] = {0xE00E000Cu, 3, 0, 0};   // LLC_QUEUEDATA_REQ with SIM bits 3
        sxr_Send(evt, LLC_MBX, SXR_SEND_EVT);
        Sleep(100);
        after = sap_sim::BlocksInUse();
    });
    EXPECT_EQ(after, before);
    EXPECT_TRUE(UpOf(LLC_UNITDATA_IND).empty());
}

TEST(LlcInput, FramesRefusedUnderQueueShortageAreCountedAndFreed)
{
    static u32 before, after;
    const std::vector<UlFrame> sent = RunScenario([] {
        Start();
        Sleep(100);
        before = sap_sim::BlocksInUse();
        StarveQueues(true);
        for (int i = 0; i < 3; ++i) Post(LLC_TRIGGER_REQ, {2, 1});   // NULL frames
        Sleep(100);
        StarveQueues(false);
        after = sap_sim::BlocksInUse();
        Post(LLC_TRIGGER_REQ, {2, 1});
        ASSERT_TRUE(WaitUplink(1));
    });
    EXPECT_EQ(after, before);
    EXPECT_EQ(llc_Data[0].RefusedFrames, 3u);
    EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
