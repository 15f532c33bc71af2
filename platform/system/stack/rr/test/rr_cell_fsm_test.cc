// The idle cell machine in the "RR" task of a booted kernel, with the real PLMN machine
// ordering its searches: power scan, candidate walk, verification by real system information,
// camping reported to MM, pagings, the reselection guard with the other SIM busy, better
// neighbours, connections, the serving cell lost while a reselection is pending, and seeded
// radio input in every state. Layer 1, MM and the stack interface task are recording doubles;
// MM's paging check is MM's own, reading the identity the test gives MM's context.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api_task.h"
#include "itf_il.h"
#include "itf_l1.h"
#include "rr_mm_sim.h"
#include "rr_cell_fsm.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_nas.h"
#include "rr_plmn_fsm.h"
#include "rr_rrd.h"
#include "rr_si.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_ba.h"
#include "sxr_mem.h"
#include "sxr_tim.h"

namespace {

using namespace rr_test;

constexpr u32 kSecond = 16384;
constexpr u8 kRriCampedState = 0x86;   // CCAMPED keeps the byte it was entered with
constexpr u8 kBands = 0x4C;
constexpr u8 kPlmn[3] = {0x62, 0xF2, 0x24};   // 262-42, the PLMN of the SI blocks below

// Real blocks of one cell (262-42, LAC 0x04D2, no GPRS): SI1, SI2, SI3, SI4.
const char* const kCellSi[] = {
    "5506198fb38000000000000000000000000000e504002b",
    "59061a9b3200c69087e0000000000000000000ffb90000",
    "49061b000062f22404d2490301275d40e50400392b2b2b",
    "31061c62f22404d25d40e504002b2b2b2b2b2b2b2b2b2b",
};

Bytes Hex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) { out.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16))); }
    return out;
}

Bytes U16(u16 v) { return {static_cast<u8>(v), static_cast<u8>(v >> 8)}; }

u8 CState(u32 sim = 0) { return rri_CFsm[sim].CurState & FSM_STATE_MASK; }

// The real cell and PLMN machines in their first states, a SIM of 262-42 in slot 0.
void UseMachines()
{
    for (u32 s = 0; s < RR_SIM_COUNT; ++s) {
        rri_CFsm[s].StateList = rri_CFSM;
        rri_CFsm[s].StateNb = RRI_C_STATE_NB;
        rri_CFsm[s].CurState = RRI_C_STATE_CNULL;
        rri_PFsm[s].StateList = rri_PFSM;
        rri_PFsm[s].StateNb = RRI_P_STATE_NB;
        rri_PFsm[s].CurState = RRI_PNULL;
    }
    rr_Data_t& ctx = rr_Data[0];
    ctx.SimPresent = TRUE;
    ctx.GprsWanted = FALSE;
    ctx.bLockArf = 0;
    rr_Data[1].L1ConnState = 0;
    ctx.Rri.HPlmnDur = 10;
    std::memcpy(ctx.Rri.HPlmn, kPlmn, 3);
    std::memset(ctx.Rri.LRPlmn, 0xFF, 3);
    rr_test::ResetMmSims();   // IMSI 262 42 0123456789, which the pagings below address
}

// Everything the machines hold freed (the scenario's last step).
void Stop()
{
    Post(RR_TASK_MBX, STK_STOP_REQ, 0, {0});
    Sleep(2);
    Post(RR_TASK_MBX, RR_REINIT_REQ, 0, {});
    Sleep(2);
    task_bench::Received().clear();
    TakeRan();
}

void PowerRsp(const std::vector<std::pair<u16, u16>>& levels)
{
    Bytes body = U16(static_cast<u16>(levels.size()));
    body.insert(body.end(), {0, 0});
    for (auto [arfcn, rssi] : levels) {
        const Bytes a = U16(arfcn), r = U16(rssi);
        body.insert(body.end(), a.begin(), a.end());
        body.insert(body.end(), r.begin(), r.end());
    }
    Post(RR_TASK_MBX, L1_POWER_RSP, 0, body);
    Sleep(2);
}

void Synch(u16 arfcn, bool found, u8 bsic = 0x15)
{
    Bytes body = U16(arfcn);
    if (found) { body.insert(body.end(), {bsic, 0, 0, 0}); }
    Post(RR_TASK_MBX, found ? L1_SYNCH_FOUND : L1_SYNCH_NOT_FOUND, 0, body);
    Sleep(2);
}

void Block(u16 arfcn, u8 chn, const Bytes& block)
{
    Bytes hdr(IL_HDR_SIZE, 0);
    hdr[0] = static_cast<u8>(arfcn);
    hdr[1] = static_cast<u8>(arfcn >> 8);
    hdr[2] = chn;
    Post(RR_TASK_MBX, L1_DATA_IND, 0, Il(hdr, block));
    Sleep(2);
}

void CellSi(u16 arfcn)
{
    for (const char* si : kCellSi) { Block(arfcn, L1_BCCH_ID, Hex(si)); }
}

// A PAGING REQUEST TYPE 1 on the CCCH for the SIM's IMSI, or for another one.
void Paging(u16 arfcn, bool forMe = true)
{
    Block(arfcn, L1_PCH_ID, Hex(forMe ? "310621000829262410325476982b2b2b2b2b2b2b2b2b2b" : "310621000829262410325476992b2b2b2b2b2b2b2b2b2b"));
}

// The ARFCNs of the L1_SYNCH_REQ layer 1 got since the last take.
std::vector<u16> SynchReqs()
{
    std::vector<u16> out;
    for (const Got& g : Take(RR_L1_MBX)) {
        if (g.id == L1_SYNCH_REQ) { out.push_back(static_cast<u16>(g.At(0) | g.At(1) << 8)); }
    }
    return out;
}

int Count(u8 mbx, u32 id)
{
    int n = 0;
    for (const Got& g : task_bench::Received()) { n += g.mbx == mbx && g.id == id ? 1 : 0; }
    return n;
}

u32 Left(u32 id, u32 sim = 0) { return sxs_ExistTimer(sxs_TimerIdForSim(id, sim)); }

// From the stack's start to camping on `arfcn`, the strongest of three carriers, whose first
// synchronisation fails before the next one found is verified.
void Start(const u8* plmn = nullptr)
{
    const u8 any[3] = {0xFF, 0xFF, 0xFF};
    if (plmn == nullptr) { plmn = any; }
    Post(RR_TASK_MBX, STK_START_REQ, 0, {kBands, plmn[0], plmn[1], plmn[2], 0});
    Sleep(2);
}

void CampOn(u16 arfcn)
{
    Start();
    PowerRsp({{arfcn, 60}});
    Synch(arfcn, true);
    CellSi(arfcn);
    ASSERT_EQ(CState(), RRI_CCAMPED);
    task_bench::Received().clear();
}

TEST(RrCellMachine, SearchSynchronisesTheStrongestFirstAndCampsOnAVerifiedCell)
{
    RunRr([] {
        UseMachines();
        Start();
        EXPECT_EQ(CState(), RRI_CRSSI);
        EXPECT_EQ(Count(RR_L1_MBX, L1_INIT_REQ), 1);
        EXPECT_EQ(Count(RR_L1_MBX, L1_POWER_REQ), 1);
        Take(RR_L1_MBX);
        PowerRsp({{30, 75}, {20, 62}, {40, 90}});
        EXPECT_EQ(CState(), RRI_CSYNCHR);
        EXPECT_EQ(SynchReqs(), std::vector<u16>{20});
        Synch(20, false);
        EXPECT_EQ(SynchReqs(), std::vector<u16>{30}) << "the next strongest";
        Synch(40, true);
        EXPECT_EQ(CState(), RRI_CSYNCHR) << "a report for another carrier is not the candidate's";
        Synch(30, true, 0x2A);
        EXPECT_EQ(CState(), RRI_CSVERIF);
        EXPECT_EQ(rr_Data[0].MainCell->Bsic, 0x2A);
        CellSi(30);
        EXPECT_EQ(rri_CFsm[0].CurState, 0x86);
        EXPECT_EQ(rri_PFsm[0].CurState & FSM_STATE_MASK, RRI_PCAMP) << "RR_PLMN_FOUND_IND taken by the PLMN machine";
        const std::vector<Got> cells = Take(RR_MM_MBX);
        ASSERT_FALSE(cells.empty());
        EXPECT_EQ(cells.back().id, RR_CELL_IND);
        EXPECT_EQ(cells.back().At(offsetof(rr_CellInd_t, Arfcn)), 30);
        EXPECT_TRUE(rr_Data[0].MainCell->ServP->FreshSi);
        EXPECT_LE(Left(RR_FRESH_SI_EXP), 30 * kSecond);
        EXPECT_LE(Left(RR_FORWARD_PAG_EXP), 2 * kSecond);
        Sleep(2100);
        EXPECT_TRUE(rr_Data[0].Rri.ForwardPag) << "pagings reach MM 2 s after the first camping";
        Stop();
    });
}

TEST(RrCellMachine, ExhaustedListIsSearchedAgainAcceptingLowCellsBeforeNotFound)
{
    RunRr([] {
        UseMachines();
        // GPRS wanted on a cell without it: a low cell, taken only as the last resort. The
        // search names the PLMN, whose cells seen are searched again.
        Start(kPlmn);
        rr_Data[0].GprsWanted = TRUE;
        PowerRsp({{20, 60}});
        Synch(20, true);
        CellSi(20);
        EXPECT_EQ(CState(), RRI_CSYNCHR) << "passed over, the list searched again";
        EXPECT_TRUE(rr_Data[0].Rri.LowCellAccepted);
        EXPECT_EQ(SynchReqs(), std::vector<u16>({20, 20}));
        EXPECT_EQ(rri_PFsm[0].CurState & FSM_STATE_MASK, RRI_PWCS) << "no RR_PLMN_NOT_FOUND_IND yet";
        Synch(20, true);
        CellSi(20);
        EXPECT_EQ(CState(), RRI_CCAMPED) << "accepted the second time";
        Stop();

        // Nothing low seen: not found at once.
        UseMachines();
        Start(kPlmn);
        PowerRsp({{20, 60}});
        Synch(20, false);
        EXPECT_FALSE(rr_Data[0].Rri.LowCellAccepted);
        EXPECT_EQ(rri_PFsm[0].CurState & FSM_STATE_MASK, RRI_PNSVC) << "RR_PLMN_NOT_FOUND_IND reached the PLMN machine";
        Stop();
    });
}

TEST(RrCellMachine, WeakCandidateEndsTheWalkAfterTwentyWhenSearchingForServiceAgain)
{
    struct Row {
        u8 noSvceCount;
        size_t tried;
    };
    for (const Row row : {Row{1, 21}, Row{0, 30}}) {
        SCOPED_TRACE(testing::Message() << "no-service count " << +row.noSvceCount);
        static Row r;
        r = row;
        RunRr([] {
            UseMachines();
            Start();
            rr_Data[0].Rri.NoSvceSearchCount = r.noSvceCount;
            std::vector<std::pair<u16, u16>> levels;
            for (u16 i = 0; i < 30; ++i) { levels.push_back({static_cast<u16>(i + 1), static_cast<u16>(i < 21 ? 80 : 101)}); }
            PowerRsp(levels);
            size_t tried = 0;
            for (std::vector<u16> reqs = SynchReqs(); !reqs.empty(); reqs = SynchReqs()) {
                tried += reqs.size();
                Synch(reqs.back(), false);
            }
            EXPECT_EQ(tried, r.tried);
            Stop();
        });
    }
}

TEST(RrCellMachine, PagingHeldWhileANewCellIsVerifiedReachesMmOnceCamped)
{
    RunRr([] {
        UseMachines();
        CampOn(20);
        Sleep(2100);
        Take(RR_MM_MBX);
        Paging(20);
        EXPECT_EQ(Count(RR_MM_MBX, RR_PAGING_IND), 1) << "camped: forwarded";
        Take(RR_MM_MBX);
        Paging(20, false);
        EXPECT_EQ(Count(RR_MM_MBX, RR_PAGING_IND), 0) << "MM's check refuses another IMSI";

        rri_CFsm[0].CurState = RRI_CRVERIF;
        Paging(20);
        EXPECT_TRUE(rr_Data[0].Rri.PagSaved);
        EXPECT_EQ(Count(RR_MM_MBX, RR_PAGING_IND), 0) << "held while verifying";
        Block(20, L1_BCCH_ID, Hex(kCellSi[2]));
        EXPECT_EQ(rri_CFsm[0].CurState, 0x86);
        EXPECT_FALSE(rr_Data[0].Rri.PagSaved);
        EXPECT_EQ(Count(RR_MM_MBX, RR_PAGING_IND), 1) << "given back once camped";
        Stop();
    });
}

TEST(RrCellMachine, GuardExpiryWhileTheOtherSimIsConnectedOnlyRestartsTheGuard)
{
    RunRr([] {
        UseMachines();
        CampOn(20);
        rri_CFsm[0].CurState = RRI_CRESEL;
        rr_Data[1].L1ConnState = 2;
        PostTimer(sxs_TimerIdForSim(RR_GUARD_RSL_EXP, 0), 0);
        Sleep(1);
        EXPECT_EQ(CState(), RRI_CRESEL);
        EXPECT_GE(Left(RR_GUARD_RSL_EXP) + 64, 10 * kSecond);
        EXPECT_EQ(Count(RR_L1_MBX, L1_INIT_REQ), 0);
        rr_Data[1].L1ConnState = 0;
        PostTimer(sxs_TimerIdForSim(RR_GUARD_RSL_EXP, 0), 0);
        Sleep(2);
        EXPECT_GE(Count(RR_L1_MBX, L1_INIT_REQ), 1) << "lost: re-initialised";
        EXPECT_NE(rri_PFsm[0].CurState & FSM_STATE_MASK, RRI_PCAMP) << "RR_PLMN_LOST_IND reached the PLMN machine";
        EXPECT_EQ(CState(), RRI_CRSSI) << "back to CNULL, and the PLMN machine searches again";
        Stop();
    });
}

TEST(RrCellMachine, ReselectionRequestWithAnArfcnLockChangesNothing)
{
    RunRr([] {
        UseMachines();
        CampOn(20);
        rr_Data[0].MainCell->ServP->MmAcked = TRUE;
        rr_Data[0].bLockArf = 1;
        Post(RR_TASK_MBX, RR_RESEL_REQ, 0, {RRI_RESEL_RLFAIL});
        Sleep(1);
        EXPECT_EQ(Count(RR_L1_MBX, L1_CCH_REQ), 0);
        EXPECT_TRUE(rr_Data[0].MainCell->ServP->MmAcked);
        EXPECT_EQ(rr_Data[0].Rri.ReselCause, RRI_RESEL_NONE);
        EXPECT_EQ(CState(), RRI_CCAMPED);
        // Unlocked, the reselection runs: no neighbour, so the serving cell is kept and heard again.
        rr_Data[0].bLockArf = 0;
        Post(RR_TASK_MBX, RR_RESEL_REQ, 0, {RRI_RESEL_RLFAIL});
        Sleep(1);
        EXPECT_EQ(Count(RR_L1_MBX, L1_CCH_REQ), 1);
        EXPECT_FALSE(rr_Data[0].MainCell->ServP->MmAcked);
        EXPECT_EQ(rri_CFsm[0].CurState, kRriCampedState);
        Stop();
    });
}

TEST(RrCellMachine, BetterNeighbourIsTakenAfterTwoLooks)
{
    RunRr([] {
        UseMachines();
        CampOn(20);
        rr_SelectSim(0);
        rri_Data_t& rri = rr_Data[0].Rri;
        rr_Cell_t* main = rr_Data[0].MainCell;
        // One neighbour on the BA list, synchronised and monitored 10 dB above the serving cell,
        // in another location area.
        rri_FreeBaL();   // the one SI2 gave
        rri.BaL = static_cast<rri_BaElem_t*>(_sxr_HMalloc(sizeof(rri_BaElem_t), SXR_POOL_IDX));
        *rri.BaL = rri_BaElem_t{.Arfcn = 40, .SynchErr = 20, .Status = 0x02, .AsleepRla = 0, .Cell = nullptr};
        rri.BaNb = 1;
        rri.MonL[0] = rri_MonElem_t{.IdxBa = 0, .Rla = 50, .Status = 0};
        rri.MonNb = 1;
        rr_Cell_t* neighbour = rri_NewSynch(0, 50, TRUE);
        ASSERT_NE(neighbour, nullptr);
        neighbour->Status |= RR_CELL_SYNCHRONISED;
        neighbour->RecInfo |= RR_REC_RACH | RR_REC_SI3_SI4 | RR_REC_CELL_SEL;
        std::memcpy(neighbour->ReselP->Lai, main->ReselP->Lai, 5);
        neighbour->ReselP->Lai[4] ^= 0x01;   // another LAC: never taken on the first look
        neighbour->ReselP->SameArea = 0;
        Post(RR_TASK_MBX, RR_LOOK_BESTNEAR, 0, {});
        Sleep(1);
        EXPECT_EQ(rri.ReselCause, RRI_RESEL_NONE) << "no reselection asked";
        EXPECT_EQ(rri.BestNeighb, neighbour);
        Post(RR_TASK_MBX, RR_LOOK_BESTNEAR, 0, {});
        Sleep(1);
        EXPECT_EQ(rri.ReselCause, RRI_RESEL_BETTER);
        EXPECT_EQ(rri.BestNeighb, nullptr);
        EXPECT_EQ(CState(), RRI_CRESEL);

        // Weaker than the serving cell now: nothing, and no neighbour remembered.
        rri_CFsm[0].CurState = kRriCampedState;
        rri.ReselCause = RRI_RESEL_NONE;
        rri.MonL[0].Rla = 90;
        neighbour->Rla = 90;
        Post(RR_TASK_MBX, RR_LOOK_BESTNEAR, 0, {});
        Sleep(1);
        EXPECT_EQ(rri.ReselCause, RRI_RESEL_NONE) << "no reselection asked";
        EXPECT_EQ(rri.BestNeighb, nullptr);
        Stop();
    });
}

// Carriers a network order added: once synchronised, the one the neighbour list describes
// shares that entry's parameters and serves its penalty; the other reads its own BCCH.
TEST(RrCellMachine, NeighbourAnOrderAddedTakesItsListEntryAndPenaltyWhenSynchronised)
{
    RunRr([] {
        UseMachines();
        CampOn(20);
        rr_SelectSim(0);
        rri_Data_t& rri = rr_Data[0].Rri;
        constexpr u8 kByOrder = 0x04;
        rri_FreeBaL();
        rri.BaL = static_cast<rri_BaElem_t*>(_sxr_HMalloc(2 * sizeof(rri_BaElem_t), SXR_POOL_IDX));
        rri.BaL[0] = rri_BaElem_t{.Arfcn = 40, .SynchErr = 20, .Status = kByOrder, .AsleepRla = 0, .Cell = nullptr};
        rri.BaL[1] = rri_BaElem_t{.Arfcn = 50, .SynchErr = 20, .Status = kByOrder, .AsleepRla = 0, .Cell = nullptr};
        rri.BaNb = 2;
        auto* entryP = static_cast<rr_ReselPar_t*>(_sxr_HMalloc(sizeof(rr_ReselPar_t), SXR_POOL_IDX));
        rri_ReselParInit(entryP);
        entryP->PenaltyTime = 3;
        entryP->PenaltyDur = 40;
        entryP->TmpOffset = 2;
        rri.GsmNCellL = static_cast<rri_GsmNCellElem_t*>(_sxr_HMalloc(sizeof(rri_GsmNCellElem_t), SXR_POOL_IDX));
        rri.GsmNCellL[0] = rri_GsmNCellElem_t{.Bsic = 0x15, .IdxBa = 0, .RepPrio = FALSE, .ReselP = entryP};
        rri.GsmNCellNb = 1;
        rr_Cell_t* listed = rri_NewSynch(0, 50, FALSE);
        rr_Cell_t* other = rri_NewSynch(1, 55, FALSE);
        ASSERT_NE(listed, nullptr);
        ASSERT_NE(other, nullptr);
        Take(RR_L1_MBX);

        Synch(40, true, 0x15);
        EXPECT_EQ(listed->ReselP, entryP) << "the entry's parameters, shared";
        EXPECT_NE(listed->Status & RR_CELL_PENALTY_ON, 0);
        EXPECT_TRUE(entryP->PenaltyActiv);
        const u32 left = Left(RR_PNLTY_TIMER_BASE | 40);
        EXPECT_GT(left, 39 * kSecond);
        EXPECT_LE(left, 40 * kSecond);
        EXPECT_TRUE(Take(RR_L1_MBX).empty()) << "no BCCH to read";

        Synch(50, true, 0x16);
        ASSERT_NE(other->ReselP, nullptr) << "fresh parameters";
        EXPECT_NE(other->Status & RR_CELL_BCCH_READING, 0);
        const std::vector<Got> sent = Take(RR_L1_MBX);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, L1_SYNCH_UPDATE_REQ);
        EXPECT_EQ(sent[0].At(0) | sent[0].At(1) << 8, 50);
        EXPECT_EQ(sent[0].At(2), 3) << "read with its BCCH";
        EXPECT_EQ(other->Status & RR_CELL_PENALTY_ON, 0) << "no penalty broadcast for it yet";
        EXPECT_EQ(Left(RR_PNLTY_TIMER_BASE | 50), 0xFFFFFFFFu);
        Stop();
    });
}

TEST(RrCellMachine, CampingResumesAfterAConnectionAtOnceOrAfterReadingTheCellAgain)
{
    RunRr([] {
        UseMachines();
        CampOn(20);
        Post(RR_TASK_MBX, RR_L1CON_IND, 0, {2});
        Sleep(1);
        EXPECT_EQ(CState(), RRI_CCONN);
        Post(RR_TASK_MBX, RR_L1NOTCON_IND, 0, {0});
        Sleep(1);
        EXPECT_EQ(rri_CFsm[0].CurState, 0x86) << "SI still fresh";
        EXPECT_EQ(Count(RR_MM_MBX, RR_CELL_IND), 1) << "found again, reported to MM";
        EXPECT_TRUE(rr_Data[0].Rri.ReleaseRSelBest);

        Post(RR_TASK_MBX, RR_L1CON_IND, 0, {2});
        Sleep(1);
        rr_Data[0].MainCell->ServP->FreshSi = FALSE;
        Take(RR_L1_MBX);
        Post(RR_TASK_MBX, RR_L1NOTCON_IND, 0, {0});
        Sleep(1);

        EXPECT_EQ(CState(), RRI_CENDCO);
        EXPECT_EQ(Count(RR_L1_MBX, L1_BCCH_MODE_REQ), 0) << "idle listening only after the fresh end";
        EXPECT_EQ(Count(RR_L1_MBX, L1_CCH_REQ), 1) << "the CCCH read beside the whole BCCH";
        Take(RR_MM_MBX);
        Paging(20);
        EXPECT_EQ(Count(RR_MM_MBX, RR_PAGING_IND), 0);
        CellSi(20);
        EXPECT_EQ(rri_CFsm[0].CurState, 0x86);
        EXPECT_GE(Count(RR_MM_MBX, RR_CELL_IND), 1) << "found again (and updated by the SI read while camped)";
        EXPECT_EQ(Count(RR_MM_MBX, RR_PAGING_IND), 1) << "the paging held meanwhile";

        // Packet transfer and back.
        Post(RR_TASK_MBX, RR_L1CON_IND, 0, {3});
        Sleep(1);
        EXPECT_EQ(CState(), RRI_CTRANSF);
        Post(RR_TASK_MBX, RR_L1NOTCON_IND, 0, {0});
        Sleep(1);
        EXPECT_EQ(rri_CFsm[0].CurState, 0x86);
        EXPECT_TRUE(rr_Data[0].Rri.ReleaseGRSelBest);
        Stop();
    });
}

// The SI went stale during a dedicated connection (its 30-s look fell in it): after the release
// the whole BCCH is read again, for a cell that broadcasts SI13 as well as for one that does not.
// Without that read the machine would wait in CENDCO for SI that never comes: no packet access,
// and a stop saved meanwhile never confirmed.
TEST(RrCellMachine, AfterAConnectionThatOutlivedTheSiTheWholeBcchIsReadAgain)
{
    for (const u8 si13Pos : {u8{255}, u8{0}}) {
        RunRr([si13Pos] {
            UseMachines();
            CampOn(20);
            rr_Data[0].MainCell->ReselP->Si13Pos = si13Pos;
            Post(RR_TASK_MBX, RR_L1CON_IND, 0, {2});
            Sleep(1);
            rr_Data[0].MainCell->ServP->FreshSi = FALSE;
            task_bench::Received().clear();
            Post(RR_TASK_MBX, RR_L1NOTCON_IND, 0, {0});
            Sleep(1);
            EXPECT_EQ(CState(), RRI_CENDCO) << "SI13 position " << int{si13Pos};
            EXPECT_EQ(Count(RR_L1_MBX, L1_BCCH_REQ), 1) << "SI13 position " << int{si13Pos};
            CellSi(20);
            EXPECT_EQ(rri_CFsm[0].CurState, 0x86) << "SI13 position " << int{si13Pos};
            EXPECT_GE(Count(RR_MM_MBX, RR_CELL_IND), 1) << "SI13 position " << int{si13Pos};
            Stop();
        });
    }
}

// The same cell's SI3 and SI4 with the GPRS indicator in their rest octets: SI13 on the normal
// BCCH, TC 4.
const char* const kGprsSi3 = "49061b000062f22404d2490301275d40e504003c2b2b2b";
const char* const kGprsSi4 = "31061c62f22404d25d40e50400012b2b2b2b2b2b2b2b2b";

// The TCs of the L1_BCCH_REQ layer 1 got since the last take (normal BCCH), one entry a request.
std::vector<u8> BcchTcs()
{
    std::vector<u8> out;
    for (const Got& g : Take(RR_L1_MBX)) {
        if (g.id == L1_BCCH_REQ) { out.push_back(g.At(offsetof(l1_BcchReq_t, TcBitMap))); }
    }
    return out;
}

// Camped before SI13 came (GPRS not wanted yet): each connection (MM's location update takes one
// at once) makes layer 1 drop its BCCH reading. After each release, with the SI still fresh, what
// is still missing must be asked again: RR took a request equal to the last it sent for one layer 1
// still had and sent nothing, so the cell's GPRS parameters stayed unknown (the GPRS attach held)
// until the SI's 30-s refresh.
TEST(RrCellMachine, SystemInformationStillMissingAfterAConnectionIsAskedAgainAtItsRelease)
{
    RunRr([] {
        UseMachines();
        Start();
        PowerRsp({{20, 60}});
        Synch(20, true);
        for (const char* si : {kCellSi[0], kCellSi[1], kGprsSi3, kGprsSi4}) { Block(20, L1_BCCH_ID, Hex(si)); }
        ASSERT_EQ(CState(), RRI_CCAMPED);
        ASSERT_EQ(rr_Data[0].MainCell->ReselP->Si13Pos, 0) << "SI13 announced on the normal BCCH";
        for (int connection = 1; connection <= 2; ++connection) {
            SCOPED_TRACE(connection);
            Take(RR_L1_MBX);
            Post(RR_TASK_MBX, RR_L1CON_IND, 0, {2});
            Sleep(1);
            ASSERT_EQ(CState(), RRI_CCONN);
            Post(RR_TASK_MBX, RR_L1NOTCON_IND, 0, {0});
            Sleep(1);
            EXPECT_EQ(rri_CFsm[0].CurState, kRriCampedState) << "SI still fresh";
            const std::vector<u8> asked = BcchTcs();
            ASSERT_FALSE(asked.empty()) << "no BCCH reading asked after the release";
            EXPECT_NE(asked.back() & (1u << 4), 0) << "SI13's TC";
        }
        Stop();
    });
}

// A packet access queued during the call starts as the call's channel is released, before the
// cell machine took the release: the serving cell is read again while the transfer runs. Layer 1
// drops its BCCH and CCCH reading when it enters the transfer and does not take it up again, so
// RR must ask for them once the transfer ends; else no SI comes, the machine waits in CENDCO
// for ever, MM never gets the cell again and every call is refused for want of one. RR's own
// packet access (and a downlink TBF assigned in idle) starts the connection as an access (1);
// a packet transfer (3) counts the same.
TEST(RrCellMachine, PacketTransferDuringTheReadAfterAConnectionAsksTheReadAgainAtItsEnd)
{
    for (const u8 connState : {u8{1}, u8{3}}) {
        SCOPED_TRACE(connState == 1 ? "a packet access" : "a packet transfer");
        static u8 s_connState;
        s_connState = connState;
        RunRr([] {
            UseMachines();
            CampOn(20);
            Post(RR_TASK_MBX, RR_L1CON_IND, 0, {2});
            Sleep(1);
            rr_Data[0].MainCell->ServP->FreshSi = FALSE;
            Post(RR_TASK_MBX, RR_L1NOTCON_IND, 0, {0});
            Post(RR_TASK_MBX, RR_L1NOTCON_IND, 0, {0});   // the release gives two
            Post(RR_TASK_MBX, RR_L1CON_IND, 0, {s_connState});
            Sleep(1);
            ASSERT_EQ(CState(), RRI_CENDCO);
            task_bench::Received().clear();
            Post(RR_TASK_MBX, RR_L1NOTCON_IND, 0, {0});
            Sleep(1);
            EXPECT_EQ(CState(), RRI_CENDCO);
            EXPECT_EQ(Count(RR_L1_MBX, L1_BCCH_REQ), 1) << "the BCCH reading asked again";
            EXPECT_EQ(Count(RR_L1_MBX, L1_CCH_REQ), 1) << "the CCCH with it";
            Post(RR_TASK_MBX, RR_L1NOTCON_IND, 0, {0});
            Sleep(1);
            EXPECT_EQ(Count(RR_L1_MBX, L1_BCCH_REQ), 1) << "asked once per transfer";
            CellSi(20);
            EXPECT_EQ(rri_CFsm[0].CurState, kRriCampedState);
            EXPECT_GE(Count(RR_MM_MBX, RR_CELL_IND), 1);
            Stop();
        });
    }
}

TEST(RrCellMachine, ServingCellSynchronisationLostIsItsLossInEveryStateWithoutAStop)
{
    for (const u8 state : {RRI_CCAMPED, RRI_CRVERIF, RRI_CRESEL, RRI_CCONN, RRI_CENDCO}) {
        SCOPED_TRACE(testing::Message() << "state " << +state);
        static u8 s;
        s = state;
        RunRr([] {
            UseMachines();
            CampOn(20);
            rri_CFsm[0].CurState = s;
            Synch(20, false);
            EXPECT_EQ(rr_Data[0].Rri.ReselCause, RRI_RESEL_RLFAIL);
            Stop();
        });
    }
}

// Layer-1 indications of every kind, with bodies cut, padded or garbled, in every state: RR
// neither stops nor reads outside a block, and nothing is left allocated.
TEST(RrCellMachine, SeededLayerOneInputInEveryStateIsHarmless)
{
    RunRr([] {
        std::mt19937 rng(4130);
        const u32 ids[] = {L1_POWER_RSP, L1_SYNCH_FOUND, L1_SYNCH_NOT_FOUND, L1_DATA_IND, L1_MONITOR_IND,
                           L1_NC_MONITOR_IND, RR_RESEL_REQ, RR_L1CON_IND, RR_L1NOTCON_IND, RR_LOOK_BESTNEAR,
                           RR_PLMN_SEARCH_REQ, RR_CELL_RSP, RR_GPRS_REQ, RR_PCCO_COMPLETE, RR_BA_COMPLETE};
        const u32 timers[] = {RR_GUARD_RSL_EXP, RR_FRESH_SI_EXP, RR_NORET_RSL_EXP, RR_ASLEEP_RANGE + 20,
                              RR_ASLEEP_RANGE + 40, RR_PNLTY_RSL_RANGE + 20, RR_NONDRX_EXP};
        for (u8 state = RRI_CNULL; state < RRI_C_STATE_NB; ++state) {
            UseMachines();
            CampOn(20);
            rri_CFsm[0].CurState = state == RRI_CCAMPED ? kRriCampedState : state;
            for (int i = 0; i < 60; ++i) {
                if (rng() % 5 == 0) {
                    PostTimer(sxs_TimerIdForSim(timers[rng() % std::size(timers)], 0), rng() % 2 == 0 ? 20 : 40);
                    Sleep(1);
                    continue;
                }
                const u32 id = ids[rng() % std::size(ids)];
                Bytes body(rng() % 40);
                for (u8& b : body) { b = static_cast<u8>(rng()); }
                if (body.size() >= 2 && rng() % 2 == 0) {
                    body[0] = rng() % 2 == 0 ? 20 : 40;   // the serving carrier or a neighbour
                    body[1] = 0;
                }
                if (id == L1_DATA_IND) {
                    Bytes hdr(IL_HDR_SIZE, 0);
                    hdr[0] = rng() % 2 == 0 ? 20 : 40;
                    hdr[2] = rng() % 2 == 0 ? L1_BCCH_ID : L1_PCH_ID;
                    body = Il(hdr, body, static_cast<u8>(rng() % 4));
                }
                Post(RR_TASK_MBX, id, 0, body);
                Sleep(1);
            }
            Stop();
        }
    });
}

}  // namespace

namespace {

// Whether one of the L1_BCCH_REQ layer 1 got since the last clear asks for no block at all:
// layer 1 takes such a request as the end of the BCCH reading.
bool BcchReadingStopped()
{
    for (const Got& g : task_bench::Received()) {
        if (g.mbx != RR_L1_MBX || g.id != L1_BCCH_REQ) { continue; }
        u32 blocks = 0;
        for (size_t i = 0; i < sizeof(l1_BcchReq_t::TcCnt); ++i) { blocks += g.At(offsetof(l1_BcchReq_t, TcCnt) + i); }
        if (blocks == 0) { return true; }
    }
    return false;
}

}  // namespace

// The SACCH's neighbour list came with another BA-IND than the BCCH's (osmo-bsc gives SI5
// BA-IND 1 and SI2 BA-IND 0), and the SI went stale during the connection. Reading the whole
// BCCH again after the release, SI2's BA-IND change asks for the BA list's other parts, none of
// which this cell broadcasts: that empty schedule must not reach layer 1, which would end the
// whole reading, and the machine would wait in CENDCO for SI3 for ever (calls refused, GPRS
// suspended, the routing area update never made).
TEST(RrCellMachine, AnotherBaIndOnTheBcchAfterAConnectionLeavesTheWholeReadGoing)
{
    RunRr([] {
        UseMachines();
        CampOn(20);
        Post(RR_TASK_MBX, RR_L1CON_IND, 0, {2});
        Sleep(1);
        // SI5: SI2's neighbour description with BA-IND 0 (SI2 above has 1).
        Bytes si5 = Hex("061d8b3200c69087e0000000000000000000");
        Post(RR_TASK_MBX, LAP_UNIT_DATA_IND, 0, Il({0}, si5, 3));
        Sleep(1);
        rr_Data[0].MainCell->ServP->FreshSi = FALSE;
        Post(RR_TASK_MBX, RR_L1NOTCON_IND, 0, {0});
        Sleep(1);
        ASSERT_EQ(CState(), RRI_CENDCO);
        task_bench::Received().clear();
        Block(20, L1_BCCH_ID, Hex(kCellSi[0]));
        Block(20, L1_BCCH_ID, Hex(kCellSi[1]));   // BA-IND 1 again
        const bool stopped = BcchReadingStopped();
        EXPECT_FALSE(stopped) << "a request of no block ended layer 1's reading";
        if (!stopped) {   // layer 1 reads on: SI3 and SI4 come
            Block(20, L1_BCCH_ID, Hex(kCellSi[2]));
            Block(20, L1_BCCH_ID, Hex(kCellSi[3]));
        }
        EXPECT_EQ(rri_CFsm[0].CurState, kRriCampedState);
        EXPECT_GE(Count(RR_MM_MBX, RR_CELL_IND), 1);
        Stop();
    });
}
