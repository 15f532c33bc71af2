// Cell selection and reselection criteria: C1 and C2 against TS 45.008's formulas (with this
// system's deviations written beside the cases), barring, the best neighbour, and the serving
// record after handovers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "rr_mm_sim.h"
#include "rr_ba.h"
#include "rr_evt.h"
#include "rr_idle.h"
#include "rr_idle_fixture.h"
#include "rr_si.h"
#include "rr_task.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

using namespace rr_idle_test;

namespace {

// TS 45.008 6.4: C1 = (A - MAX(B, 0)), A = RLA_C - RXLEV_ACCESS_MIN,
// B = MS_TXPWR_MAX_CCH + POWER OFFSET - P.
int Ts45008C1(int rxlev, int accMin, int maxCcch, int powerOffset, int p)
{
    return (rxlev - accMin) - std::max(maxCcch + powerOffset - p, 0);
}

struct C1Case {
    const char* what;
    u16 arfcn;
    u8 rla;              // minus dBm
    u8 accMin;           // RXLEV_ACCESS_MIN
    u8 pwrLevel;         // MS_TXPWR_MAX_CCH power control level
    u8 powerOffset;
    bool testSim;
    int maxCcchDbm;      // the level in dBm per TS 45.005 (0 for a level out of range)
    bool deviation;      // this system differs from TS 45.008 on purpose
    int c1;              // what this system gives
};

// P is 39 dBm for an ordinary SIM and 33 dBm for a test SIM.
const C1Case kC1Cases[] = {
    {"GSM 900 at -80 dBm, minimum 10", 10, 80, 10, 5, 0, false, 33, false, 20},
    {"GSM 900 at -104 dBm, minimum 10, no power penalty, test SIM", 10, 104, 10, 5, 0, true, 33, false, -4},
    // Deviation: an ordinary SIM accepts down to RXLEV 2 whatever the minimum (C1 cut to 0).
    {"the same cell, ordinary SIM", 10, 104, 10, 5, 0, false, 33, true, 0},
    {"GSM 900 at -109 dBm, minimum 10, ordinary SIM", 10, 109, 10, 5, 0, false, 33, true, -1},
    {"GSM 900 level 2 (39 dBm) against a test SIM's 33 dBm", 10, 70, 0, 2, 0, true, 39, false, 34},
    {"DCS level 0 (30 dBm) with POWER OFFSET 6 dB, test SIM", 600, 70, 0, 0, 6, true, 30, false, 37},
    {"PCS level 30 (33 dBm), test SIM", 600, 70, 0, 30, 0, true, 33, false, 40},
    {"GSM 900 power level 32 out of range: 0 dBm, traced", 10, 70, 0, 32, 0, true, 0, false, 40},
    {"DCS power level 29 out of range: 0 dBm", 600, 70, 0, 29, 0, true, 0, false, 40},
    // Radio input: a level far below the scale must not wrap into a strong cell.
    {"level 255 (nothing measured) stays at the bottom", 10, 255, 0, 5, 0, true, 33, true, -128},
};

}  // namespace

TEST(ReselCriteria, C1FollowsTs45008WithTheSystemsDeviations)
{
    OnKernel(0, [] {
        for (const C1Case& c : kC1Cases) {
            SCOPED_TRACE(c.what);
            const bool pcs = c.pwrLevel == 30;
            pRRCtx->BandList = pcs ? static_cast<u8>(RR_BAND_900P | RR_BAND_1900) : RR_BAND_LIST_DEFAULT;
            rr_test::SetMmSim(0, c.testSim);
            rr_Cell_t* cell = MakeCell(false, c.arfcn, c.rla, 255);
            cell->ReselP->RxLevAccMin = c.accMin;
            cell->ReselP->MsTxPwrMaxCcch = c.pwrLevel;
            cell->ReselP->PowerOffset = c.powerOffset;
            rri_C1Eval(cell);
            const int p = c.testSim ? 33 : 39;
            if (!c.deviation) {
                EXPECT_EQ(cell->ReselP->C1, Ts45008C1(110 - c.rla, c.accMin, c.maxCcchDbm, c.powerOffset, p)) << "TS 45.008";
            }
            EXPECT_EQ(cell->ReselP->C1, c.c1);
            rri_FreeCell(cell);
        }
    });
}

TEST(ReselCriteria, BarringPassesWithCellBarQualifyOrInTestMode)
{
    struct Case { const char* what; s8 c1; u8 cba; u8 cbq; bool testMode; bool passes; };
    const Case cases[] = {
        {"not barred", 5, 0, 0, false, true},
        {"C1 below 0", -1, 0, 0, false, false},
        {"barred", 5, 1, 0, false, false},
        {"barred with CELL_BAR_QUALIFY 1", 5, 1, 1, false, true},
        {"barred, type approval SIM with access class 15 on its home network", 5, 1, 0, true, true},
    };
    OnKernel(0, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            rr_Cell_t* cell = MakeCell(true, 10, 70, 255);
            cell->ReselP->C1 = c.c1;
            cell->ReselP->Cba = c.cba;
            cell->ReselP->Cbq = c.cbq;
            pRRCtx->OperMode = c.testMode ? 4 : 0;
            std::copy_n(cell->ReselP->Lai, 3, pRRCtx->Rri.HPlmn);
            cell->ServP->Ac[0] = c.testMode ? 0x80 : 0;
            EXPECT_EQ(rri_C1BCrit(cell) != FALSE, c.passes);
            rri_FreeCell(cell);
        }
    });
}

TEST(ReselCriteria, C2TakesOffsetsAndPenaltyAsTs45008Says)
{
    // TS 45.008 6.4: C2 = C1 + CELL_RESELECT_OFFSET - TEMPORARY_OFFSET * H(PENALTY_TIME - T)
    // while PENALTY_TIME != 11111, else C1 - CELL_RESELECT_OFFSET.
    struct Case { const char* what; u8 cro; u8 tmp; u16 penaltyTime; bool penaltyOn; int c2; };
    const Case cases[] = {
        {"CRO 5 (10 dB)", 5, 0, 255, false, 20 + 10},
        {"CRO 5, TEMPORARY_OFFSET 2 while the penalty runs", 5, 2, 0, true, 20 + 10 - 20},
        {"CRO 5, TEMPORARY_OFFSET 2 after the penalty", 5, 2, 0, false, 20 + 10},
        {"PENALTY_TIME 31: C1 - 2 CRO, no temporary offset", 5, 2, 31, true, 20 - 10},
    };
    OnKernel(0, [&] {
        SetBaList({10, 20});
        Serving(10, 60);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            rr_Cell_t* cell = MakeCell(false, 20, 80, 1);
            cell->ReselP->Cro = c.cro;
            cell->ReselP->TmpOffset = c.tmp;
            cell->ReselP->PenaltyTime = c.penaltyTime;
            cell->ReselP->PenaltyActiv = c.penaltyOn ? TRUE : FALSE;
            rri_C1Eval(cell);
            ASSERT_EQ(cell->ReselP->C1, 30);
            cell->ReselP->C1 = 20;
            rri_C232Eval(cell, FALSE);
            EXPECT_EQ(cell->ReselP->C232, c.c2);
            rri_FreeCell(cell);
        }
    });
}

TEST(ReselCriteria, BestNeighbourByC31ThenC232ThenLevel)
{
    OnKernel(0, [] {
        SetBaList({10, 20, 30, 40});
        Serving(10, 80);
        rr_Cell_t* a = Neighbour(20, 70);
        rr_Cell_t* b = Neighbour(30, 65);
        // Equal C2 (the access minimum evens out the levels): the stronger wins.
        b->ReselP->RxLevAccMin = 5;
        EXPECT_EQ(rri_BestC232(TRUE), b);
        EXPECT_EQ(a->ReselP->C232, b->ReselP->C232);
        // C31 >= 0 (HCS threshold well below the level) wins over any C31 < 0.
        rr_Cell_t* c = Neighbour(40, 90);
        c->ReselP->HcsThrshld = 0;
        EXPECT_EQ(rri_BestC232(TRUE), c);
        EXPECT_LT(c->ReselP->C232, b->ReselP->C232);
        // Cells barred from return are skipped when asked.
        c->ReselP->NoRetActiv = TRUE;
        EXPECT_EQ(rri_BestC232(TRUE), b);
        EXPECT_EQ(rri_BestC232(FALSE), c);
    });
}

TEST(ReselCriteria, EveryRankedNeighbourLosesFiveDbWithinFifteenSecondsOfAReselection)
{
    OnKernel(0, [] {
        SetBaList({10, 20, 30});
        Serving(10, 80);
        rr_Cell_t* n[] = {Neighbour(20, 70), Neighbour(30, 75)};
        s16 before[2];
        for (int i = 0; i < 2; ++i) {
            rri_RankCell(n[i], FALSE);
            before[i] = n[i]->ReselP->C232;
        }
        pRRCtx->Rri.RecntRsl = TRUE;
        for (int i = 0; i < 2; ++i) {
            rri_RankCell(n[i], FALSE);
            EXPECT_EQ(n[i]->ReselP->C232, before[i] - 5);
        }
        rri_RecntRslExp();
        rri_RankCell(n[0], FALSE);
        EXPECT_EQ(n[0]->ReselP->C232, before[0]);
    });
}

TEST(ReselCriteria, HandoverOutsideTheBaListThenACellChangeNeverStops)
{
    OnKernel(0, [] {
        SetBaList({10, 20, 30});
        Serving(10, 80)->ServP->NccPerm = 0xFF;
        rr_Cell_t* n = Neighbour(20, 70);
        // A handover to a carrier the BA list does not name: a serving record without BA index.
        rri_HandoverInd(50, 7);
        rr_Cell_t* outside = pRRCtx->MainCell;
        ASSERT_EQ(outside->Arfcn, 50);
        EXPECT_EQ(outside->IdxBa, 255);
        EXPECT_EQ(outside->ServP->NccPerm, 0xFF) << "taken from the old serving cell";
        EXPECT_EQ(rri_FindCell(10)->IdxBa, 0) << "the old cell is a neighbour on its element";
        // Then a cell change onto the synchronised neighbour: the record outside the list gets
        // the element the new serving cell leaves, and ranking goes on.
        rri_HandoverInd(20, 9);
        EXPECT_EQ(pRRCtx->MainCell, n);
        const rr_Cell_t* old = rri_FindCell(50);
        ASSERT_NE(old, nullptr);
        EXPECT_NE(old->IdxBa, 255);
        (void)rri_BestC232(TRUE);
        // A queued neighbour left without BA index is passed over, not fatal.
        rr_Cell_t* stray = MakeCell(false, 60, 50, 255);
        ASSERT_TRUE(_sxr_QueueLast(stray, pRRCtx->Rri.SynchQ, FALSE));
        EXPECT_NE(rri_BestC232(TRUE), stray);
    });
}

TEST(ReselCriteria, HandoverOntoACellThatIsScanAndBaCellTakesItOutOfTheScan)
{
    OnKernel(0, [] {
        SetBaList({10, 20});
        Serving(10, 80);
        rr_Cell_t* scan = MakeCell(false, 20, 60, 255);
        scan->Status |= RR_CELL_SCAN_RECORD;
        pRRCtx->Rri.ScanCell[3] = scan;
        rri_HandoverInd(20, 5);
        EXPECT_EQ(pRRCtx->MainCell, scan);
        EXPECT_EQ(pRRCtx->Rri.ScanCell[3], nullptr);
        EXPECT_EQ(scan->IdxBa, 1);
        EXPECT_EQ(scan->Status & RR_CELL_SCAN_RECORD, 0);
    });
}

TEST(ReselCriteria, PreReselectionAsksLeaveOnlyForASynchronisedTarget)
{
    OnKernel(0, [] {
        SetBaList({10, 20, 30});
        Serving(10, 80)->ServP->Crh = 0;
        // No neighbour: the grant is asked for the cause, CRESEL.
        EXPECT_EQ(rri_PreResel(RRI_RESEL_C1BCRIT), RRI_CRESEL);
        std::vector<Msg> rr = Take(RR_MBX);
        ASSERT_EQ(rr.size(), 1u);
        EXPECT_EQ(rr[0].id, RR_RESEL_GRANT_REQ);
        EXPECT_EQ(rr[0].body.at(0), RRI_RESEL_C1BCRIT);
        EXPECT_EQ(pRRCtx->Rri.ReselCause, RRI_RESEL_C1BCRIT);
        // A better neighbour without PBCCH: serving parameters made, the grant asked.
        rr_Cell_t* n = Neighbour(20, 50);
        EXPECT_EQ(rri_PreResel(RRI_RESEL_BETTER), RRI_CRESEL);
        EXPECT_NE(n->ServP, nullptr);
        EXPECT_EQ(Take(RR_MBX).size(), 1u);
        // With GPRS wanted and a PBCCH on the target, its packet system information first.
        pRRCtx->GprsWanted = TRUE;
        n->ReselP->PbcchStatus |= 0x01;
        EXPECT_EQ(rri_PreResel(RRI_RESEL_BETTER), 0);
        EXPECT_EQ(pRRCtx->Rri.PbcchTargetCell, n);
        EXPECT_TRUE(Take(RR_MBX).empty());
    });
}

namespace {

// The pattern of a false base station that cells are watched for: one change away from the
// first case, each other case is an ordinary cell.
struct SuspectCase {
    const char* what;
    u8 plmn[3];
    u16 rcvSi;
    std::vector<u16> firstSubBa;
    u8 cause;
    s16 c232;
    u8 cellId[2];
    std::vector<u16> ca;
    bool suspicious;
};

const SuspectCase kSuspectCases[] = {
    {"SI2bis with cell identity 0x0A00 (octets 00 0A)", {0x62, 0xF2, 0x24}, RR_SI2QUA | RR_SI2BIS, {30}, RRI_RESEL_BETTER, 41, {0x00, 0x0A}, {}, true},
    {"on the test PLMN 001-01", {0x00, 0xF1, 0x10}, RR_SI2QUA | RR_SI2BIS, {30}, RRI_RESEL_BETTER, 41, {0x00, 0x0A}, {}, false},
    {"without SI2quater", {0x62, 0xF2, 0x24}, RR_SI2BIS, {30}, RRI_RESEL_BETTER, 41, {0x00, 0x0A}, {}, false},
    {"first sub-BA list of two carriers", {0x62, 0xF2, 0x24}, RR_SI2QUA | RR_SI2BIS, {30, 40}, RRI_RESEL_BETTER, 41, {0x00, 0x0A}, {}, false},
    {"first sub-BA list naming another carrier", {0x62, 0xF2, 0x24}, RR_SI2QUA | RR_SI2BIS, {31}, RRI_RESEL_BETTER, 41, {0x00, 0x0A}, {}, false},
    {"left because the serving cell was lost", {0x62, 0xF2, 0x24}, RR_SI2QUA | RR_SI2BIS, {30}, RRI_RESEL_RLFAIL, 41, {0x00, 0x0A}, {}, false},
    {"C2 of 40", {0x62, 0xF2, 0x24}, RR_SI2QUA | RR_SI2BIS, {30}, RRI_RESEL_BETTER, 40, {0x00, 0x0A}, {}, false},
    {"cell identity 0x000A", {0x62, 0xF2, 0x24}, RR_SI2QUA | RR_SI2BIS, {30}, RRI_RESEL_BETTER, 41, {0x0A, 0x00}, {}, false},
    {"SI2ter with a cell allocation of ARFCN 0 alone", {0x62, 0xF2, 0x24}, RR_SI2QUA | RR_SI2TER, {30}, RRI_RESEL_BETTER, 41, {0x12, 0x34}, {0}, true},
    {"SI2ter with a cell allocation of ARFCN 0 and 5", {0x62, 0xF2, 0x24}, RR_SI2QUA | RR_SI2TER, {30}, RRI_RESEL_BETTER, 41, {0x12, 0x34}, {0, 5}, false},
    {"SI2ter with a cell allocation of ARFCN 5 alone", {0x62, 0xF2, 0x24}, RR_SI2QUA | RR_SI2TER, {30}, RRI_RESEL_BETTER, 41, {0x12, 0x34}, {5}, false},
    {"cell allocation of ARFCN 0 alone without SI2ter", {0x62, 0xF2, 0x24}, RR_SI2QUA | RR_SI2BIS, {30}, RRI_RESEL_BETTER, 41, {0x12, 0x34}, {0}, false},
};

u16* HeapList(const std::vector<u16>& arfcns)
{
    auto* list = static_cast<u16*>(_sxr_HMalloc(static_cast<u16>(RR_MAX_FRQ * sizeof(u16)), SXR_POOL_IDX));
    std::copy(arfcns.begin(), arfcns.end(), list);
    return list;
}

}  // namespace

TEST(ReselCriteria, SuspiciousCellPatternNeedsEveryPart)
{
    for (const SuspectCase& c : kSuspectCases) {
        SCOPED_TRACE(c.what);
        static const SuspectCase* cur;
        cur = &c;
        OnKernel(0, [] {
            const SuspectCase& k = *cur;
            SetBaList({30});
            rr_Cell_t* cell = Serving(30, 60);
            std::copy_n(k.plmn, 3, cell->ReselP->Lai);
            cell->RcvSi = k.rcvSi;
            cell->ReselP->C232 = k.c232;
            std::copy_n(k.cellId, 2, cell->CellId);
            rr_SubBaL_t& sub = cell->ServP->SubBaL[0];
            sub.Nb = static_cast<u8>(k.firstSubBa.size());
            sub.ArfcnL = HeapList(k.firstSubBa);
            rr_CaL_t& ca = pRRCtx->Ca;
            ca.Nb = static_cast<u8>(k.ca.size());
            ca.ArfcnL = k.ca.empty() ? nullptr : HeapList(k.ca);
            pRRCtx->Rri.ReselCause = k.cause;
            EXPECT_EQ(rri_IsSuspiciousCell(cell) != FALSE, k.suspicious);
            if (ca.ArfcnL != nullptr) { _sxr_HFree(reinterpret_cast<void**>(&ca.ArfcnL)); }
            ca.Nb = 0;
        });
    }
}
