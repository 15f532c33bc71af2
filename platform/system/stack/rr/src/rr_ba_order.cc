// What a packet measurement order or a cell-change order does to the neighbour lists: carriers
// taken out of monitoring, cells added behind the broadcast ones, and all of it undone when the
// order ends.
#include <cstring>

#include "rr_ba.h"
#include "rr_heap.h"
#include "rr_trace.h"
#include "sxr_mem.h"

namespace {

// An order is applied by rri_BuildOrderGsmNCellL and withdrawn by rri_ResetFreqList. The first
// order that adds cells notes the lengths of the BA list and the neighbour list in AddNcBaIdx and
// AddNcGsmNCellIdx, and what is added goes behind those marks. Withdrawing cuts both lists back to
// the marks, lifts the monitoring flags and rebuilds the monitoring list.
constexpr u8 kStatusNotMonitored = 0x08;
constexpr u8 kNone = 255;
constexpr u8 kNoBsic = 255;

rri_Data_t& Rri() { return pRRCtx->Rri; }

void Remove(const rri_RmvNcFrqList_t& list)
{
    rri_Data_t& rri = Rri();
    for (u8 i = 0; i < list.Nb && list.IdxL != nullptr; ++i) {
        const u8 idx = list.IdxL[i];
        // Indices beyond the present BA list are ignored.
        if (idx >= rri.BaNb) { continue; }
        rri.BaL[idx].Status |= kStatusNotMonitored;
        rr_Cell_t* cell = rri.BaL[idx].Cell;
        if (cell != nullptr && cell != pRRCtx->MainCell) { rri_StopSynch(cell); }
    }
}

// A neighbour list standing for the BA list when the cell broadcast none: BSICs unknown.
bool EnsureGsmNCellL()
{
    rri_Data_t& rri = Rri();
    if (rri.GsmNCellL != nullptr) { return true; }
    const u8 n = rri.BaNb > RR_MAX_GSM_NCELL ? RR_MAX_GSM_NCELL : rri.BaNb;
    // The extra element keeps the block from having size zero when the BA list is empty.
    rri.GsmNCellL = rr_Alloc<rri_GsmNCellElem_t>((n + 1u) * sizeof(rri_GsmNCellElem_t));
    if (rri.GsmNCellL == nullptr) { return false; }
    for (u8 i = 0; i < n; ++i) { rri.GsmNCellL[i] = {.Bsic = kNoBsic, .IdxBa = i, .RepPrio = FALSE, .ReselP = nullptr}; }
    rri.GsmNCellNb = n;
    return true;
}

// Copies of both lists with room for Added more; the old blocks are freed, the shared
// parameters move with their entries.
template <typename T>
T* Grown(T* old, u8 nb, u32 room)
{
    auto* grown = rr_Alloc<T>(room * sizeof(T));
    if (grown != nullptr && old != nullptr) { std::memcpy(grown, old, nb * sizeof(T)); }
    return grown;
}

}  // namespace

// FALSE means no cells were added, yet the removals have already taken effect by then.
extern "C" BOOL rri_BuildOrderGsmNCellL(BOOL Pmo)
{
    rri_Data_t& rri = Rri();
    const u8 pairs = Pmo ? RR_NB_PMO_LISTS : 1;
    u32 added = 0;
    for (u8 k = 0; k < pairs; ++k) {
        Remove(Pmo ? rri.PmoRmvFrqL[k] : rri.PccoRmvFrqL);
        added += Pmo ? rri.PmoAddFrqL[k].Nb : rri.PccoAddFrqL.Nb;
    }
    if (added == 0 || !EnsureGsmNCellL()) { return FALSE; }
    // Later orders stack without moving the marks: 10 broadcast carriers plus 3 and then 2 new
    // ones make 15, and withdrawing returns to 10.
    if (rri.AddNcBaIdx == kNone) {
        rri.AddNcBaIdx = rri.BaNb;
        rri.AddNcGsmNCellIdx = rri.GsmNCellNb;
    }
    // Room is counted as if all added carriers were new, and capped: 250 and 10 give 255, so
    // indices end at 254.
    const u32 baRoom = rri.BaNb + added > 255 ? 255 : rri.BaNb + added;
    const u32 nCellRoom = rri.GsmNCellNb + added > RR_MAX_GSM_NCELL ? RR_MAX_GSM_NCELL : rri.GsmNCellNb + added;
    rri_BaElem_t* baL = Grown(rri.BaL, rri.BaNb, baRoom + 1);
    rri_GsmNCellElem_t* nCellL = Grown(rri.GsmNCellL, rri.GsmNCellNb, nCellRoom + 1);
    if (baL == nullptr || nCellL == nullptr) {
        rr_Free(baL);
        rr_Free(nCellL);
        return FALSE;
    }
    u8 baNb = rri.BaNb;
    u8 nCellNb = rri.GsmNCellNb;
    for (u8 k = 0; k < pairs; ++k) {
        const rri_NCellParList_t& list = Pmo ? rri.PmoAddFrqL[k] : rri.PccoAddFrqL;
        for (u8 i = 0; i < list.Nb && list.Elem != nullptr; ++i) {
            const rri_NCellParam_t& e = list.Elem[i];
            if (e.ReselP == nullptr) { continue; }
            // A carrier already in the copy returns its existing index, so baNb grows just for new
            // ones.
            const u8 idx = rri_NCellParElemToBaL(baL, &baNb, static_cast<u8>(baRoom), &e);
            if (idx == kNone || nCellNb >= nCellRoom) {
                sxs_fprintf(RR_TRC_ERR, "RR: ordered neighbour %u past the lists, dropped", e.Arfcn);
                continue;
            }
            // The new entry holds its own reference, which rri_ResetFreqList gives back.
            sxr_Link(e.ReselP);
            nCellL[nCellNb++] = {.Bsic = e.Bsic, .IdxBa = idx, .RepPrio = FALSE, .ReselP = e.ReselP};
        }
    }
    rr_Free(rri.BaL);
    rr_Free(rri.GsmNCellL);   // the block only: its entries' parameters live on in the copy
    rri.BaL = baL;
    rri.BaNb = baNb;
    rri.GsmNCellL = nCellL;
    rri.GsmNCellNb = nCellNb;
    if (rr_Cell_t* main = pRRCtx->MainCell; main != nullptr && main->ServP != nullptr) { main->ServP->NCellCmplte = TRUE; }
    return TRUE;
}

extern "C" void rri_ResetFreqList(void)
{
    rri_Data_t& rri = Rri();
    // The mark is used just while it still lies within the list.
    if (rri.AddNcBaIdx != kNone && rri.AddNcBaIdx <= rri.BaNb) {
        for (u8 i = rri.AddNcBaIdx; i < rri.BaNb; ++i) {
            rr_Cell_t* cell = rri.BaL[i].Cell;
            // Cells are stopped before BaNb shrinks, because rri_StopSynch clears an element only
            // if its index is below BaNb.
            if (cell != nullptr && cell != pRRCtx->MainCell) { rri_StopSynch(cell); }
        }
        rri.BaNb = rri.AddNcBaIdx;
    }
    if (rri.AddNcGsmNCellIdx != kNone && rri.AddNcGsmNCellIdx <= rri.GsmNCellNb) {
        for (u8 i = rri.AddNcGsmNCellIdx; i < rri.GsmNCellNb; ++i) { rr_Free(rri.GsmNCellL[i].ReselP); }
        rri.GsmNCellNb = rri.AddNcGsmNCellIdx;
    }
    // This also lifts flags set for bands not in use; rri_BuildMonList sets those again below.
    for (u8 i = 0; i < rri.BaNb; ++i) { rri.BaL[i].Status &= static_cast<u8>(~kStatusNotMonitored); }
    // Clearing the marks lets the next order note fresh lengths.
    rri.AddNcBaIdx = kNone;
    rri.AddNcGsmNCellIdx = kNone;
    rri_BuildMonList();
}
