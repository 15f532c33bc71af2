// The PLMN machine in the "RR" task of a booted kernel: the band sets and the PLMN a start
// searches, the no-service and limited-service cycles in simulated time, the outcome of location
// updating, the network list for the user and the steps around a connection. The cell machine,
// MM and the stack interface task are recording doubles; the tests play the cell machine's
// answers as RR's internal events.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "rr_mm_sim.h"
#include "pal_context.h"
#include "rr_aplmn.h"
#include "rr_api_reports.h"
#include "rr_cell.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_idle.h"
#include "rr_nas.h"
#include "rr_plmn.h"
#include "rr_plmn_fsm.h"
#include "rr_sim_read.h"
#include "rr_rrd_fixture.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "sxr_tim.h"

namespace {

using namespace rr_test;
using Plmn = std::array<u8, 3>;
using Lai = std::array<u8, 5>;

// The digits are packed in swapped halves. 0x62 is 2 then 6, 0xF2 is 2 with F in place of a third
// network digit, and 0x10 is 0 then 1: 262 and 01.
constexpr Plmn kHome = {0x62, 0xF2, 0x10};     // 262-01
constexpr Plmn kVisited = {0x62, 0xF2, 0x20};  // 262-02
constexpr Plmn kOther = {0x62, 0xF2, 0x30};    // 262-03
constexpr Plmn kAny = {0xFF, 0xFF, 0xFF};
// A location area is the three PLMN octets followed by a two-octet area code, here 7 in 262-02.
constexpr Lai kVisitedLa = {0x62, 0xF2, 0x20, 0x00, 0x07};
// Timer periods are counted in ticks, 16384 to the second, while Sleep takes milliseconds. The
// tests need both.
constexpr u32 kSecond = 16384;

// The mask takes the state number out of CurState, so that it can be compared with the RRI_P
// constants.
u8 PState(u32 sim = 0) { return rri_PFsm[sim].CurState & FSM_STATE_MASK; }

// The real PLMN machine in PNULL, a SIM (or none) with the home PLMN 262-01.
void UsePlmnMachine(bool sim = true, u8 mode = 0, bool testSim = false)
{
    // Each SIM's machine gets the real state table and not just the one under test. The cell
    // machine is not touched and goes on recording.
    for (u32 s = 0; s < RR_SIM_COUNT; ++s) {
        rri_PFsm[s].StateList = rri_PFSM;
        rri_PFsm[s].StateNb = RRI_P_STATE_NB;
        rri_PFsm[s].CurState = RRI_PNULL;
    }
    rr_Data_t& ctx = rr_Data[0];
    ctx.SimPresent = sim ? TRUE : FALSE;
    ctx.Rri.PlmnSelMode = mode;
    ctx.Rri.HPlmnDur = 10;
    // Without a SIM the home PLMN is all 0xFF, the same value as for any PLMN. The last registered
    // PLMN starts out empty in both cases, so that no test begins with a network to return to.
    std::memcpy(ctx.Rri.HPlmn, sim ? kHome.data() : kAny.data(), 3);
    std::memcpy(ctx.Rri.LRPlmn, kAny.data(), 3);
    // The reset comes before the test-SIM mark is set, so that it cannot wipe the mark.
    rr_test::ResetMmSims();
    rr_test::SetMmSim(0, testSim);
}

// Sends the start as the stack interface would: band mask, PLMN and lock octet. Posting only
// queues the message; the sleep lets the RR task handle it before the caller looks at the result.
// The other helpers that post work the same way.
void Start(u8 band, const Plmn& plmn, u8 lockArf = 0)
{
    Post(RR_TASK_MBX, STK_START_REQ, 0, {band, plmn[0], plmn[1], plmn[2], lockArf});
    Sleep(1);
}

// The stack stopped: every list and timer of the machine gone, the doubles' records forgotten.
void Stop()
{
    // Tests call this between table rows, so it must leave nothing a following row could mistake
    // for its own. The state check comes before the records are cleared, and a machine stuck in
    // another state fails here, in the row that caused it.
    Post(RR_TASK_MBX, STK_STOP_REQ, 0, {0});
    Sleep(2);
    EXPECT_EQ(PState(), RRI_PNULL);
    task_bench::Received().clear();
    TakeRan();
}

// Plays the cell machine's success. The same event serves two purposes: during a search it reports
// the network found, and during a connection it reports the return to idle mode.
void Found(const Lai& lai, u8 nasUpd = 3)
{
    Post(RR_TASK_MBX, RR_PLMN_FOUND_IND, 0, {lai[0], lai[1], lai[2], lai[3], lai[4], nasUpd});
    Sleep(1);
}

// Plays the cell machine's failure to find the PLMN; what follows depends on the lock, as the
// tests on starting and on no service show.
void NotFound(const Plmn& plmn)
{
    Post(RR_TASK_MBX, RR_PLMN_NOT_FOUND_IND, 0, {plmn[0], plmn[1], plmn[2]});
    Sleep(1);
}

// Builds the outcome MM would report, for location updating and routing area updating alike. The
// record is zeroed at full size, because shorter bodies are dropped by the machine. The status is
// octet 1, and the location area lies behind the list of equivalent PLMNs, whose space is there
// even when the list is empty.
void Status(u32 id, u8 status, const Lai& lai, u8 cause = 0)
{
    Bytes body(sizeof(rr_LocUpSta_t), 0);
    body[1] = status;
    body[offsetof(rr_LocUpSta_t, Cause)] = cause;
    std::memcpy(&body[3 + RR_EQ_PLMN_LIST_MAX], lai.data(), lai.size());
    Post(RR_TASK_MBX, id, 0, body);
    Sleep(1);
}

// What the recording cell machine took, without the SIM's machine name.
std::vector<std::string> CellEvents()
{
    // Taking the records empties them, those of the PLMN machine included, though only names
    // beginning with rri_C are returned. That is why tests also call this without using the
    // result: it discards what led up to the step under test.
    std::vector<std::string> out;
    for (const Ran& r : TakeRan()) {
        if (r.machine.rfind("rri_C", 0) == 0) { out.push_back(r.event); }
    }
    return out;
}

// Takes the CS reports out of the stack interface's mailbox and leaves the others there, so a PS
// report can still be read afterwards.
std::vector<u8> CsStatuses()
{
    std::vector<u8> s;
    for (const Got& g : TakeId(RR_API_MBX, RR_NW_CS_REG_IND)) { s.push_back(g.At(0)); }
    return s;
}

// The CS reports as {status, cause}.
std::vector<std::vector<u8>> CsReports()
{
    // Same source as CsStatuses, and the messages are gone once taken: a test step can use one of
    // the two, not both.
    std::vector<std::vector<u8>> s;
    for (const Got& g : TakeId(RR_API_MBX, RR_NW_CS_REG_IND)) {
        s.push_back({g.At(0), g.At(offsetof(api_NwCsRegStatusInd_t, Cause))});
    }
    return s;
}

// Timers exist once for each SIM, so the id is first turned into the one of SIM 0, the SIM these
// tests run on.
u32 Left(u32 id) { return sxs_ExistTimer(sxs_TimerIdForSim(id, 0)); }

// A timer started within the last simulated millisecond or two with this period.
void ExpectStarted(u32 id, u32 period)
{
    // The slack is 64 ticks, about 4 ms, for the time that passes between the start of the timer
    // and this check. It is added to the remaining time and not subtracted from the period, which
    // keeps the unsigned arithmetic from wrapping.
    const u32 left = Left(id);
    EXPECT_LE(left, period);
    EXPECT_GE(left + 64, period) << "left " << left;
}

bool PlmnForbidden(const Plmn& p)
{
    // The lookup takes no SIM and works on the selected one, so SIM 0 has to be selected first.
    // The same goes for the location areas below.
    rr_SelectSim(0);
    return rri_GiveFPlmnPtr(p.data()) != nullptr;
}

bool LaForbidden(const Lai& l)
{
    rr_SelectSim(0);
    return rri_GiveFLaiPtr(l.data()) != nullptr;
}

TEST(RrPlmnMachine, StartChoosesBandSetsFromTheMaskAndTheTriBandSupport)
{
    struct Row {
        u8 band, triBand, nb, set0, set1;
    };
    // Taking 0xEC apart shows the rule. Tri-band gives 0xAC and 0x6C, which differ in 0x80 and
    // 0x40 and share the rest; dual-band gives 0x4C and 0xA0, which share nothing. Either way the
    // two sets together make 0xEC again, so no requested band is lost. With a single set the
    // second entry repeats the first.
    const Row rows[] = {
        {0x4C, 1, 1, 0x4C, 0x4C},   // no 850 or 1900: one set whatever layer 1 can do
        {0xEC, 1, 2, 0xAC, 0x6C},   // tri-band: 1800 apart from 1900
        {0xEC, 0, 2, 0x4C, 0xA0},   // dual-band: 900/1800, then 850/1900
        {0x88, 0, 2, 0x0C, 0x80},   // E-GSM brings P-GSM
        {0x10, 0, 1, 0x1C, 0x1C},   // R-GSM brings both
        {0x00, 1, 2, 0x4C, 0xA0},   // calibration: every band, never tri-band
    };
    RunRr([&] {
        UsePlmnMachine(false);
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "band 0x" << std::hex << +r.band << " tri-band " << +r.triBand);
            // The support flag is read when the start is handled, so it has to be set before
            // Start. It is global and is put back after the last row.
            g_TriBandSearchSuppor = r.triBand;
            Start(r.band, kAny);
            const rr_Data_t& ctx = rr_Data[0];
            EXPECT_EQ(PState(), RRI_PWCS);
            EXPECT_EQ(ctx.Rri.ReqBandNb, r.nb);
            EXPECT_EQ(ctx.Rri.ReqBand[0], r.set0);
            EXPECT_EQ(ctx.Rri.ReqBand[1], r.set1);
            // The search begins with the first set; the second one waits in ReqBand.
            EXPECT_EQ(ctx.BandList, r.set0);
            EXPECT_EQ(ctx.Rri.CalibMode, r.band == 0);
            EXPECT_EQ(CellEvents(), std::vector<std::string>{"RR_PLMN_SEARCH_REQ"});
            Stop();
        }
        g_TriBandSearchSuppor = 0;
    });
}

TEST(RrPlmnMachine, StartSearchesTheNamedPlmnAnyPlmnForZeroes)
{
    struct Row {
        Plmn plmn;
        u8 lockArf;
        Plmn searched;
        bool lock, noDeepSleep;
    };
    // A named PLMN locks the search to it; zeroes and 0xFF both mean any PLMN and lock nothing.
    // Deep sleep is ruled out for the zeroes and for the named PLMN, but not when the lock octet
    // is set as well.
    const Row rows[] = {
        {kAny, 0, kAny, false, false},
        {{0, 0, 0}, 0, kAny, false, true},
        {kVisited, 0, kVisited, true, true},
        {kVisited, 1, kVisited, true, false},
    };
    RunRr([&] {
        UsePlmnMachine(false);
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << std::hex << +r.plmn[0] << " " << +r.plmn[1] << " " << +r.plmn[2]);
            Start(0x4C, r.plmn, r.lockArf);
            const rri_Data_t& rri = rr_Data[0].Rri;
            const Plmn searched = {rri.SPlmn[0], rri.SPlmn[1], rri.SPlmn[2]};
            EXPECT_EQ(searched, r.searched);
            EXPECT_EQ(rri.LocationLock, r.lock);
            EXPECT_EQ(rr_NoDeepSleep, r.noDeepSleep);
            Stop();
        }
        // Locked without a SIM: a PLMN not found is looked for again after 5 s.
        Start(0x4C, kVisited);
        // A locked search that fails goes to RRI_PNULL and not to RRI_PNSVC, so a timer of its own
        // has to bring it back. The events so far are dropped before the wait, and the search seen
        // after it is then the new one.
        NotFound(kVisited);
        EXPECT_EQ(PState(), RRI_PNULL);
        ExpectStarted(RR_LOCATION_LOCK_TIM_EXP, 5 * kSecond);
        CellEvents();
        Sleep(5000);
        EXPECT_EQ(PState(), RRI_PWCS);
        EXPECT_EQ(CellEvents(), std::vector<std::string>{"RR_PLMN_SEARCH_REQ"});
        Stop();
        // The last start named a PLMN and so ruled out deep sleep. The flag is global and would
        // carry over into later tests.
        rr_NoDeepSleep = FALSE;
    });
}

TEST(RrPlmnMachine, NoServiceCyclesWaitOneSecondThenTen)
{
    RunRr([] {
        UsePlmnMachine(false);
        Start(0x4C, kAny);
        CellEvents();
        // The third round is there to show that the wait stays at ten seconds and does not grow
        // further.
        for (u32 period : {1u, 10u, 10u}) {
            SCOPED_TRACE(period);
            NotFound(kAny);
            EXPECT_EQ(PState(), RRI_PNSVC);
            ExpectStarted(RR_NSVC_TIM_EXP, period * kSecond);
            // MM hears of no service; the stack interface of no CS service, then no PS service.
            const std::vector<Got> mm = TakeId(RR_MM_MBX, RR_CELL_IND);
            ASSERT_EQ(mm.size(), 1u);
            EXPECT_EQ(mm[0].At(offsetof(rr_CellInd_t, AvailableServ)), RR_SERV_NONE);
            // Exactly two messages are expected and their order is checked too: CS before PS.
            const std::vector<Got> api = Take(RR_API_MBX);
            ASSERT_EQ(api.size(), 2u);
            EXPECT_EQ(api[0].id, RR_NW_CS_REG_IND);
            EXPECT_EQ(api[0].At(0), 0);
            EXPECT_EQ(api[1].id, RR_NW_PS_REG_IND);
            EXPECT_EQ(api[1].At(0), 0);
            EXPECT_EQ(api[1].At(1), 20);
            // The cell machine is put back to its beginning as soon as service is lost; the new
            // search is ordered when the timer expires, not before.
            EXPECT_EQ(CellEvents(), std::vector<std::string>{"RR_PLMN_INIT_REQ"});
            Sleep(period * 1000);
            EXPECT_EQ(PState(), RRI_PWCS);
            EXPECT_EQ(CellEvents(), std::vector<std::string>{"RR_PLMN_SEARCH_REQ"});
        }
        Stop();
    });
}

TEST(RrPlmnMachine, LimitedServiceSearchesAfterAHundredMillisecondsThenOneSecondFiveTimesThenTen)
{
    RunRr([] {
        UsePlmnMachine(true);
        rr_SelectSim(0);
        // The network is forbidden before the start, so this also relies on a start leaving the
        // forbidden list alone.
        rri_InsFPlmn(kVisited.data());
        Start(0x4C, kAny);
        Found(kVisitedLa);   // a forbidden PLMN in automatic mode: limited service
        EXPECT_EQ(PState(), RRI_PLTD);
        EXPECT_EQ(CsStatuses(), std::vector<u8>{2});
        const std::vector<Got> ps = TakeId(RR_API_MBX, RR_NW_PS_REG_IND);
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_EQ(ps[0].At(0), 0);
        EXPECT_EQ(ps[0].At(1), 20);
        const std::vector<std::string> searchAccept{"RR_PLMN_SEARCH_REQ", "RR_PLMN_ACCEPT_IND"};
        EXPECT_EQ(CellEvents(), searchAccept);
        // Seven waits are tried: one of 100 ms, five of a second and one of ten. The check behind
        // the loop adds an eighth, again ten seconds, to show that the series has ended.
        const u32 periodsMs[] = {100, 1000, 1000, 1000, 1000, 1000, 10000};
        for (u32 i = 0; i < std::size(periodsMs); ++i) {
            SCOPED_TRACE(i);
            // In ticks 100 ms are 100 * 16384 / 1000 = 1638. The multiplication comes first so
            // that periods under a second do not round to nothing, and the longest, 10000 * 16384,
            // still fits in 32 bits.
            ExpectStarted(RR_LTDSVC_TIM_EXP, periodsMs[i] * kSecond / 1000);
            Sleep(periodsMs[i]);
            // The search from limited service runs as a scan of the cell machine.
            EXPECT_EQ(CellEvents(), std::vector<std::string>{"RR_PLMN_SCAN_REQ"});
            EXPECT_EQ(rr_Data[0].Rri.PSelProc, RRI_PROC_SCAN | RRI_PROC_LTD);
            // Ends the scan without having found a network. This starts the next wait; without it
            // the machine would still be in its scan and the timer of the next round would be
            // missing.
            Post(RR_TASK_MBX, RR_PLMN_LIST_DONE_IND, 0, {});
            Sleep(1);
            EXPECT_EQ(rr_Data[0].Rri.PSelProc, 0);
        }
        ExpectStarted(RR_LTDSVC_TIM_EXP, 10 * kSecond);
        Stop();
    });
}

TEST(RrPlmnMachine, EachLocationUpdatingStatusHasItsOutcome)
{
    constexpr Plmn kCmHome = {0x64, 0xF0, 0x00}, kCmVisited = {0x64, 0xF0, 0x20};
    struct Row {
        const char* what;
        u8 status;
        u8 mode;
        bool testSim;
        u8 state;
        std::vector<std::string> cell;   // what the cell machine is told
        std::vector<u8> cs;              // CS registration statuses reported
        bool plmnForbidden, laForbidden;
    };
    const std::vector<std::string> accept{"RR_PLMN_ACCEPT_IND"}, search{"RR_PLMN_SEARCH_REQ"},
        reject{"RR_PLMN_REJECT_IND"}, none{};
    // The pattern behind the rows: in automatic mode a refusal sends the machine on to search and
    // nothing is reported yet, while in manual mode the user's choice stands, so it stays with
    // limited service and reports 2. Status 4 forbids the whole PLMN, 5, 6 and 7 just the location
    // area. Status 7 differs from 6 in telling the cell machine to reject the cell instead of
    // starting a new search.
    const Row rows[] = {
        {"updated", 0, 0, false, RRI_PCAMP, accept, {1}, false, false},
        {"not updated", 1, 0, false, RRI_PCAMP, none, {}, false, false},
        {"not updated, test SIM", 1, 0, true, RRI_PCAMP, accept, {1}, false, false},
        {"SIM invalid", 2, 0, false, RRI_PLTD, accept, {2}, false, false},
        {"attempts exhausted", 3, 0, false, RRI_PWCS, search, {}, false, false},
        {"attempts exhausted, manual", 3, 1, false, RRI_PLTD, accept, {2}, false, false},
        {"attempts exhausted, test SIM", 3, 0, true, RRI_PCAMP, none, {}, false, false},
        {"PLMN not allowed", 4, 0, false, RRI_PWCS, search, {}, true, false},
        {"PLMN not allowed, manual", 4, 1, false, RRI_PLTD, accept, {2}, true, false},
        {"roaming not allowed here", 5, 0, false, RRI_PWCS, search, {}, false, true},
        {"LA not allowed", 6, 0, false, RRI_PWCS, search, {}, false, true},
        {"LA not allowed, manual", 6, 1, false, RRI_PLTD, accept, {2}, false, true},
        {"no suitable cells", 7, 0, false, RRI_PWCS, reject, {}, false, true},
        {"LA not allowed, test SIM", 8, 0, false, RRI_PLTD, accept, {2}, false, false},
        {"unknown status", 9, 0, false, RRI_PCAMP, none, {}, false, false},
    };
    RunRr([&] {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            // Run for each row, since a row can change what it sets: after status 2 the SIM counts
            // as absent, and the next row needs it back.
            UsePlmnMachine(true, r.mode, r.testSim);
            Start(0x4C, kAny);
            Found(kVisitedLa);
            // Each row must start out camped with normal service, or the outcome would be judged
            // from the wrong state. Hence the assertion.
            ASSERT_EQ(PState(), RRI_PCAMP);
            const std::vector<Got> mm = TakeId(RR_MM_MBX, RR_CELL_IND);
            ASSERT_EQ(mm.size(), 1u);   // MM is asked to register
            EXPECT_EQ(mm[0].At(offsetof(rr_CellInd_t, AvailableServ)), RR_SERV_NORMAL);
            CellEvents();
            Status(RR_LOCUP_STA, r.status, kVisitedLa);
            EXPECT_EQ(PState(), r.state);
            EXPECT_EQ(CellEvents(), r.cell);
            EXPECT_EQ(CsStatuses(), r.cs);
            // Both lists are checked in each row, also where nothing should be forbidden. An entry
            // from the row before would show up here, so the check covers the clearing between
            // rows as well.
            EXPECT_EQ(PlmnForbidden(kVisited), r.plmnForbidden);
            EXPECT_EQ(LaForbidden(kVisitedLa), r.laForbidden);
            if (r.status == 0) {
                // Registered away from home: the first HPLMN search after 2 minutes.
                const u8* lr = rr_Data[0].Rri.LRPlmn;
                const Plmn registered = {lr[0], lr[1], lr[2]};
                EXPECT_EQ(registered, kVisited);
                // The timer is expected because the PLMN registered on, 262-02, is not the home
                // PLMN 262-01.
                ExpectStarted(RR_HPLMN_TIM_EXP, 120 * kSecond);
            }
            if (r.status == 2) { EXPECT_FALSE(rr_Data[0].SimPresent); }
            Stop();
        }
        // Two China Mobile networks are one home: a PLMN refusal does not forbid the other.
        UsePlmnMachine(true);
        // The home PLMN is overwritten after UsePlmnMachine, which would set it to 262-01 again.
        // The pair is 460-00 at home and 460-02 visited.
        std::memcpy(rr_Data[0].Rri.HPlmn, kCmHome.data(), 3);
        Start(0x4C, kAny);
        const Lai cmLa = {kCmVisited[0], kCmVisited[1], kCmVisited[2], 0x00, 0x01};
        Found(cmLa);
        Status(RR_LOCUP_STA, 4, cmLa);
        EXPECT_FALSE(PlmnForbidden(kCmVisited));
        Stop();
    });
}

// The reject cause of a refused location update goes with every CS report until the stack
// registers: the framework tells a refusal from a search without coverage by it.
TEST(RrPlmnMachine, ARefusedUpdatesCauseGoesWithTheReportsUntilTheStackRegisters)
{
    struct Row { const char* what; u8 status, cause, mode; };
    const Row rows[] = {
        {"IMSI unknown in the HLR", 2, 2, 0},
        {"PLMN not allowed, manual", 4, 11, 1},
        {"LA not allowed, manual", 6, 12, 1},
    };
    RunRr([&] {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            UsePlmnMachine(true, r.mode, false);
            Start(0x4C, kAny);
            Found(kVisitedLa);
            // Drops the reports made up to camping, so that the one compared below is the answer
            // to the refusal.
            CsReports();
            Status(RR_LOCUP_STA, r.status, kVisitedLa, r.cause);
            // One report is expected, with status 2 for limited service and the cause exactly as
            // MM gave it.
            EXPECT_EQ(CsReports(), (std::vector<std::vector<u8>>{{2, r.cause}}));
            Stop();
        }
        UsePlmnMachine(true, 1, false);
        Start(0x4C, kAny);
        Found(kVisitedLa);
        Status(RR_LOCUP_STA, 4, kVisitedLa, 11);
        CsReports();
        // A success in limited service, after the refusal with cause 11: the report must carry
        // cause 0, which shows that the stored cause is cleared on registering and does not stick
        // to later reports.
        Status(RR_LOCUP_STA, 0, kVisitedLa);
        EXPECT_EQ(CsReports(), (std::vector<std::vector<u8>>{{1, 0}})) << "registered: the refusal is over";
        Stop();
    });
}

// In automatic selection a refusal of the home PLMN sends the stack searching, and the outcome
// of the update comes while the connection still stands: it waits for the connection's end, and
// is dropped when the cell is lost then and the stack searches again. The searches that find no
// other network report no service with the refusal's cause all the same.
TEST(RrPlmnMachine, APlmnRefusalGoesWithTheReportsOfTheSearchesAfterItHoweverTheConnectionEnds)
{
    constexpr Lai kHomeLa = {kHome[0], kHome[1], kHome[2], 0x00, 0x01};
    // The three ways differ in when the refusal takes effect: at once in idle mode, at the end of
    // the connection when the cell is found again, or not at all when the cell is lost. The cause
    // has to outlive even the last, where the outcome itself is dropped.
    enum class End { NoConnection, CellFoundAgain, CellLost };
    const std::pair<const char*, End> rows[] = {
        {"outcome in idle mode", End::NoConnection},
        {"outcome during the connection, the cell found again after it", End::CellFoundAgain},
        {"outcome during the connection, the cell lost at its end", End::CellLost},
    };
    RunRr([&] {
        for (const auto& [what, end] : rows) {
            SCOPED_TRACE(what);
            UsePlmnMachine(true, 0, false);
            Start(0x4C, kAny);
            Found(kHomeLa);
            if (end != End::NoConnection) {
                // The connection must stand before the refusal arrives; the assertion on RRI_PCONN
                // makes sure that the outcome is really held back.
                Post(RR_TASK_MBX, RR_L1CON_IND, 0, {2});
                Sleep(1);
                ASSERT_EQ(PState(), RRI_PCONN);
            }
            CsReports();
            Status(RR_LOCUP_STA, 4, kHomeLa, 11);
            if (end == End::CellFoundAgain) { Found(kHomeLa); }
            if (end == End::CellLost) {
                Post(RR_TASK_MBX, RR_PLMN_LOST_IND, 0, {});
                Sleep(1);
            }
            // Whichever way was taken, the machine is searching again, so the rest of the row is
            // the same for all three.
            EXPECT_EQ(PState(), RRI_PWCS);
            NotFound(kHome);
            EXPECT_EQ(PState(), RRI_PNSVC);
            // A single report is expected: status 0 for no service, together with cause 11 of the
            // earlier refusal. Cause 0 here would look like plain lack of coverage.
            EXPECT_EQ(CsReports(), (std::vector<std::vector<u8>>{{0, 11}}));
            Stop();
        }
    });
}

TEST(RrPlmnMachine, NetworkListAskedWhileSearchingIsAnsweredOnceCamped)
{
    RunRr([] {
        UsePlmnMachine(true);
        Start(0x4C, kAny);
        Post(RR_TASK_MBX, RR_NW_LIST_REQ, 0, {});
        Sleep(1);
        // No service has been found yet, so the request is remembered: it is neither answered nor
        // refused, and the running search is not disturbed.
        EXPECT_TRUE(Take(RR_API_MBX).empty());
        EXPECT_EQ(CellEvents(), std::vector<std::string>{"RR_PLMN_SEARCH_REQ"});
        Found(kVisitedLa);
        EXPECT_EQ(PState(), RRI_PCAMP);
        // Once camped, the remembered request starts the scan by itself, without the user asking
        // again.
        EXPECT_EQ(CellEvents(), std::vector<std::string>{"RR_PLMN_SCAN_REQ"});
        // The scan finds a forbidden PLMN without GPRS and another with a GPRS cell.
        rr_SelectSim(0);
        // Forbidden after camping, since a forbidden network would have given limited service
        // instead.
        rri_InsFPlmn(kVisited.data());
        for (const auto& [plmn, gprs] : {std::pair{kVisited, false}, std::pair{kOther, true}}) {
            rr_Cell_t* cell = rri_NewCell(FALSE, gprs ? 30 : 20, 60, 255, TRUE);
            ASSERT_NE(cell, nullptr);
            std::memcpy(cell->ReselP->Lai, plmn.data(), 3);
            cell->ReselP->GprsStatus = gprs ? 1 : 0;
            rri_InsAvailPlmn(cell);
            // The cell is freed right after its PLMN was noted, as a scan would do. The list
            // delivered below must therefore not depend on the cell.
            rri_FreeCell(cell);
        }
        Sleep(1);
        Post(RR_TASK_MBX, RR_PLMN_LIST_DONE_IND, 0, {});
        Sleep(1);
        const std::vector<Got> list = TakeId(RR_API_MBX, RR_NW_LIST_IND);
        ASSERT_EQ(list.size(), 1u);
        api_NwListInd_t ind;
        std::memcpy(&ind, list[0].body.data(), sizeof ind);
        // Asserted before the entries are read, because with fewer than two the octets compared
        // next would mean nothing.
        ASSERT_EQ(ind.PlmnNb, 2);
        const Plmn first = {ind.PlmnL[0], ind.PlmnL[1], ind.PlmnL[2]}, second = {ind.PlmnL[3], ind.PlmnL[4], ind.PlmnL[5]};
        EXPECT_EQ(first, kVisited);
        // The forbidden network without GPRS gets 0x41, the other one with a GPRS cell gets 0x80.
        // The entries come in the order in which they were found.
        EXPECT_EQ(ind.Restr[0], 0x41);
        EXPECT_EQ(second, kOther);
        EXPECT_EQ(ind.Restr[1], 0x80);
        EXPECT_EQ(rr_Data[0].Rri.PSelProc, 0);
        // Without service the list is empty at once; a cell list is refused.
        Stop();
        UsePlmnMachine(false);
        Start(0x4C, kAny);
        NotFound(kAny);
        ASSERT_EQ(PState(), RRI_PNSVC);
        Take(RR_API_MBX);
        Post(RR_TASK_MBX, RR_NW_LIST_REQ, 0, {});
        Post(RR_TASK_MBX, RR_CELL_LIST_REQ, 0, {});
        Sleep(2);
        // Both requests are answered straight away and in the order they were made: the network
        // list with a list message, the cell list with an abort.
        EXPECT_EQ(Ids(RR_API_MBX), (std::vector<u32>{RR_NW_LIST_IND, RR_CELL_LIST_ABORT_IND}));
        EXPECT_FALSE(rr_NoDeepSleep);
        Stop();
    });
}

TEST(RrPlmnMachine, AConnectionAbortsTheListAndDefersTheUpdatingOutcome)
{
    RunRr([] {
        UsePlmnMachine(true);
        Start(0x4C, kAny);
        Found(kVisitedLa);
        Post(RR_TASK_MBX, RR_NW_LIST_REQ, 0, {});
        Sleep(1);
        // Clears the registration reports of camping, so that the abort looked for next stands
        // out.
        Take(RR_API_MBX);
        Post(RR_TASK_MBX, RR_L1CON_IND, 0, {2});
        Sleep(1);
        EXPECT_EQ(PState(), RRI_PCONN);
        // The connection takes the radio away from the scan, so the user's request ends with an
        // abort and is not left without an answer.
        const std::vector<Got> abort = TakeId(RR_API_MBX, RR_NW_LIST_ABORT_IND);
        ASSERT_EQ(abort.size(), 1u);
        EXPECT_EQ(abort[0].At(0), 1);
        // The updating outcome waits for the end of the connection; a list is refused meanwhile.
        Status(RR_LOCUP_STA, 0, kVisitedLa);
        // Silence here is the point: status 0 would be reported as registered at once in
        // RRI_PCAMP, but in RRI_PCONN it is kept for later.
        EXPECT_TRUE(CsStatuses().empty());
        Post(RR_TASK_MBX, RR_NW_LIST_REQ, 0, {});
        Sleep(1);
        EXPECT_EQ(Ids(RR_API_MBX), std::vector<u32>{RR_NW_LIST_ABORT_IND});
        CellEvents();
        // The end of the connection brings the kept outcome into effect. The report and the accept
        // expected below are those of the status sent before, with no second one posted. The extra
        // sleep leaves time for this follow-up.
        Found(kVisitedLa);   // the cell machine back in idle mode
        Sleep(1);
        EXPECT_EQ(PState(), RRI_PCAMP);
        EXPECT_EQ(CsStatuses(), std::vector<u8>{1});
        EXPECT_EQ(CellEvents(), std::vector<std::string>{"RR_PLMN_ACCEPT_IND"});
        Stop();
    });
}

TEST(RrPlmnMachine, TheHPlmnSearchTakesTheHomeNetworkWhenTheScanFindsIt)
{
    RunRr([] {
        UsePlmnMachine(true);
        Start(0x4C, kAny);
        Found(kVisitedLa);
        Status(RR_LOCUP_STA, 0, kVisitedLa);
        ASSERT_EQ(PState(), RRI_PCAMP);
        CellEvents();
        // Registration on a visited network started the 120 s timer, and the wait is just as long.
        // The scan seen after it was not asked for by anyone else.
        Sleep(120 * 1000);
        EXPECT_EQ(rr_Data[0].Rri.PSelProc, RRI_PROC_SCAN | RRI_PROC_HPLMN);
        EXPECT_EQ(CellEvents(), std::vector<std::string>{"RR_PLMN_SCAN_REQ"});
        rr_SelectSim(0);
        // The other network comes first and must leave the camping alone. If the home network came
        // first, the machine would already be searching and the difference could not be seen.
        for (const Plmn& plmn : {kOther, kHome}) {
            rr_Cell_t* cell = rri_NewCell(FALSE, plmn == kHome ? 40 : 41, 60, 255, TRUE);
            ASSERT_NE(cell, nullptr);
            std::memcpy(cell->ReselP->Lai, plmn.data(), 3);
            rri_InsAvailPlmn(cell);
            rri_FreeCell(cell);
            // The pause lies inside the loop so that the RR task deals with each network before
            // the state is checked.
            Sleep(1);
            // Only the home network interrupts the camping.
            EXPECT_EQ(PState(), plmn == kHome ? RRI_PWCS : RRI_PCAMP);
        }
        EXPECT_EQ(CellEvents(), std::vector<std::string>{"RR_PLMN_SEARCH_REQ"});
        const u8* s = rr_Data[0].Rri.SPlmn;
        const Plmn searched = {s[0], s[1], s[2]};
        EXPECT_EQ(searched, kHome);
        // The scan is over as soon as the home network turns up; it is not carried on beside the
        // search.
        EXPECT_EQ(rr_Data[0].Rri.PSelProc, 0);
        Stop();
    });
}

TEST(RrPlmnMachine, RoutingAreaStatusesReachTheStackInterfaceAndCutMessagesChangeNothing)
{
    struct Row {
        u8 status, psStatus, cause;
        bool attached;
    };
    // Two outcomes leave the SIM attached and give no cause, 255. In the other two the cause
    // repeats the status. They come last, so GprsAttached has to go from TRUE back to FALSE and
    // cannot just have stayed unset.
    const Row rows[] = {{10, 1, 255, true}, {11, 4, 255, true}, {12, 0, 12, false}, {9, 0, 9, false}};
    RunRr([&] {
        UsePlmnMachine(true);
        Start(0x4C, kAny);
        Found(kVisitedLa);
        for (const Row& r : rows) {
            SCOPED_TRACE(+r.status);
            Status(RR_RAUPD_STA, r.status, kVisitedLa);
            const std::vector<Got> ps = TakeId(RR_API_MBX, RR_NW_PS_REG_IND);
            ASSERT_EQ(ps.size(), 1u);
            EXPECT_EQ(ps[0].At(0), r.psStatus);
            EXPECT_EQ(ps[0].At(1), r.cause);
            EXPECT_EQ(rr_Data[0].GprsAttached, r.attached);
        }
        // Bodies shorter than their records are dropped with a trace, whatever the state.
        task_bench::Received().clear();
        CellEvents();
        // Each id is sent twice, once empty and once with two octets, which is too short for any
        // of these records: a found PLMN has six octets and a start has five. Were a length check
        // missing, the handler would read beyond the body.
        for (u32 id : std::initializer_list<u32>{RR_PLMN_FOUND_IND, RR_LOCUP_STA, RR_RAUPD_STA, RR_L1CON_IND, RR_NW_SEL_REQ, STK_START_REQ}) {
            Post(RR_TASK_MBX, id, 0, {});
            Post(RR_TASK_MBX, id, 0, {0x62, 0xF2});
        }
        Sleep(2);
        EXPECT_EQ(PState(), RRI_PCAMP);
        EXPECT_TRUE(task_bench::Received().empty());
        // The cell machine takes the connection indications itself; nothing else reaches it.
        const std::vector<std::string> onlyConnection(2, "RR_L1CON_IND");
        EXPECT_EQ(CellEvents(), onlyConnection);
        Stop();
    });
}

TEST(RrPlmnMachine, AStopDuringAConnectionWaitsForItsEnd)
{
    RunRr([] {
        UsePlmnMachine(true);
        Start(0x4C, kAny);
        Found(kVisitedLa);
        // Both messages are posted before the task runs, so the stop is already waiting when the
        // connection begins. They are handled in order, and the stop therefore meets RRI_PCONN.
        Post(RR_TASK_MBX, RR_L1CON_IND, 0, {3});
        Post(RR_TASK_MBX, STK_STOP_REQ, 0, {0});
        Sleep(2);
        EXPECT_EQ(PState(), RRI_PCONN);
        // No confirmation may go out yet, as the stack interface would take the stack for stopped
        // while the connection still stands.
        EXPECT_TRUE(TakeId(RR_API_MBX, STK_STOP_CNF).empty());
        // The return to idle mode lets the waiting stop run without being asked again.
        Found(kVisitedLa);
        Sleep(1);
        EXPECT_EQ(PState(), RRI_PNULL);
        const std::vector<Got> cnf = TakeId(RR_API_MBX, STK_STOP_CNF);
        ASSERT_EQ(cnf.size(), 1u);
        EXPECT_EQ(cnf[0].At(0), 4);
        // The machine is stopped already; this second stop must leave it in RRI_PNULL and serves
        // to clear the records.
        Stop();
    });
}

// STK_SIM_OPEN_IND carrying SIM 0's stored list {plmn: first} and an empty one for SIM 1.
Bytes SimOpenWithStoredList(const Plmn& plmn, u16 first)
{
    rr_NwStoreListInd_t lists[2]{};
    std::memcpy(lists[0].Plmn, plmn.data(), plmn.size());
    lists[0].Count = 1;
    lists[0].ArfcnL[0] = first;
    // An empty list has a PLMN of all 0xFF and a count of zero.
    std::memset(lists[1].Plmn, 0xFF, sizeof lists[1].Plmn);
    // The octet behind the lists is placed by this constant, so the build must fail if the
    // record's size and the constant drift apart.
    static_assert(sizeof lists == RR_STK_SIM_OPEN_LISTS);
    Bytes body(RR_STK_SIM_OPEN_LISTS + 1, 0);
    std::memcpy(body.data(), lists, sizeof lists);
    return body;
}

TEST(RrPlmnMachine, TheSimsDataBringTheStoredListAndMoveTheSearchToItsBandSet)
{
    struct Row {
        const char* what;
        bool camped;
        Plmn storedOn;
        u16 first;
        u8 storedNb, bandList;
        std::vector<std::string> cell;
    };
    const std::vector<std::string> search{"RR_PLMN_SEARCH_REQ"};
    const std::vector<std::string> otherSet{"RR_PLMN_INIT_REQ", "RR_PLMN_SEARCH_REQ"};
    // Channel 600 exists both in DCS 1800 and in PCS 1900, so the number alone does not give the
    // band; the stored value marks PCS 1900 with 0x8000. A marked list belongs to the second set,
    // 0xA0, and the cell machine must be initialised before it searches there. For a list from
    // another network the mark has no effect.
    const Row rows[] = {
        {"stored on DCS 1800: the first set (900/1800) keeps it", false, kHome, 600, 1, 0x4C, search},
        {"stored on PCS 1900: the search moves to 850/1900", false, kHome, 600 | 0x8000, 1, 0xA0, otherSet},
        {"stored on another network: not taken", false, kOther, 600 | 0x8000, 0, 0x4C, search},
        {"camped elsewhere, stored on PCS 1900", true, kHome, 600 | 0x8000, 1, 0xA0, otherSet},
    };
    RunRr([&] {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            UsePlmnMachine(true);
            g_TriBandSearchSuppor = 0;
            Start(0xEC, kAny);   // two band sets: 0x4C, then 0xA0
            if (r.camped) { Found(kVisitedLa); }
            // Makes sure that the count checked below comes from this row's list.
            rr_Data[0].Rri.StoredNb = 0;
            // The data arrive in two steps. The first message brings the lists while the home PLMN
            // is still to be confirmed; RR_PLMN_SIM_LOADED then makes use of them. Events between
            // the two are dropped, so those compared belong to the second step.
            Post(RR_TASK_MBX, STK_SIM_OPEN_IND, 0, SimOpenWithStoredList(r.storedOn, r.first));
            Sleep(1);
            CellEvents();
            Post(RR_TASK_MBX, RR_PLMN_SIM_LOADED, 0, {});
            Sleep(1);
            const rr_Data_t& ctx = rr_Data[0];
            EXPECT_EQ(PState(), RRI_PWCS);
            // The lists kept from the first message are given up once they have been looked at,
            // even if none was taken.
            EXPECT_EQ(ctx.Rri.MsStoreL, nullptr);
            EXPECT_EQ(ctx.Rri.StoredNb, r.storedNb);
            if (r.storedNb != 0) { EXPECT_EQ(ctx.Rri.StoredL[0], 600) << "the PCS mark taken off"; }
            EXPECT_EQ(ctx.BandList, r.bandList);
            EXPECT_EQ(CellEvents(), r.cell);
            const Plmn searched = {ctx.Rri.SPlmn[0], ctx.Rri.SPlmn[1], ctx.Rri.SPlmn[2]};
            // The start asked for any PLMN; with the SIM's data there the search turns to the home
            // PLMN, also where the list was not taken or the phone was camped elsewhere.
            EXPECT_EQ(searched, kHome);
            Stop();
        }
    });
}

TEST(RrPlmnMachine, TheNeighbourReportTimerEndsLayerOnesReportingInEveryState)
{
    RunRr([] {
        UsePlmnMachine(true);
        // The steps go through RRI_PNULL, RRI_PWCS and RRI_PCAMP, and each uses the state the one
        // before left.
        for (u8 step = 0; step < 3; ++step) {
            if (step == 1) { Start(0x4C, kAny); }
            if (step == 2) { Found(kVisitedLa); }
            SCOPED_TRACE(+PState());
            // Layer 1's mailbox is emptied in each step, so that exactly one request can be
            // expected from the timer.
            Take(RR_L1_MBX);
            PostTimer(RR_SEND_ADJ_CREPORT_TIM_EXP, 0);
            Sleep(1);
            const std::vector<Got> l1 = TakeId(RR_L1_MBX, L1_ADJ_CELL_REPORT_REQ);
            ASSERT_EQ(l1.size(), 1u);
            EXPECT_EQ(l1[0].At(0), 0) << "reporting stopped";
        }
        // Reaching RRI_PCAMP shows that the expired timer did not disturb the machine in any of
        // the steps.
        EXPECT_EQ(PState(), RRI_PCAMP);
        Stop();
    });
}

TEST(RrPlmnMachine, TellingMmOfTheCellClearsItsChangedInformationMark)
{
    RunRr([] {
        UsePlmnMachine(true);
        Serve(0);
        // The mark is set by hand on the serving cell, before MM is told; without it the zero at
        // the end would prove nothing.
        rr_Data[0].MainCell->Status |= RR_CELL_MM_INFO_CHANGED;
        Start(0x4C, kAny);
        // Supplies the location area of the cell that Serve set up, so that the PLMN found is the
        // one of the serving cell and not an unrelated one.
        const CellSetup served;
        Found({served.lai[0], served.lai[1], served.lai[2], served.lai[3], served.lai[4]});
        EXPECT_EQ(PState(), RRI_PCAMP);
        EXPECT_EQ(TakeId(RR_MM_MBX, RR_CELL_IND).size(), 1u);
        // MM has just been given the cell's current information, so the mark must go, or the same
        // news would count as still to be told.
        EXPECT_EQ(rr_Data[0].MainCell->Status & RR_CELL_MM_INFO_CHANGED, 0);
        Stop();
        DropServingCells();
    });
}

}  // namespace
