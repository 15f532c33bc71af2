// Layer 1's measurements taken into the cell records, and the choice made from them: which
// neighbours to report (the best per band as MULTIBAND_REPORTING asks, then the best of all),
// which to synchronise (at most 7 at once) and which to let go.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "itf_mm.h"
#include "pal_context.h"
#include "rr_ba.h"
#include "rr_evt.h"
#include "rr_frq.h"
#include "rr_idle.h"
#include "rr_meas.h"
#include "rr_rrd.h"
#include "rr_synch_queue.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_queu.h"

namespace {

// Takes layer 1's level measurements into the monitoring list and the cell records, then picks the
// neighbours to report and to synchronise. An indication enters through one of the rri_Trsn
// monitor handlers, which check its size and list tag before the levels are stored. Choose then
// sorts the positions by level and band, and its passes fill the report lists and mark carriers
// and cells; synchronisation is started and stopped from those marks. The levels must be stored
// before Choose runs, and the report encoders are called after it. MonL, BaL and the Status bits
// of the cell records are the shared state, with IdxBa leading from a monitoring position to its
// BA entry.
rri_Data_t& Rri() { return pRRCtx->Rri; }

constexpr u8 kBaAsleep = 0x01;
constexpr u8 kBaByOrder = 0x04;
constexpr u8 kMonSynchFlag = 0x01;   // MonL status: synchronisation to start on this carrier
constexpr u8 kWakeMargin = 5;        // dB stronger than when put asleep
constexpr u8 kMaxQueuedForStart = 6; // a start only while at most 6 records are queued: 7 in all
// One band per reporting threshold, so the same band number indexes RepOffThr and the lists of
// Distribution.
constexpr u8 kNbBands = RR_NB_REP_OFF_THR;

// The top bit of CurState is masked off, so the rest can be compared with the RRI state constants.
u8 State() { return rri_CFsm[pRRCtx->SimIndex].CurState & 0x7F; }

bool TestPlmn(const rr_Cell_t* c)
{
    // The LAI digits are packed two to an octet, low half first: 00, x1, 10 reads as MCC 001, MNC
    // 01. The high half of the second octet, the third MNC digit, is not compared.
    return c->ReselP != nullptr && c->ReselP->Lai[0] == 0x00 && (c->ReselP->Lai[1] & 0x0F) == 0x01 && c->ReselP->Lai[2] == 0x10;
}

// The monitoring positions in level order, strongest first, per band.
struct Distribution {
    std::array<std::array<u8, RR_MAX_MON>, kNbBands> pos{};
    std::array<u8, kNbBands> nb{};
    // Also holds the positions that no band list took, so a pass over it can still reach them.
    std::array<u8, RR_MAX_MON> all{};
    u8 allNb = 0;
};

Distribution Distribute(u8 mb, u8 servingBand)
{
    const rri_Data_t& rri = Rri();
    Distribution d;
    const u8 monNb = std::min<u8>(rri.MonNb, RR_MAX_MON);
    for (u8 i = 0; i < monNb; ++i) { d.all[d.allNb++] = i; }
    // Rla is in minus dBm, so the smaller value is the stronger. The sort is stable: levels 80,
    // 60, 80 give the order 1, 0, 2.
    std::stable_sort(d.all.begin(), d.all.begin() + d.allNb, [&](u8 a, u8 b) { return rri.MonL[a].Rla < rri.MonL[b].Rla; });
    for (u8 k = 0; k < d.allNb; ++k) {
        const u8 i = d.all[k];
        const u8 idx = rri.MonL[i].IdxBa;
        // A position outside the BA list is taken as the serving carrier, or as ARFCN 0 when there
        // is no serving cell.
        const u16 arfcn = idx < rri.BaNb ? rri.BaL[idx].Arfcn : (pRRCtx->MainCell != nullptr ? pRRCtx->MainCell->Arfcn : 0);
        // With mb 0 every position goes into the serving band's list and the other lists stay
        // empty.
        u8 band = mb != 0 ? rr_GiveBand(arfcn) : servingBand;
        if (band >= kNbBands) {
            sxs_fprintf(RR_TRC_ERR, "RR: monitored ARFCN %u has no band, not reported", arfcn);
            continue;
        }
        d.pos[band][d.nb[band]++] = i;
    }
    return d;
}

rr_Cell_t* RecordOf(u8 monIdx)
{
    // NULL means that the carrier has no record yet, or that the position belongs to neither the
    // BA list nor the serving cell.
    const rri_Data_t& rri = Rri();
    const u8 idx = rri.MonL[monIdx].IdxBa;
    if (idx < rri.BaNb) { return rri.BaL[idx].Cell; }
    return monIdx == rri.MainMonIdx ? pRRCtx->MainCell : nullptr;
}

// The carrier may be synchronised: awake, not the serving one, not being scanned.
bool FetchSynchro(u8 idxBa, u8 monIdx)
{
    rri_Data_t& rri = Rri();
    if (idxBa >= rri.BaNb) { return false; }
    const rri_BaElem_t& e = rri.BaL[idxBa];
    const rr_Cell_t* main = pRRCtx->MainCell;
    if ((e.Status & kBaAsleep) != 0 || (main != nullptr && main->Arfcn == e.Arfcn) || rri_FindScanCellByArfcn(e.Arfcn) != nullptr) {
        return false;
    }
    // This only marks the carrier; MonAddSynchro does the start, if there is still room in the
    // queue.
    rri.MonL[monIdx].Status |= kMonSynchFlag;
    return true;
}

struct Parse {
    u8 repType;      // 0 idle (count only), 1 measurement report, 2 enhanced
    u8 found = 0;    // reported plus pending of every pass so far
};

// One pass over a list of monitoring positions: stops at the first weaker than threshold or
// when m cells are counted; the result is reported plus pending.
u8 MonParse(Parse& p, const u8* list, u8 nb, u8 m, u8 threshold)
{
    rri_Data_t& rri = Rri();
    const bool test = mm_CheckTestSim(pRRCtx->SimIndex);
    u8 counted = 0;
    u8 result = 0;
    for (u8 k = 0; k < nb && counted < m; ++k) {
        const u8 i = list[k];
        // The list runs from strongest to weakest, so nothing after this position can meet the
        // threshold. A level equal to the threshold still passes.
        if (rri.MonL[i].Rla > threshold) { break; }
        rr_Cell_t* cell = RecordOf(i);
        if (cell == nullptr) {
            // A carrier without a record uses up one of the m places if it is to be synchronised,
            // but is not added to the result. One flagged by an earlier pass is counted again
            // here.
            if ((rri.MonL[i].Status & kMonSynchFlag) != 0 || FetchSynchro(rri.MonL[i].IdxBa, i)) { ++counted; }
            continue;
        }
        // The serving carrier in the BA list is reported like a neighbour without taking one's place.
        if (cell == pRRCtx->MainCell && !test && m < 255) { ++m; }
        // The mark keeps BandSubSynchro from letting this neighbour go, even if it turns out not
        // to be reportable.
        cell->Status |= RR_CELL_CANDIDATE;
        if (p.repType == 0) {
            // An idle round leaves result alone, so found stays 0 for the whole round.
            ++counted;
        } else if (rri_NewReportable(cell)) {
            // Index 255 means the cell has no place in the neighbour list; it then goes to
            // ReportCell, even in an enhanced round.
            const u8 n = rri_GiveIdxNCell(cell, rri.BaL, rri.GsmNCellL, rri.GsmNCellNb);
            if (p.repType == 2 && n != 255 && rri.EnhReportNb < RR_MAX_REPORT) {
                rri.EnhReportCell[rri.EnhReportNb++] = rri_EnhRep_t{n, cell};
            } else if (rri.ReportNb < RR_MAX_REPORT) {
                rri.ReportCell[rri.ReportNb++] = cell;
            }
            ++counted;
            ++result;
        } else if ((cell->Status & RR_CELL_SYNCHRONISED) == 0) {
            // Not synchronised yet, so it cannot be reported, but it holds its place as pending. A
            // synchronised cell refused above, say because an earlier pass took it, uses no place.
            ++counted;
            ++result;
        }
    }
    p.found = static_cast<u8>(p.found + result);
    return result;
}

void OtherBands(Parse& p, const Distribution& d, u8 servingBand, u8 mb, const rr_ServPar_t& s)
{
    for (u8 b = 0; b < kNbBands; ++b) {
        // At most mb cells per band, each band against its own threshold. With mb 0 the passes end
        // at once.
        if (b != servingBand) { (void)MonParse(p, d.pos[b].data(), d.nb[b], mb, s.RepOffThr[b].Threshold); }
    }
}

void ResetMonStatus()
{
    rri_Data_t& rri = Rri();
    for (u8 i = 0; i < RR_MAX_MON; ++i) { rri.MonL[i].Status = 0; }
    const rr_synch::Queued q = rr_synch::TakeQueued();
    // Without this, a cell reported in the last round would be refused by rri_NewReportable, and
    // old candidate marks would keep neighbours from being let go.
    for (u16 i = 0; i < q.nb; ++i) { q.cell[i]->Status &= static_cast<u16>(~(RR_CELL_REPORTED | RR_CELL_CANDIDATE)); }
    if (rr_Cell_t* main = pRRCtx->MainCell) { main->Status &= static_cast<u16>(~(RR_CELL_REPORTED | RR_CELL_CANDIDATE)); }
}

// Synchronisation started on flagged carriers while fewer than 7 neighbours are queued.
void MonAddSynchro()
{
    rri_Data_t& rri = Rri();
    for (u8 i = 0; i < rri.MonNb && i < RR_MAX_MON; ++i) {
        if ((rri.MonL[i].Status & kMonSynchFlag) == 0) { continue; }
        // Looked at again before each start, as the queue may have grown. Places are given in
        // monitoring order, not by level.
        if (sxr_QueueGetLoad(rri.SynchQ) > kMaxQueuedForStart) { return; }
        const u8 idx = rri.MonL[i].IdxBa;
        if (idx >= rri.BaNb || rri.BaL[idx].Cell != nullptr || (rri.BaL[idx].Status & kBaAsleep) != 0) { continue; }
        if (pRRCtx->MainCell != nullptr && rri.BaL[idx].Arfcn == pRRCtx->MainCell->Arfcn) { continue; }
        (void)rri_NewSynch(idx, rri.MonL[i].Rla, (rri.BaL[idx].Status & kBaByOrder) == 0 ? TRUE : FALSE);
    }
}

// Neighbours neither kept nor flagged go, the weakest first: those not yet synchronised at once,
// synchronised ones only while more than 6 are and their band holds more than mb.
void BandSubSynchro(const Distribution& d, u8 mb)
{
    for (u8 b = 0; b < kNbBands; ++b) {
        // Signed, because the count runs from the weakest position down past 0; an empty band
        // starts at -1 and is skipped.
        for (int k = d.nb[b] - 1; k >= 0; --k) {
            const u8 i = d.pos[b][k];
            rr_Cell_t* cell = RecordOf(i);
            if (cell == nullptr || cell == pRRCtx->MainCell) { continue; }
            if ((cell->Status & RR_CELL_CANDIDATE) != 0 || (Rri().MonL[i].Status & kMonSynchFlag) != 0) { continue; }
            if ((cell->Status & RR_CELL_SYNCHRONISED) == 0) {
                // The counts are taken anew for each neighbour, so releasing ends once no more
                // than 6 are synchronised.
                rri_StopSynch(cell);
            } else if (rri_Synchronized(255) > kMaxQueuedForStart && (mb == 0 || rri_Synchronized(rr_GiveBand(cell->Arfcn)) > mb)) {
                rri_StopSynch(cell);
            }
        }
    }
}

// The result points into the received message and must not be used after that message is freed. A
// body longer than T is accepted, a shorter one gives NULL.
template <typename T>
const T* Body()
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    if (body.size() < sizeof(T)) {
        sxs_fprintf(RR_TRC_ERR, "RR: measurement of %u octets dropped", static_cast<unsigned>(body.size()));
        return nullptr;
    }
    return reinterpret_cast<const T*>(body.data());
}

bool Stale(BOOL tag)
{
    // Both sides are reduced to true or false, so different nonzero values match. Levels are
    // matched to carriers by position, so a report for another list would put them on the wrong
    // carriers.
    if ((tag != 0) == (Rri().MonTag != 0)) { return false; }
    sxs_fprintf(RR_TRC_IDLE, "RR: measurement of an old monitoring list dropped");
    return true;
}

}  // namespace

namespace rr_meas {

// Chooses the neighbours of a round: type 0 idle, 1 measurement report, 2 enhanced; whole is the
// threshold of the last pass over every band of a report (type 1).
void Choose(u8 repType, u8 whole)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    // Cleared before the check of the serving cell, so an early return leaves the encoders empty
    // lists and not those of the last round.
    rri.ReportNb = 0;
    rri.EnhReportNb = 0;
    rr_Cell_t* main = ctx.MainCell;
    if (main == nullptr || main->ServP == nullptr) { return; }
    const rr_ServPar_t& s = *main->ServP;
    ResetMonStatus();
    // The cap keeps 6 - mb at 3 or more, so the serving band has at least three places.
    const u8 mb = std::min<u8>(s.MBReport, 3);
    // Keeps the index inside the band arrays even when the serving ARFCN has no band.
    const u8 servingBand = std::min<u8>(rr_GiveBand(main->Arfcn), kNbBands - 1);
    const Distribution d = Distribute(mb, servingBand);
    Parse p{repType};
    switch (repType) {
    case 0:
        // With mb 2, up to two cells of each other band are looked at, then up to four of the
        // serving band.
        OtherBands(p, d, servingBand, mb, s);
        (void)MonParse(p, d.pos[servingBand].data(), d.nb[servingBand], static_cast<u8>(6 - mb), s.RepOffThr[servingBand].Threshold);
        // As found is 0 here, this pass gets all 6 places and covers the strongest positions of
        // any band down to -96 dBm.
        if (p.found < 6) { (void)MonParse(p, d.all.data(), d.allNb, static_cast<u8>(6 - p.found), 96); }
        break;
    case 1:
        OtherBands(p, d, servingBand, mb, s);
        (void)MonParse(p, d.pos[servingBand].data(), d.nb[servingBand], static_cast<u8>(6 - mb), s.RepOffThr[servingBand].Threshold);
        // Counts reported cells only, so pending ones do not shrink this pass. With one cell of
        // another band and three of the serving band reported, two places are left.
        if (rri.ReportNb < 6) { (void)MonParse(p, d.all.data(), d.allNb, static_cast<u8>(6 - rri.ReportNb), whole); }
        break;
    default:
        (void)MonParse(p, d.pos[servingBand].data(), d.nb[servingBand], s.SBReport, s.RepOffThr[servingBand].Threshold);
        // Here the serving band goes first, with its own limit SBReport. In the last pass pending
        // cells do take places: ten reported and two pending leave three.
        OtherBands(p, d, servingBand, mb, s);
        if (p.found < 15) { (void)MonParse(p, d.all.data(), d.allNb, static_cast<u8>(15 - p.found), 95); }
        break;
    }
    // While the BA list is incomplete, nothing is started or stopped, since the choice would rest
    // on part of the neighbours.
    if (s.BaCmplte) {
        // Starts come before releases, so a place freed in this round can only serve a later one.
        MonAddSynchro();
        BandSubSynchro(d, mb);
    }
}

}  // namespace rr_meas

extern "C" void rri_GetMonResults(const l1_MonitorInd_t* Ind)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    // The smallest of the three counts keeps the loop inside the indication and inside the
    // monitoring list.
    const u8 nb = std::min<u8>({Ind->MonNb, rri.MonNb, static_cast<u8>(L1_MONITOR_LIST_SIZE)});
    for (u8 i = 0; i < nb; ++i) {
        const u8 level = Ind->RlaL[i];
        const u8 idx = rri.MonL[i].IdxBa;
        rri.MonL[i].Rla = level;
        rri.MonL[i].Status = 0;
        if (idx >= rri.BaNb) { continue; }
        rri_BaElem_t& e = rri.BaL[idx];
        if ((e.Status & kBaAsleep) != 0) {
            // A carrier put asleep at 90 wakes at 84 (84 + 5 is below 90) but not at 85. Its timer
            // is stopped with it.
            if (level + kWakeMargin < e.AsleepRla) {
                e.Status &= static_cast<u8>(~kBaAsleep);
                (void)rr_StopTimer(RR_ASLEEP_RANGE + e.Arfcn, reinterpret_cast<void*>(static_cast<std::uintptr_t>(e.Arfcn)), RR_TASK_MBX);
                e.AsleepRla = level;
            }
        } else {
            // While awake the value follows the level, so it holds the last one measured when the
            // carrier is put asleep.
            e.AsleepRla = level;
        }
        // The serving cell is left out because its level is set further down, by rules of its own.
        if (e.Cell != nullptr && e.Cell != ctx.MainCell && (e.Cell->Status & RR_CELL_SYNCHRONISED) != 0) { e.Cell->Rla = level; }
    }
    rr_Cell_t* main = ctx.MainCell;
    if (main == nullptr) { return; }
    if (rri.MainMonIdx >= nb) {
        sxs_fprintf(RR_TRC_ERR, "RR: no serving level in the measurement");
        return;
    }
    const u8 level = Ind->RlaL[rri.MainMonIdx];
    const u8 state = State();
    const bool conn = state == RRI_CCONN;
    // RXLEV turned into minus dBm: 20 gives 90, and the cap at 63 gives 47 at the strongest.
    const u8 subLevel = static_cast<u8>(110 - std::min<u8>(Ind->RxLevSub, 63));
    const u8 newLevel = conn ? subLevel : level;
    const auto outside = [](u8 v) { return v < 51 || v > 113; };
    // A change is a move to another 5 dB step: 84 to 86 goes from step 16 to 17 and counts, 85 to
    // 89 stays in step 17. Levels outside 51 to 113 count as a change each time.
    if (outside(main->Rla) || outside(level) || main->Rla / 5 != newLevel / 5) { main->SignalChange = 1; }
    // The sub level is stored when camped, and in connected mode only with a test SIM or on the
    // test network; otherwise the monitored level is.
    const bool sub = (conn && (mm_CheckTestSim(ctx.SimIndex) || TestPlmn(main))) || state == RRI_CCAMPED;
    main->Rla = sub ? subLevel : level;
    main->SnrAvg = Ind->AverageSNR;
    rri.DtxUsed = Ind->DtxUsed;
    if (rr_ServPar_t* s = main->ServP) {
        s->Ta = Ind->TA;
        s->RxLevFull = std::min<u8>(Ind->RxLevFull, 63);
        s->RxLevSub = std::min<u8>(Ind->RxLevSub, 63);
        s->RxQualFull = Ind->RxQualFull & 7;
        s->RxQualSub = Ind->RxQualSub & 7;
    }
}

extern "C" void rri_HandleMonitorInd2(u8 RepType)
{
    rr_meas::Choose(RepType, 95);
    if (RepType == 1) {
        rri_DoNormReport();
    } else if (RepType == 2) {
        // An enhanced round that found no neighbour with an index falls back to the normal report.
        if (Rri().EnhReportNb > 0) {
            rri_DoEnhReport(nullptr);
        } else {
            rri_DoNormReport();
        }
    }
    // Outside connected mode these reports are sent by rri_TrsnIdleMonitor instead.
    if (State() == RRI_CCONN) { rri_SendInfoReports(); }
}

extern "C" BOOL rri_NewReportable(rr_Cell_t* Cell)
{
    const rr_Cell_t* main = pRRCtx->MainCell;
    if ((Cell->Status & RR_CELL_SYNCHRONISED) == 0 || (Cell->Status & RR_CELL_REPORTED) != 0) { return FALSE; }
    // The NCC is the upper three bits of the BSIC: 42 gives 5, so bit 5 of NccPerm must be set.
    const u8 ncc = static_cast<u8>((Cell->Bsic >> 3) & 7);
    if (main == nullptr || main->ServP == nullptr || ((main->ServP->NccPerm >> ncc) & 1) == 0) { return FALSE; }
    if (Cell->ReselP != nullptr) {
        u8 item = 0;
        if (rri_BeInBlackList(Cell->Arfcn, Cell->Bsic, &item)) {
            // Depending on this bit the black list takes over the record's RxLevAccMin, or the
            // record gets the one kept in the list.
            if ((Cell->RecInfo & 0x04) != 0) {
                rri_UpdateBlackList(item, Cell->ReselP->RxLevAccMin);
            } else {
                rri_CellBlackItem_t kept{};
                if (rri_GetItemInBlackList(item, &kept)) { Cell->ReselP->RxLevAccMin = kept.RxLevAccMin; }
            }
        }
        // Comes after the black list step, which may have changed RxLevAccMin.
        rri_C1Eval(Cell);
    }
    // Makes a second call for the same cell fail until ResetMonStatus clears the bit, so
    // overlapping passes do not report a cell twice.
    Cell->Status |= RR_CELL_REPORTED;
    return TRUE;
}

extern "C" BOOL rri_EnhRepPossible(void)
{
    // With a test SIM none of the conditions below is asked for.
    if (mm_CheckTestSim(pRRCtx->SimIndex)) { return TRUE; }
    const rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr) { return FALSE; }
    const rr_ServPar_t& s = *main->ServP;
    // The neighbour list must belong to the BA list in use, because an enhanced report names
    // neighbours by their index in it.
    return s.BaCmplte && s.NCellCmplte && s.AllBsicRec && Rri().GsmNCellBaInd == Rri().BaInd ? TRUE : FALSE;
}

extern "C" u8 rri_TrsnSaveMonitor(void)
{
    const l1_MonitorInd_t* ind = Body<l1_MonitorInd_t>();
    if (ind == nullptr || Stale(ind->Tag)) { return 0; }
    Rri().NewL1Mon = TRUE;
    rri_GetMonResults(ind);
    // In connected mode only the levels are stored here; the choice is left to
    // rri_TrsnConnMonitor.
    if (State() != RRI_CCONN) { rri_HandleMonitorInd2(0); }
    return 0;
}

extern "C" u8 rri_TrsnIdleMonitor(void)
{
    rri_Data_t& rri = Rri();
    rr_StartTimer(5 * 16384, RR_MONIT_IND_EXP, nullptr, TRUE, RR_TASK_MBX);
    if (rri.NewL1Mon) {
        // Cleared before sending, so one measurement brings the reports once even if the 5 s timer
        // expires again before the next.
        rri.NewL1Mon = FALSE;
        rri_SendInfoReports();
    }
    const rr_Data_t& other = rr_Data[(pRRCtx->SimIndex + 1) % RR_SIM_COUNT];
    // The search for better neighbours is left out while the other SIM is connected or in packet
    // transfer, or while this one is in state RRI_CRVERIF.
    if (other.L1ConnState != RR_L1_NOT_CONNECTED || (other.Rri.NonDrxMode & RRI_NONDRX_TRANSFER) != 0 || State() == RRI_CRVERIF) { return 0; }
    const u32 none = 0;
    rr_SendBody(&rr_OLookBestNearEvt, &none, sizeof none, RR_TASK_MBX);
    return 0;
}

extern "C" u8 rri_TrsnConnMonitor(void)
{
    const l1_MonitorInd_t* ind = Body<l1_MonitorInd_t>();
    if (ind == nullptr) { return 0; }
    // Handled before the tag check, so an extended measurement is passed on whatever its tag, and
    // the monitored levels stay untouched.
    if (ind->ExtendedMeas) {
        rri_DoExtReport(ind);
        return 0;
    }
    if (Stale(ind->Tag)) { return 0; }
    const rr_Cell_t* main = pRRCtx->MainCell;
    const u8 repType = main != nullptr && main->ServP != nullptr && main->ServP->RepType != 1 && rri_EnhRepPossible() ? 2 : 1;
    Rri().NewL1Mon = TRUE;
    rri_GetMonResults(ind);
    // Points into the received message, so it is set only around the call that builds the report
    // and cleared straight after.
    rr_meas::g_ind = ind;
    rri_HandleMonitorInd2(repType);
    rr_meas::g_ind = nullptr;
    return 0;
}

extern "C" u8 rri_TrsnNcMonitor(void)
{
    const l1_NcMonitorInd_t* ind = Body<l1_NcMonitorInd_t>();
    if (ind == nullptr || Stale(ind->Tag)) { return 0; }
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    rr_Cell_t* main = ctx.MainCell;
    if (main == nullptr || main->ServP == nullptr) { return 0; }
    const rr_ServPar_t& s = *main->ServP;
    // Goes on only in packet transfer or in MM ready state, and only under network control order 1
    // or 2.
    if ((ctx.L1ConnState != RR_L1_PACKET_TRANSFER && !ctx.MmReadySt) || (s.NcOrder != 1 && s.NcOrder != 2)) { return 0; }
    const u8 nb = std::min<u8>({ind->MonNb, rri.MonNb, static_cast<u8>(L1_MONITOR_LIST_SIZE)});
    for (u8 i = 0; i < nb; ++i) {
        const u8 rxlev = std::min<u8>(ind->RxLev[i], 63);
        // RxLev 63 becomes 47 and 0 becomes 110, the minus dBm scale that the sorting and
        // thresholds work on.
        rri.MonL[i].Rla = static_cast<u8>(110 - rxlev);
        if (rr_Cell_t* c = RecordOf(i)) { c->RxLev = rxlev; }
    }
    const u8 repType = s.RepType == 1 ? 1 : (rri_EnhRepPossible() ? 2 : 1);
    // The second argument matters only for type 1, as the threshold of its last pass.
    rr_meas::Choose(repType, pal_low_rla_var);
    rri_DoPckReport(ind);
    return 0;
}

extern "C" BOOL rri_BeInBlackList(u16 Arfcn, u8 Bsic, u8* Index)
{
    const rri_CellBlackList_t& l = Rri().CellBlackList;
    for (u8 i = 0; i < l.ItemNo && i < RR_CELL_BLACK_ITEMS; ++i) {
        // ARFCN and BSIC must both match, as cells can share a carrier. Index is left unwritten
        // when nothing matches.
        if (l.Items[i].Arfcn == Arfcn && l.Items[i].Bsic == Bsic) {
            if (Index != nullptr) { *Index = i; }
            return TRUE;
        }
    }
    return FALSE;
}

extern "C" void rri_UpdateBlackList(u8 Index, u8 RxLevAccMin)
{
    rri_CellBlackList_t& l = Rri().CellBlackList;
    // An index beyond the filled items or the array is ignored.
    if (Index < l.ItemNo && Index < RR_CELL_BLACK_ITEMS) { l.Items[Index].RxLevAccMin = RxLevAccMin; }
}

extern "C" BOOL rri_GetItemInBlackList(u8 Index, rri_CellBlackItem_t* Item)
{
    const rri_CellBlackList_t& l = Rri().CellBlackList;
    // Item keeps its old content on FALSE, so the caller must test the result first.
    if (Index >= l.ItemNo || Index >= RR_CELL_BLACK_ITEMS) { return FALSE; }
    *Item = l.Items[Index];
    return TRUE;
}
