// The path-loss criterion C1, the hierarchical criterion C31 and the reselection value C2 (GSM)
// or C32 (GPRS) of a cell, with the hystereses against the serving cell, and the suitability
// tests (barring, test mode, PLMN, black list and location area). TS 45.008 6.4 and 10.1.2,
// with two deviations of this system: a test SIM counts 33 dBm of output power, and an ordinary
// SIM accepts any cell down to RXLEV 2 whatever access minimum the network broadcasts.
#include <algorithm>
#include <cstring>

#include "itf_mm.h"
#include "rr_ded.h"
#include "rr_frq.h"
#include "rr_idle.h"
#include "rr_plmn.h"
#include "rr_si.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

// Scores a cell and answers whether it may be camped on. rri_RankCell drives the scoring: C1
// first, then C31, then C232, which builds on the C1 just stored, and last the hysteresis is taken
// off. Results stay in the cell's own ReselP, where the tests read them, so rri_C1BCrit judges the
// last evaluated C1. The evaluators use ReselP unchecked, so a cell must have its parameters
// before it is ranked.
constexpr u8 kGprsMode = 0x04;        // GprsStatus: GPRS reselection parameters in force
constexpr u8 kOperModeTest = 4;       // EF AD: type approval operations
constexpr u8 kAc15 = 0x80;            // Ac[0]: access class 15
constexpr u8 kNotBroadcast = 255;
constexpr u8 kPenaltyNegCro = 31;     // PENALTY_TIME 11111: CRO negated, no temporary offset

// GPRS_RESELECT_OFFSET 0..31 in dB (TS 45.008 10.1.4).
constexpr s8 kGprsCro[32] = {-52, -48, -44, -40, -36, -32, -28, -24, -20, -16, -12, -10, -8, -6, -4, -2,
                             0,   2,   4,   6,   8,   10,  12,  16,  20,  24,  28,  32,  36,  40,  44,  48};

bool TestSim() { return mm_CheckTestSim(pRRCtx->SimIndex); }

s8 ToS8(int v) { return static_cast<s8>(std::clamp(v, -128, 127)); }

const rr_ReselPar_t* ServingResel()
{
    const rr_Cell_t* main = pRRCtx->MainCell;
    return main != nullptr ? main->ReselP : nullptr;
}

// TRUE implies that ServingResel() is not NULL; rri_C232Eval relies on this when it reads the
// serving parameters unchecked.
bool GprsMode()
{
    const rr_ReselPar_t* s = ServingResel();
    return s != nullptr && (s->GprsStatus & kGprsMode) != 0;
}

}  // namespace

// MS_TXPWR_MAX_CCH in dBm from the power control level of the cell's band (TS 45.005 4.1.1).
static int MaxCcchPower(u16 arfcn, u8 level)
{
    switch (rr_GiveBand(arfcn)) {
    case RR_BAND_GROUP_900:
    case RR_BAND_GROUP_850:
    case RR_BAND_GROUP_400:
        if (level < 3) { return 39; }
        // Steps of 2 dB: level 5 gives 33 dBm, level 18 gives 7, and 19 to 31 stay at 5.
        if (level <= 18) { return 43 - 2 * level; }
        if (level <= 31) { return 5; }
        break;
    case RR_BAND_GROUP_1800:
        if (level < 15) { return 30 - 2 * level; }
        if (level <= 28) { return 0; }
        break;
    case RR_BAND_GROUP_1900:
        if (level <= 15) { return 30 - 2 * level; }
        // The two top codes lie above level 0: 30 gives 33 dBm and 31 gives 32.
        if (level == 30 || level == 31) { return 63 - level; }
        break;
    default:
        break;
    }
    sxs_fprintf(RR_TRC_ERR, "RR: power level %u on ARFCN %u out of range, 0 dBm taken", level, arfcn);
    return 0;
}

extern "C" void rri_C1Eval(rr_Cell_t* Cell)
{
    rr_ReselPar_t& r = *Cell->ReselP;
    const bool test = TestSim();
    const int p = test ? 33 : 39;
    const int maxCcch = MaxCcchPower(Cell->Arfcn, r.MsTxPwrMaxCcch);
    // The power the cell allows beyond what the mobile counts with. Only a positive excess lowers
    // C1: 39 dBm allowed against 33 costs 6 dB.
    const int b = static_cast<s8>(maxCcch + r.PowerOffset - p);
    // A level far below the scale must not wrap into a large positive C1: it is clamped.
    int c1 = ToS8((110 - Cell->Rla) - r.RxLevAccMin - std::max(b, 0));
    if (c1 < 0 && test) {
        if (maxCcch == 39 && r.RxLevAccMin == 0 && (rri_CFsm[pRRCtx->SimIndex].CurState & 0x7F) == RRI_CTRANSF) {
            // Gives back the 6 dB that 39 against 33 dBm took off, only in this state and with no
            // access minimum.
            c1 += 6;
        }
    } else if (c1 < 0 && r.RxLevAccMin > 2) {
        // Replaces the broadcast minimum by 2, capped at 0 so that such a cell passes without
        // gaining rank. With Rla 100, minimum 20 and no power excess, C1 is -10, then 8, stored as
        // 0; with Rla 109 it is -19, then -1, and still fails.
        c1 = std::min(c1 + r.RxLevAccMin - 2, 0);
    }
    r.C1 = ToS8(c1);
}

extern "C" BOOL rri_TestMode(rr_Cell_t* Cell)
{
    const rr_Data_t& ctx = *pRRCtx;
    if (ctx.OperMode != kOperModeTest || Cell->ReselP == nullptr || Cell->ServP == nullptr) { return FALSE; }
    if (std::memcmp(Cell->ReselP->Lai, ctx.Rri.HPlmn, 3) != 0) { return FALSE; }
    return (Cell->ServP->Ac[0] & kAc15) != 0 ? TRUE : FALSE;
}

extern "C" BOOL rri_C1BCrit(rr_Cell_t* Cell)
{
    const rr_ReselPar_t& r = *Cell->ReselP;
    if (r.C1 < 0) { return FALSE; }
    // A barred cell (Cba set) still passes when Cbq is 1 or the test-mode conditions hold.
    return r.Cba == 0 || r.Cbq == 1 || rri_TestMode(Cell) ? TRUE : FALSE;
}

extern "C" BOOL rri_CheckZones(rr_Cell_t* Cell)
{
    const rri_Data_t& rri = pRRCtx->Rri;
    // Limited service without a location lock takes any cell, even one whose parameters are not
    // there yet.
    if (rri.LtdSvc && !rri.LocationLock) { return TRUE; }
    if (Cell->ReselP == nullptr) { return FALSE; }
    // FF FF FF: any network is searched.
    if (!rri_InvalidPlmn(rri.CSPlmn) && !rr_CheckPlmn(Cell, rri.CSPlmn)) { return FALSE; }
    if (rr_BeInBlackArfcnlist(Cell->Arfcn, Cell->Bsic, Cell->ReselP->Lai)) {
        sxs_fprintf(RR_TRC_IDLE, "RR: cell %u in the black ARFCN list", Cell->Arfcn);
        return FALSE;
    }
    // Selection mode 1 skips the location area lookup; in other modes an area found there rejects
    // the cell.
    return rri.PlmnSelMode == 1 || rri_GiveFLaiPtr(Cell->ReselP->Lai) == nullptr ? TRUE : FALSE;
}

extern "C" BOOL rri_SameArea(rr_Cell_t* Cell)
{
    const rr_ReselPar_t& r = *Cell->ReselP;
    if (r.SameArea == 0) { return FALSE; }
    if (r.SameArea == 1) { return TRUE; }
    const rr_ReselPar_t* s = ServingResel();
    if (s == nullptr) { return FALSE; }
    // In GPRS mode with no PCCH on the serving cell, equal location areas are not enough: the RA
    // colours must match too.
    if (!GprsMode() || (s->PcchStatus & RR_PCCH_PRESENT) != 0 || s->RaColour == r.RaColour) {
        return std::memcmp(s->Lai, r.Lai, sizeof r.Lai) == 0 ? TRUE : FALSE;
    }
    return FALSE;
}

extern "C" void rri_C31Eval(rr_Cell_t* Cell)
{
    rr_ReselPar_t& r = *Cell->ReselP;
    int c31 = 110 - 2 * r.HcsThrshld - Cell->Rla;
    const rr_ReselPar_t* s = ServingResel();
    // The temporary offset counts here only across different priorities; in GPRS mode rri_C232Eval
    // takes it only for equal ones, so it never lowers both values.
    if (s != nullptr && r.HcsPrio != s->HcsPrio && r.PenaltyActiv) { c31 -= 10 * r.TmpOffset; }
    r.C31 = ToS8(c31);
}

extern "C" void rri_C232Eval(rr_Cell_t* Cell, BOOL Stronguest)
{
    rr_ReselPar_t& r = *Cell->ReselP;
    const rr_ReselPar_t* s = ServingResel();
    const bool serving = Cell == pRRCtx->MainCell;
    const bool negCro = r.PenaltyTime == kPenaltyNegCro;
    int offset = 0;
    int tmp = 0;
    if (GprsMode()) {
        if (r.GprsCro != kNotBroadcast) {
            offset = kGprsCro[r.GprsCro & 31];
        } else {
            // Without a broadcast GPRS offset the CRO counts relative to the serving cell's: 5
            // against 3 gives 4 dB.
            offset = 2 * ((negCro ? -r.Cro : r.Cro) - s->Cro);
        }
        if (s->C32Qual != 0 && !Stronguest) { offset = 0; }
        if (!serving && r.HcsPrio == s->HcsPrio && r.PenaltyActiv) { tmp = 10 * r.TmpOffset; }
        if (r.GprsCro == kNotBroadcast && negCro) { tmp = 0; }
    } else {
        offset = 2 * r.Cro;
        if (negCro) {
            offset = -offset;
        } else if (!serving && r.PenaltyActiv) {
            tmp = static_cast<u8>(10 * r.TmpOffset);
        }
    }
    // In GSM mode a neighbour with C1 20, CRO 6 and an active penalty of TmpOffset 2 gets 20 + 12
    // - 20 = 12; with PENALTY_TIME 31 it gets 20 - 12 = 8.
    r.C232 = static_cast<s16>(r.C1 + offset - tmp);
}

// The hysteresis a neighbour must overcome: none in the same area or in limited service.
static int Hysteresis(rr_Cell_t* cell)
{
    const rri_Data_t& rri = pRRCtx->Rri;
    const rr_Cell_t* main = pRRCtx->MainCell;
    bool none = rri_SameArea(cell) != FALSE;
    if (!none && rri.LtdSvc) {
        // In limited service the hysteresis survives only for a test SIM whose serving location
        // area is found by this lookup.
        none = !TestSim() || main == nullptr || main->ReselP == nullptr || rri_GiveFLaiRegProPtr(main->ReselP->Lai) == nullptr;
    }
    if (none || main == nullptr || main->ServP == nullptr) { return 0; }
    const rr_ServPar_t& sp = *main->ServP;
    return GprsMode() && sp.RaCrh != kNotBroadcast ? 2 * sp.RaCrh : 2 * sp.Crh;
}

extern "C" void rri_RankCell(rr_Cell_t* Cell, BOOL Stronguest)
{
    rri_C1Eval(Cell);
    rri_C31Eval(Cell);
    rri_C232Eval(Cell, Stronguest);
    rr_ReselPar_t& r = *Cell->ReselP;
    const int h = Hysteresis(Cell);
    int c232 = r.C232 - h;
    const rr_Data_t& ctx = *pRRCtx;
    // Applies only when no hysteresis was taken above, so the two never add up. The cell's own
    // GprsCrh is preferred, else the serving cell's Crh, in 2 dB steps.
    if (ctx.MmReadySt && h == 0 && !ctx.Rri.RecntRsl) {
        const rr_Cell_t* main = ctx.MainCell;
        const u8 crh = main != nullptr && main->ServP != nullptr ? main->ServP->Crh : 0;
        const int e = 2 * (r.GprsCrh != kNotBroadcast ? r.GprsCrh : crh);
        c232 -= e;
        if (r.C31Hyst != 0) { r.C31 = ToS8(r.C31 - e); }
    }
    if (ctx.Rri.RecntRsl) { c232 -= 5; }
    // Overwrites the plain value from rri_C232Eval: 30 with a hysteresis of 6 after a recent
    // reselection is stored as 19.
    r.C232 = static_cast<s16>(c232);
}

extern "C" BOOL rri_IsSuspiciousCell(const rr_Cell_t* Cell)
{
    static constexpr u8 kTestPlmn[3] = {0x00, 0xF1, 0x10};
    const rr_ReselPar_t* r = Cell->ReselP;
    const rr_ServPar_t* sp = Cell->ServP;
    if (r == nullptr || sp == nullptr) { return FALSE; }
    // Test network 001/01 is exempt; the high half of the second octet, the third MNC digit, is
    // ignored.
    if (r->Lai[0] == kTestPlmn[0] && (r->Lai[1] & 0x0F) == 0x01 && r->Lai[2] == kTestPlmn[2]) { return FALSE; }
    if ((Cell->RcvSi & RR_SI2QUA) == 0 || pRRCtx->Rri.ReselCause != RRI_RESEL_BETTER || r->C232 < 41) { return FALSE; }
    const rr_SubBaL_t& first = sp->SubBaL[0];
    // The first list must name one carrier, the cell's own, so it offers no other neighbour.
    if (first.Nb != 1 || first.ArfcnL == nullptr || first.ArfcnL[0] != Cell->Arfcn) { return FALSE; }
    const u16 cellId = static_cast<u16>(Cell->CellId[0] | (Cell->CellId[1] << 8));
    if ((Cell->RcvSi & RR_SI2BIS) != 0 && cellId == 0x0A00) { return TRUE; }
    // This is the shared allocation, not the cell's: rri_Reselection must reach this test before
    // rr_CleanCa, and before ListenOnServing can reset ReselCause.
    const rr_CaL_t& ca = pRRCtx->Ca;
    return (Cell->RcvSi & RR_SI2TER) != 0 && ca.Nb == 1 && ca.ArfcnL != nullptr && ca.ArfcnL[0] == 0 ? TRUE : FALSE;
}
