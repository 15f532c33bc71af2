// The BA list from the SI2 (SI5) family in a stable order, carrying the state of the carriers
// that stay from one list to the next.
#include <algorithm>
#include <array>
#include <cstring>

#include "rr_ba.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_queu.h"

namespace {

// rri_ComputeBa collects the broadcast carriers in bitmaps, writes them out as a new list and lets
// rri_CompareBa move cells and error counts over from the list in force before replacing it.
// Carriers of SI2 and SI2bis are ordered together, and those of SI2ter follow behind them. Cells
// whose carrier has gone are ended by rri_StopSynch, which works on the list in force, so the
// comparison has to come before the swap.
constexpr u8 kBaRecSi2bis = 0x02;
constexpr u8 kBaRecSi2ter = 0x04;
constexpr u8 kStatusAsleep = 0x01;
constexpr u8 kStatusNotMonitored = 0x08;
constexpr u8 kSynchErrStart = 20;
constexpr u16 kArfcns = 1024;

using ArfcnMap = std::array<u32, kArfcns / 32>;

void Mark(ArfcnMap& map, const rr_SubBaL_t& sub)
{
    // Numbers are cut to ten bits to stay inside the map. ARFCN 975 sets bit 15 of word 30, and
    // setting a bit twice has no further effect.
    for (u8 i = 0; i < sub.Nb && sub.ArfcnL != nullptr; ++i) {
        const u16 a = sub.ArfcnL[i] & (kArfcns - 1);
        map[a / 32] |= 1u << (a % 32);
    }
}

// Appends the carriers of the map, 1 to 1023 and then 0, that the list does not hold yet.
u8 Append(rri_BaElem_t* baL, u8 nb, u8 room, const ArfcnMap& map)
{
    for (u16 k = 1; k <= kArfcns; ++k) {
        const u16 a = k % kArfcns;
        if ((map[a / 32] & (1u << (a % 32))) == 0) { continue; }
        if (rri_GiveIdxBa(a, baL, nb) != 255) {
            sxs_fprintf(RR_TRC_IDLE, "RR: ARFCN %u twice in the BA list, once kept", a);
            continue;
        }
        if (nb == room) { break; }
        baL[nb++] = rri_BaElem_t{.Arfcn = a, .SynchErr = kSynchErrStart, .Status = 0, .AsleepRla = 0, .Cell = nullptr};
    }
    return nb;
}

}  // namespace

extern "C" u8 rri_GiveIdxBa(u16 Arfcn, const rri_BaElem_t* BaL, u8 BaNb)
{
    for (u8 i = 0; i < BaNb && BaL != nullptr; ++i) {
        if (BaL[i].Arfcn == Arfcn) { return i; }
    }
    return 255;
}

// Cell is freed at the end, so the caller must not use it afterwards. The references in the BA
// element, the queue and the scan state are dropped first.
extern "C" void rri_StopSynch(rr_Cell_t* Cell)
{
    rr_Data_t& ctx = *pRRCtx;
    const l1_StopSynchReq_t req{.Arfcn = static_cast<s16>(Cell->Arfcn)};
    rr_SendBody(&rr_l1StopSynchReqEvt, &req, sizeof req, RR_L1_MBX);
    // The pointer test keeps another cell's entry intact when IdxBa no longer leads to this one;
    // an index of 255 fails the range test.
    if (Cell->IdxBa < ctx.Rri.BaNb && ctx.Rri.BaL[Cell->IdxBa].Cell == Cell) { ctx.Rri.BaL[Cell->IdxBa].Cell = nullptr; }
    (void)sxr_QueueRmv(Cell, ctx.Rri.SynchQ);
    rri_SetScanCellNull(Cell);
    rri_FreeCell(Cell);
}

extern "C" void rri_CompareBa(rri_BaElem_t* OldBaL, u8 OldBaNb, rri_BaElem_t* NewBaL, u8 NewBaNb)
{
    rr_Cell_t* main = pRRCtx->MainCell;
    for (u8 i = 0; i < OldBaNb; ++i) {
        rri_BaElem_t& old = OldBaL[i];
        const u8 idx = rri_GiveIdxBa(old.Arfcn, NewBaL, NewBaNb);
        if (idx == 255) {
            // The serving cell is kept even when its carrier leaves the list.
            if (old.Cell != nullptr && old.Cell != main) { rri_StopSynch(old.Cell); }
            continue;
        }
        rri_BaElem_t& now = NewBaL[idx];
        now.Cell = old.Cell;
        now.SynchErr = old.SynchErr;
        now.Status = static_cast<u8>(old.Status & ~kStatusNotMonitored);
        now.AsleepRla = old.AsleepRla;
        // The cell follows its carrier, for example from index 1 to index 2 when a lower carrier
        // is added.
        if (now.Cell != nullptr) { now.Cell->IdxBa = idx; }
        // A sleeping carrier wakes with the new list, so its own timer, numbered by ARFCN, is
        // stopped too.
        if ((now.Status & kStatusAsleep) != 0) {
            now.Status &= static_cast<u8>(~kStatusAsleep);
            (void)rr_StopTimer(RR_ASLEEP_RANGE + now.Arfcn, nullptr, RR_TASK_MBX);
        }
    }
}

extern "C" void rri_ComputeBa(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_Cell_t* main = ctx.MainCell;
    if (main == nullptr || main->ServP == nullptr) { return; }
    rr_ServPar_t& s = *main->ServP;
    const rr_SubBaL_t empty{};
    const rr_SubBaL_t& si2 = s.SubBaL[0];
    const rr_SubBaL_t& si2bis = (s.BaRec & kBaRecSi2bis) != 0 ? s.SubBaL[1] : empty;
    const rr_SubBaL_t& si2ter = (s.BaRec & kBaRecSi2ter) != 0 ? s.SubBaL[2] : empty;
    // The extra place keeps the size above zero for empty lists. The cap of 255 keeps the highest
    // index at 254, leaving 255 to mean absent.
    const u32 room = std::min<u32>(si2.Nb + si2bis.Nb + si2ter.Nb + 1u, 255u);
    auto* baL = rr_Alloc<rri_BaElem_t>(room * sizeof(rri_BaElem_t));
    // When memory is short the old list simply stays in force.
    if (baL == nullptr) { return; }
    ArfcnMap first{};
    Mark(first, si2);
    Mark(first, si2bis);
    u8 nb = Append(baL, 0, static_cast<u8>(room), first);
    ArfcnMap ter{};
    Mark(ter, si2ter);
    nb = Append(baL, nb, static_cast<u8>(room), ter);
    if (ctx.Rri.BaL != nullptr) { rri_CompareBa(ctx.Rri.BaL, ctx.Rri.BaNb, baL, nb); }
    rr_Free(ctx.Rri.BaL);
    ctx.Rri.BaL = baL;
    ctx.Rri.BaNb = nb;
    // A serving carrier that is not in the list gets 255 and no element points to it.
    main->IdxBa = rri_GiveIdxBa(main->Arfcn, baL, nb);
    if (main->IdxBa != 255) { baL[main->IdxBa].Cell = main; }
    ctx.Rri.BaInd = s.BaInd;
    s.BaCmplte = TRUE;
}

extern "C" void rri_FreeBaL(void)
{
    rr_Free(pRRCtx->Rri.BaL);
    pRRCtx->Rri.BaNb = 0;
}
