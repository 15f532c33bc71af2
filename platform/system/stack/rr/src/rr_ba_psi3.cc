// The BA list and the GSM neighbour list of a cell with a PBCCH, from the neighbour parameters
// of PSI3 and PSI3bis: every described carrier enters the BA list once, every described cell
// the neighbour list with its parameters shared.
#include <cstring>

#include "rr_ba.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_ncell_lists.h"
#include "rr_si.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_mem.h"

namespace {

constexpr u8 kStatusAdded = 0x06;   // BSIC allowed, added by a neighbour parameter list
constexpr u8 kSynchErrStart = 20;

rri_Data_t& Rri() { return pRRCtx->Rri; }

u32 Described()
{
    const rri_Data_t& rri = Rri();
    u32 n = 0;
    for (u8 i = 0; i < RR_NB_PSI3_INST; ++i) { n += rri.NCellParL[i].Nb + rri.NCellPar2L[i].Nb; }
    return n;
}

}  // namespace

// The element's carrier in the BA list being built; 255 when the list is full.
extern "C" u8 rri_NCellParElemToBaL(rri_BaElem_t* baL, u8* Nb, u8 room, const rri_NCellParam_t* Elem)
{
    u8& nb = *Nb;
    const rri_NCellParam_t& e = *Elem;
    rr_Cell_t* main = pRRCtx->MainCell;
    std::memcpy(e.ReselP->Lai, main->ReselP->Lai, sizeof e.ReselP->Lai);
    u8 idx = rri_GiveIdxBa(e.Arfcn, baL, nb);
    if (idx == 255) {
        if (nb == room) { return 255; }
        idx = nb++;
        baL[idx] = rri_BaElem_t{.Arfcn = e.Arfcn, .SynchErr = kSynchErrStart, .Status = kStatusAdded, .AsleepRla = 0, .Cell = nullptr};
        return idx;
    }
    baL[idx].Status = kStatusAdded;
    // A cell already synchronised on the carrier (in the list being built, or in the list in
    // force) takes the described parameters.
    const rri_Data_t& rri = Rri();
    const u8 old = rri_GiveIdxBa(e.Arfcn, rri.BaL, rri.BaNb);
    rr_Cell_t* cell = baL[idx].Cell != nullptr ? baL[idx].Cell : old != 255 ? rri.BaL[old].Cell : nullptr;
    if (cell == nullptr || cell->ReselP == e.ReselP) { return idx; }
    if (cell->ReselP == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: cell on carrier %u without reselection parameters left as it is", e.Arfcn);
        return idx;
    }
    if (cell == main) {
        e.ReselP->GprsStatus = cell->ReselP->GprsStatus;
        e.ReselP->PbcchStatus = cell->ReselP->PbcchStatus;
        e.ReselP->PcchStatus = cell->ReselP->PcchStatus;
    }
    rr_Free(cell->ReselP);
    sxr_Link(e.ReselP);
    cell->ReselP = e.ReselP;
    return idx;
}

extern "C" void rri_BuildPsi3GsmNCellL(void)
{
    rri_Data_t& rri = Rri();
    rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr || main->ReselP == nullptr) { return; }
    const u32 described = Described();
    const u8 room = static_cast<u8>(described + 1 > 255 ? 255 : described + 1);
    const u8 cells = static_cast<u8>(described > RR_MAX_GSM_NCELL ? RR_MAX_GSM_NCELL : described);
    auto* baL = rr_Alloc<rri_BaElem_t>(room * sizeof(rri_BaElem_t));
    auto* nCellL = rr_Alloc<rri_GsmNCellElem_t>((cells + 1u) * sizeof(rri_GsmNCellElem_t));
    if (baL == nullptr || nCellL == nullptr) {
        rr_Free(baL);
        rr_Free(nCellL);
        return;
    }
    u8 baNb = 0;
    u8 nCellNb = 0;
    for (rri_NCellParList_t* lists : {rri.NCellParL, rri.NCellPar2L}) {
        for (u8 l = 0; l < RR_NB_PSI3_INST; ++l) {
            const rri_NCellParList_t& list = lists[l];
            for (u8 i = 0; i < list.Nb && list.Elem != nullptr; ++i) {
                const rri_NCellParam_t& e = list.Elem[i];
                if (e.ReselP == nullptr) { continue; }   // memory was short when it was read
                const u8 idx = rri_NCellParElemToBaL(baL, &baNb, room, &e);
                if (idx == 255 || nCellNb == cells) {
                    sxs_fprintf(RR_TRC_ERR, "RR: neighbour %u past the lists, dropped", e.Arfcn);
                    continue;
                }
                sxr_Link(e.ReselP);
                nCellL[nCellNb++] = rri_GsmNCellElem_t{.Bsic = e.Bsic, .IdxBa = idx, .RepPrio = FALSE, .ReselP = e.ReselP};
            }
        }
    }
    if (rri.BaL != nullptr) { rri_CompareBa(rri.BaL, rri.BaNb, baL, baNb); }
    rr_Free(rri.BaL);
    rri.BaL = baL;
    rri.BaNb = baNb;
    main->IdxBa = rri_GiveIdxBa(main->Arfcn, baL, baNb);
    if (main->IdxBa != 255) { baL[main->IdxBa].Cell = main; }
    rri_UpdateBcchRead(baL, nCellL, nCellNb);
    rri_FreeGsmNCellL();
    rri.GsmNCellL = nCellL;
    rri.GsmNCellNb = nCellNb;
    rri_ResetPSi3Info();
    main->ServP->NCellCmplte = TRUE;
}

extern "C" void rri_SendBaCmplte(BOOL Psi)
{
    const rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr) { return; }
    const rr_BaComplete_t done{.Arfcn = main->Arfcn, .Psi = Psi, .Pad = 0};
    rr_SendBody(&rr_OBaCompleteEvt, &done, sizeof done, RR_MBX);
}
