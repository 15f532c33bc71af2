// The serving record after a handover (RR_CELLCHANGE_IND), and the request to the connection
// machine for leave to reselect.
#include "rr_ba.h"
#include "rr_evt.h"
#include "rr_idle.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

u8 MonIdxOf(u8 idxBa)
{
    const rri_Data_t& rri = pRRCtx->Rri;
    for (u8 i = 0; i < rri.MonNb && i < RR_MAX_MON; ++i) {
        if (rri.MonL[i].IdxBa == idxBa && idxBa != 255) { return i; }
    }
    return 255;
}

// The record the handover lands on: a known neighbour, the BA element's record, or a scan cell
// taken out of its slot (a carrier may be scan and BA cell at once); NULL when none exists.
rr_Cell_t* KnownRecord(u16 arfcn, u8 idxBa)
{
    rri_Data_t& rri = pRRCtx->Rri;
    if (idxBa != 255 && rri.BaL[idxBa].Cell != nullptr) { return rri.BaL[idxBa].Cell; }
    rr_Cell_t* known = rri_FindCell(arfcn);
    if (known == nullptr || !rri_IsScanCell(known)) { return known; }
    sxs_fprintf(RR_TRC_IDLE, "RR: handover onto scan cell %u, taken out of the scan", arfcn);
    rri_SetScanCellNull(known);
    known->Status &= static_cast<u16>(~(RR_CELL_SCAN_RECORD | RR_CELL_BCCH_READING));
    known->IdxBa = idxBa;
    return known;
}

}  // namespace

extern "C" void rri_HandoverInd(u16 Arfcn, u8 Bsic)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    rr_Cell_t* old = ctx.MainCell;
    if (old != nullptr && old->Arfcn == Arfcn) { return; }
    const u8 idxBa = rri_GiveIdxBa(Arfcn, rri.BaL, rri.BaNb);
    rr_Cell_t* cell = KnownRecord(Arfcn, idxBa);
    if (cell != nullptr) {
        rri_Neigh2Serv(cell);
    } else {
        cell = rri_NewCell(TRUE, Arfcn, 40, idxBa, TRUE);
        if (cell == nullptr) { return; }   // traced: the old record stays serving
        rri.MainMonIdx = MonIdxOf(idxBa);
    }
    cell->Bsic = Bsic;
    if (old != nullptr && old->ServP != nullptr && cell->ServP != nullptr) {
        cell->ServP->Mscr = old->ServP->Mscr;
        cell->ServP->NccPerm = old->ServP->NccPerm;
    }
    ctx.MainCell = cell;
    if (old != nullptr) { rri_Serv2Neigh(old); }
}

extern "C" void rri_ReqReselGrant(u8 Cause)
{
    pRRCtx->Rri.ReselCause = Cause;
    rr_SendBody(&rr_OReselGrantReqEvt, &Cause, sizeof Cause, RR_TASK_MBX);
}
