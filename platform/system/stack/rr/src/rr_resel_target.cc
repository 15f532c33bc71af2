// The choice of a reselection target: the strongest cell, the best ranked neighbour, the cell a
// network order names and the old cell to return to after a failed order; and the penalty a
// new neighbour serves before its temporary offset ends.
#include <cstdint>

#include "itf_mm.h"
#include "pal_context.h"
#include "rr_ba.h"
#include "rr_heap.h"
#include "rr_idle.h"
#include "rr_si.h"
#include "rr_synch_queue.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_mem.h"

namespace {

constexpr u8 kBaByOrder = 0x04;   // BA element added by a network order

rri_Data_t& Rri() { return pRRCtx->Rri; }

bool Synchronised(const rr_Cell_t* c) { return (c->Status & RR_CELL_SYNCHRONISED) != 0; }

// The level layer 1 last measured on a BA element, 255 when it is not monitored.
u8 MonitoredRla(u8 idxBa)
{
    const rri_Data_t& rri = Rri();
    for (u8 i = 0; i < rri.MonNb && i < RR_MAX_MON; ++i) {
        if (rri.MonL[i].IdxBa == idxBa) { return rri.MonL[i].Rla; }
    }
    return 255;
}

// Whether a queued neighbour may be ranked at all.
bool Rankable(rr_Cell_t* c)
{
    const rri_Data_t& rri = Rri();
    if (c->ReselP == nullptr) { return false; }
    if (c->IdxBa >= rri.BaNb || rri.BaL == nullptr) {
        // A record left outside the BA list (a handover to a carrier the list does not name) is
        // not measured, so its level says nothing: it is passed over, never fatal.
        sxs_fprintf(RR_TRC_IDLE, "RR: neighbour %u outside the BA list not ranked", c->Arfcn);
        return false;
    }
    if ((rri.BaL[c->IdxBa].Status & kBaByOrder) == 0) {
        // Its location area and selection parameters (SI3 or SI4) are needed: a neighbour's SI1
        // and SI2 are never stored.
        constexpr u32 kNeeded = RR_REC_SI3_SI4 | RR_REC_CELL_SEL;
        if ((c->RecInfo & kNeeded) != kNeeded || !rri_CheckZones(c)) { return false; }
    }
    if (!Synchronised(c) || c->Rla >= 95) { return false; }
    return !(mm_CheckTestSim(pRRCtx->SimIndex) && c->ReselP->Cba == 1 && c->ReselP->Cbq == 1);
}

// Whether candidate c beats the best so far (see rri_BestC232).
bool Better(const rr_Cell_t* c, const rr_Cell_t* best, bool hcsSeen)
{
    const rr_ReselPar_t& r = *c->ReselP;
    if (best == nullptr) { return true; }
    const rr_ReselPar_t& b = *best->ReselP;
    if (hcsSeen) {
        if (r.HcsPrio != b.HcsPrio) { return r.HcsPrio > b.HcsPrio; }
    }
    if (r.C232 != b.C232) { return r.C232 > b.C232; }
    return c->Rla < best->Rla;
}

}  // namespace

extern "C" rr_Cell_t* rri_GiveStronguest(void)
{
    const rr_synch::Queued q = rr_synch::TakeQueued();
    rr_Cell_t* best = nullptr;
    for (u16 i = 0; i < q.nb; ++i) {
        rr_Cell_t* c = q.cell[i];
        if ((c->RecInfo & RR_REC_RACH) != 0 && c->Rla < pal_low_rla_var && (best == nullptr || c->Rla < best->Rla)) { best = c; }
    }
    return best != nullptr || q.nb == 0 ? best : q.cell[0];
}

extern "C" rr_Cell_t* rri_StronguestRE(void)
{
    const rr_synch::Queued q = rr_synch::TakeQueued();
    rr_Cell_t* best = nullptr;
    for (u16 i = 0; i < q.nb; ++i) {
        rr_Cell_t* c = q.cell[i];
        if (Synchronised(c) && c->Rla < pal_low_rla_var && (best == nullptr || c->Rla < best->Rla)) { best = c; }
    }
    rr_Cell_t* main = pRRCtx->MainCell;
    if (best == nullptr) { return main; }
    ++Rri().ReestCount;
    return main == nullptr || best->Rla < main->Rla ? best : main;
}

// Over SynchQ in queue order: the first cell with C31 >= 0 displaces whatever was chosen and
// from then on only C31 >= 0 cells compete, by priority class, then C2/C32, then level; before
// that the higher C2/C32 wins (from -128) and a tie goes to the stronger cell.
extern "C" rr_Cell_t* rri_BestC232(BOOL NoRet)
{
    const rr_synch::Queued q = rr_synch::TakeQueued();
    rr_Cell_t* best = nullptr;
    bool hcsSeen = false;
    const rr_Cell_t* strongest = q.nb > 0 ? rri_GiveStronguest() : nullptr;
    for (u16 i = 0; i < q.nb; ++i) {
        rr_Cell_t* c = q.cell[i];
        if (c == pRRCtx->MainCell || !Rankable(c)) { continue; }
        rri_RankCell(c, c == strongest ? TRUE : FALSE);
        if ((NoRet && c->ReselP->NoRetActiv) || !rri_C1BCrit(c)) { continue; }
        const bool hcs = c->ReselP->C31 >= 0;
        if (hcs && !hcsSeen) {
            hcsSeen = true;
            best = c;
            continue;
        }
        if (hcsSeen && !hcs) { continue; }
        if (best == nullptr && c->ReselP->C232 < -128) { continue; }
        if (Better(c, best, hcsSeen)) { best = c; }
    }
    return best;
}

extern "C" rr_Cell_t* rri_NetOrder(u16 OrderArfcn)
{
    rri_Data_t& rri = Rri();
    const rr_synch::Queued q = rr_synch::TakeQueued();
    for (u16 i = 0; i < q.nb; ++i) {
        if (q.cell[i]->Arfcn == OrderArfcn) { return q.cell[i]; }
    }
    u8 idx = rri_GiveIdxBa(OrderArfcn, rri.BaL, rri.BaNb);
    u8 rla = 255;
    if (idx == 255) {
        if (rri.BaNb >= 254) {
            sxs_fprintf(RR_TRC_ERR, "RR: BA list full, ordered carrier %u not added", OrderArfcn);
            return nullptr;
        }
        auto* grown = rr_Alloc<rri_BaElem_t>(sizeof(rri_BaElem_t) * (rri.BaNb + 1u));
        if (grown == nullptr) { return nullptr; }
        for (u8 i = 0; i < rri.BaNb; ++i) { grown[i] = rri.BaL[i]; }
        grown[rri.BaNb] = rri_BaElem_t{.Arfcn = OrderArfcn, .SynchErr = 0, .Status = kBaByOrder, .AsleepRla = 0, .Cell = nullptr};
        rr_Free(rri.BaL);
        rri.BaL = grown;
        idx = rri.BaNb++;
    } else {
        rla = MonitoredRla(idx);
    }
    if (rri.BaL[idx].Cell != nullptr) { return rri.BaL[idx].Cell; }
    return rri_NewSynch(idx, rla, TRUE);
}

extern "C" rr_Cell_t* rri_RetOldMain(u16 Arfcn)
{
    rri_Data_t& rri = Rri();
    const u8 idx = rri_GiveIdxBa(Arfcn, rri.BaL, rri.BaNb);
    if (idx == 255) { return nullptr; }
    rri_BaElem_t& elem = rri.BaL[idx];
    if (elem.Cell != nullptr) { return elem.Cell; }
    const bool byOrder = (elem.Status & kBaByOrder) != 0;
    rr_Cell_t* cell = rri_NewSynch(idx, MonitoredRla(idx), byOrder ? FALSE : TRUE);
    if (cell == nullptr || !byOrder) { return cell; }
    cell->Bsic = rri.BsicBeforePcco;
    for (u8 i = 0; i < rri.GsmNCellNb && rri.GsmNCellL != nullptr; ++i) {
        const rri_GsmNCellElem_t& n = rri.GsmNCellL[i];
        if (n.IdxBa == idx && n.Bsic == rri.BsicBeforePcco && n.ReselP != nullptr) {
            rr_Free(cell->ReselP);
            sxr_Link(n.ReselP);
            cell->ReselP = n.ReselP;
            break;
        }
    }
    return cell;
}

extern "C" rr_Cell_t* rri_GiveReselCell(u8 Cause)
{
    rr_Cell_t* cell = nullptr;
    switch (Cause) {
    case RRI_RESEL_RACHFAIL:
        cell = rri_BestC232(TRUE);
        return cell != nullptr ? cell : rri_BestC232(FALSE);
    case RRI_RESEL_REESTAB:
        return rri_StronguestRE();
    case RRI_RESEL_NETORDER:
        return rri_NetOrder(Rri().OrderArfcn);
    case RRI_RESEL_RETMAIN:
        cell = rri_RetOldMain(Rri().ArfcnBeforePcco);
        return cell != nullptr ? cell : rri_BestC232(TRUE);
    default:
        return rri_BestC232(TRUE);
    }
}

extern "C" void rri_CheckStartPnltyTimer(rr_Cell_t* Cell)
{
    rr_ReselPar_t* r = Cell->ReselP;
    if (r == nullptr || (Cell->Status & RR_CELL_PENALTY_ON) != 0 || r->PenaltyTime == 255 || r->PenaltyDur == 0
        || r->PenaltyActiv || Cell == pRRCtx->MainCell) {
        return;
    }
    void* data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(Cell->Arfcn));
    rr_StartTimer(static_cast<u32>(r->PenaltyDur) * 16384u, RR_PNLTY_TIMER_BASE | Cell->Arfcn, data, TRUE, RR_TASK_MBX);
    Cell->Status |= RR_CELL_PENALTY_ON;
    r->PenaltyActiv = TRUE;
}

extern "C" void rri_RecntRslExp(void) { Rri().RecntRsl = FALSE; }
