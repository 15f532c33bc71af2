// The queue of neighbour cells layer 1 keeps synchronised: starting, updating and ending their
// synchronisation, and a cell moving between the serving and the neighbour role. Requests that
// the lists cannot back (a carrier past the BA list, the serving carrier, a carrier that already
// has a record) come from what the network broadcast: they are refused with a trace.
#include <cstdint>

#include "rr_ba.h"
#include "rr_cell.h"
#include "rr_evt.h"
#include "rr_frq.h"
#include "rr_heap.h"
#include "rr_pbcch.h"
#include "rr_si.h"
#include "rr_synch_queue.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_queu.h"

namespace {

// A neighbour cell is reachable both from SynchQ and from the Cell pointer of its BA element, and
// the functions here keep the two in step while telling layer 1 what to do. rri_NewSynch creates
// such a cell, rri_Neigh2Serv prepares it for the serving role and rri_Serv2Neigh brings the
// former serving cell back. Once neighbour parameters are known, rri_UpdateBcchRead runs through
// the queued cells and decides for each neighbour whether its BCCH still has to be read. The last
// functions derive the BSIC flags and send measurement settings taken from the serving cell.
constexpr u8 kSynchWithBcch = 3;
constexpr u8 kSynchWithoutBcch = 4;
constexpr u8 kSynchExtBcch = 0x10;

rri_Data_t& Rri() { return pRRCtx->Rri; }

void SendSynchReq(const rr_Cell_t* cell, u8 bcchRead)
{
    const l1_SynchReq_t req{.Arfcn = static_cast<s16>(cell->Arfcn), .Rla = cell->Rla, .BcchRead = bcchRead, .Pad = {}};
    rr_SendBody(&rr_l1SynchReqEvt, &req, sizeof req, RR_L1_MBX);
}

// Returning early for the same block matters: otherwise the cell's reference would be released
// before being taken again.
void Share(rr_Cell_t* cell, rr_ReselPar_t* resel)
{
    if (cell->ReselP == resel) { return; }
    rr_Free(cell->ReselP);
    sxr_Link(resel);
    cell->ReselP = resel;
}

}  // namespace

// Null covers refusals as well as shortage of memory or queue space. In those cases the BA element
// is unchanged and layer 1 has been told nothing.
extern "C" rr_Cell_t* rri_NewSynch(u8 IdxBa, u8 Rla, BOOL NeedReselP)
{
    rri_Data_t& rri = Rri();
    const rr_Cell_t* main = pRRCtx->MainCell;
    if (IdxBa >= rri.BaNb || rri.BaL == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: synchronisation on BA index %u of %u refused", IdxBa, rri.BaNb);
        return nullptr;
    }
    rri_BaElem_t& elem = rri.BaL[IdxBa];
    if (main != nullptr && elem.Arfcn == main->Arfcn) {
        sxs_fprintf(RR_TRC_ERR, "RR: synchronisation on the serving carrier %u refused", elem.Arfcn);
        return nullptr;
    }
    if (elem.Cell != nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: carrier %u already has a record, a second refused", elem.Arfcn);
        return nullptr;
    }
    rr_Cell_t* cell = rri_NewCell(FALSE, elem.Arfcn, Rla, IdxBa, NeedReselP);
    if (cell == nullptr) { return nullptr; }
    // The element is linked after queueing succeeds, so on failure the cell can be freed without
    // leaving a pointer behind.
    if (!_sxr_QueueLast(cell, rri.SynchQ, FALSE)) {
        sxs_fprintf(RR_TRC_ERR, "RR: synchronisation queue full, carrier %u not synchronised", elem.Arfcn);
        rri_FreeCell(cell);
        return nullptr;
    }
    elem.Cell = cell;
    cell->Status |= RR_CELL_SYNCH_REQ;
    if (NeedReselP) { cell->Status |= RR_CELL_BCCH_READING; }
    SendSynchReq(cell, NeedReselP ? kSynchWithBcch : kSynchWithoutBcch);
    return cell;
}

// The status bit follows BcchRead, and rri_TakeNCellParams relies on it to avoid repeating a
// request. The extended flag is added to either mode: 3 becomes 0x13 and 4 becomes 0x14.
extern "C" void rri_UpdateSynch(rr_Cell_t* Cell, BOOL BcchRead, BOOL ExtBcch)
{
    u8 mode = BcchRead ? kSynchWithBcch : kSynchWithoutBcch;
    if (ExtBcch) { mode |= kSynchExtBcch; }
    if (BcchRead) {
        Cell->Status |= RR_CELL_BCCH_READING;
    } else {
        Cell->Status &= static_cast<u16>(~RR_CELL_BCCH_READING);
    }
    const l1_SynchUpdateReq_t req{.Arfcn = static_cast<s16>(Cell->Arfcn), .BcchRead = mode, .Pad = 0};
    rr_SendBody(&rr_l1SynchUpdateReqEvt, &req, sizeof req, RR_L1_MBX);
}

// Must run while MainCell still points to the old serving cell, which is read from there.
extern "C" void rri_Neigh2Serv(rr_Cell_t* NewMain)
{
    rri_Data_t& rri = Rri();
    rr_Cell_t* old = pRRCtx->MainCell;
    // A cell without serving parameters gets a fresh, initialised block; if memory is short, ServP
    // stays null.
    if (NewMain->ServP == nullptr) {
        NewMain->ServP = rr_Alloc<rr_ServPar_t>(sizeof(rr_ServPar_t));
        if (NewMain->ServP != nullptr) { rri_ServParInit(NewMain->ServP); }
    }
    rri_ResetReqInfo(NewMain);
    rri_RstBcchSch(NewMain);
    rri.MainMonIdx = 255;
    // The search needs the new cell's BA index, so it comes before the exchange below can set that
    // to 255.
    for (u8 i = 0; i < rri.MonNb; ++i) {
        if (rri.MonL[i].IdxBa == NewMain->IdxBa && NewMain->IdxBa != 255) { rri.MainMonIdx = i; }
    }
    rr_synch::Unlink(NewMain);
    // A serving cell outside the BA list stays a neighbour on the element the new one leaves.
    if (old != nullptr && old != NewMain && old->IdxBa == 255 && old->ReselP != nullptr && NewMain->IdxBa < rri.BaNb) {
        // With the old cell on carrier 60 and the new one at index 4, element 4 is renumbered to
        // 60, the old cell takes index 4 and the new one 255.
        old->IdxBa = NewMain->IdxBa;
        rri.BaL[old->IdxBa].Arfcn = old->Arfcn;
        NewMain->IdxBa = 255;
    }
}

// OldMain may be freed here, when it has no place in the BA list, its element belongs to another
// cell or the queue is full. The caller must not use it afterwards.
extern "C" void rri_Serv2Neigh(rr_Cell_t* OldMain)
{
    rri_Data_t& rri = Rri();
    rri.OldMainIdx = OldMain->IdxBa;
    (void)rr_StopTimer(RR_FRESH_SI_EXP, reinterpret_cast<void*>(static_cast<std::uintptr_t>(OldMain->Arfcn)), RR_MBX);
    rr_Free(rri.Psi5ParSav);
    // The neighbour lists gathered from the old cell's PSI3 set are no use on the new one.
    rri_ResetPSi3Info();
    rri_CleanGprsCell(OldMain);
    // If MainCell has not been changed yet, there is no new serving cell to consult and the BCCH
    // mode is requested.
    const rr_Cell_t* main = pRRCtx->MainCell != OldMain ? pRRCtx->MainCell : nullptr;
    if (OldMain->IdxBa >= rri.BaNb) {
        rri_FreeCell(OldMain);
        return;
    }
    rri_BaElem_t& elem = rri.BaL[OldMain->IdxBa];
    if (elem.Cell != nullptr && elem.Cell != OldMain) {
        sxs_fprintf(RR_TRC_ERR, "RR: carrier %u already has a record, the old serving cell dropped", elem.Arfcn);
        rri_FreeCell(OldMain);
        return;
    }
    if (!_sxr_QueueLast(OldMain, rri.SynchQ, FALSE)) {
        sxs_fprintf(RR_TRC_ERR, "RR: synchronisation queue full, old serving cell %u dropped", OldMain->Arfcn);
        // The element may already point to OldMain, so it is cleared before the cell is freed.
        elem.Cell = nullptr;
        rri_FreeCell(OldMain);
        return;
    }
    elem.Cell = OldMain;
    // Serving parameters are given up once the cell is sure to stay as a neighbour.
    rri_FreeServP(OldMain->ServP);
    OldMain->ServP = nullptr;
    OldMain->Status = RR_CELL_SYNCH_REQ | RR_CELL_BCCH_READING;
    const bool packetIdle = main != nullptr && main->ReselP != nullptr && (main->ReselP->PcchStatus & RR_PCCH_PRESENT) != 0
                            && pRRCtx->GprsWanted;
    SendSynchReq(OldMain, packetIdle ? kSynchWithoutBcch : kSynchWithBcch);
}

// Carrier and BSIC must both match, since different cells can share a carrier. Indices are checked
// against the BaNb in force, so BaL has to be the list that count belongs to.
extern "C" u8 rri_GiveIdxNCell(const rr_Cell_t* Cell, const rri_BaElem_t* BaL, const rri_GsmNCellElem_t* NCellL, u8 NCellNb)
{
    if (Cell == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: neighbour list lookup without a cell");
        return 255;
    }
    for (u8 i = 0; i < NCellNb && NCellL != nullptr && BaL != nullptr; ++i) {
        const u8 idx = NCellL[i].IdxBa;
        if (NCellL[i].Bsic == Cell->Bsic && idx < Rri().BaNb && BaL[idx].Arfcn == Cell->Arfcn) { return i; }
    }
    return 255;
}

// Described parameters win, an ongoing reading is left alone, and otherwise a reading is started.
extern "C" void rri_TakeNCellParams(rr_Cell_t* Cell, const rri_BaElem_t* BaL, const rri_GsmNCellElem_t* GsmNCellL,
                                    u8 GsmNCellNb)
{
    const bool reading = (Cell->Status & RR_CELL_BCCH_READING) != 0;
    // Before synchronisation the cell's BSIC is not relied on, so no lookup is made.
    const u8 n = (Cell->Status & RR_CELL_SYNCHRONISED) != 0 ? rri_GiveIdxNCell(Cell, BaL, GsmNCellL, GsmNCellNb) : 255;
    if (n != 255 && GsmNCellL[n].ReselP != nullptr) {
        // The neighbour list says what its BCCH would: no need to read it.
        if (reading) { rri_UpdateSynch(Cell, FALSE, FALSE); }
        Share(Cell, GsmNCellL[n].ReselP);
        return;
    }
    if (reading) { return; }
    // The parameter block must exist before reading is requested; without memory for it no request
    // goes out.
    if (Cell->ReselP == nullptr) {
        Cell->ReselP = rr_Alloc<rr_ReselPar_t>(sizeof(rr_ReselPar_t));
        if (Cell->ReselP == nullptr) { return; }
        rri_ReselParInit(Cell->ReselP);
    }
    rri_UpdateSynch(Cell, TRUE, FALSE);
}

extern "C" void rri_UpdateBcchRead(const rri_BaElem_t* BaL, const rri_GsmNCellElem_t* GsmNCellL, u8 GsmNCellNb)
{
    const rr_synch::Queued q = rr_synch::TakeQueued();
    for (u16 i = 0; i < q.nb; ++i) {
        rr_Cell_t* c = q.cell[i];
        // The serving cell is skipped because its parameters are not to be replaced from the
        // neighbour list here.
        if (c != pRRCtx->MainCell) { rri_TakeNCellParams(c, BaL, GsmNCellL, GsmNCellNb); }
    }
}

extern "C" void rri_MarkBsicAllowed(void)
{
    rri_Data_t& rri = Rri();
    const rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr) { return; }
    rr_ServPar_t& s = *main->ServP;
    // Both lists must be complete and carry the same BA indicator, otherwise the neighbour indices
    // could refer to a different BA list.
    if (!s.BaCmplte || !s.NCellCmplte || rri.GsmNCellBaInd != rri.BaInd) { return; }
    for (u8 i = 0; i < rri.GsmNCellNb && rri.GsmNCellL != nullptr; ++i) {
        const u8 idx = rri.GsmNCellL[i].IdxBa;
        if (idx < rri.BaNb) { rri.BaL[idx].Status |= RR_BA_BSIC_ALLOWED; }
    }
    // Assumed true, then withdrawn by the first carrier found without the flag. With three
    // carriers and neighbours on indices 0 and 2, index 1 makes it FALSE; an empty BA list leaves
    // it TRUE.
    s.AllBsicRec = TRUE;
    for (u8 i = 0; i < rri.BaNb; ++i) {
        if ((rri.BaL[i].Status & RR_BA_BSIC_ALLOWED) == 0) { s.AllBsicRec = FALSE; }
    }
}

// The periods are sent as powers of two: a stored 3 gives 8. The mask keeps the shift at 7 or
// less, so the largest value, 128, fits in an octet.
extern "C" void rri_SendNcMonReq(BOOL Start)
{
    const rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr) { return; }
    const rr_ServPar_t& s = *main->ServP;
    const l1_NcMonitorReq_t req{.NcMode = static_cast<u8>(Start ? 1 : 0),
                                .NcRPIdle = static_cast<u8>(1u << (s.NcRepPerI & 7)),
                                .NcRPTransfer = static_cast<u8>(1u << (s.NcRepPerT & 7)),
                                .Pad = 0};
    rr_SendBody(&rr_l1NcMonitorReqEvt, &req, sizeof req, RR_L1_MBX);
}

// ReselP is needed besides ServP because Pb and the maximum transmit power come from it; without
// either block nothing is sent.
extern "C" void rri_SendPMeasCtrl(void)
{
    const rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr || main->ReselP == nullptr) { return; }
    const rr_ServPar_t& s = *main->ServP;
    const l1_PMeasCtrlReq_t req{.Alpha = s.Alpha,
                                .TAvgW = s.TAvgW,
                                .TAvgT = s.TAvgT,
                                .Pb = main->ReselP->Pb,
                                .PCMeasChan = s.PcMeasChan,
                                .NAvgI = s.NAvgI,
                                .TxPwrMax = main->ReselP->MsTxPwrMaxCcch};
    rr_SendBody(&rr_l1PMeasCtrlReqEvt, &req, sizeof req, RR_L1_MBX);
}
