// The black list of cells where packet access keeps failing: failures are counted per cell in
// the pre-black list; the eighth puts the cell on the black list for two hours, during which
// cell selection passes it by. A connection set up on the cell takes it off again.
#include <cstdint>
#include <cstring>

#include "rr_ded.h"
#include "rr_rrd.h"
#include "rr_evt.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"

namespace {

// Counts access failures per cell, told apart by ARFCN, BSIC and location area, and bars the cell
// once RR_BLACK_COUNT is reached. Both lists are rings of RR_BLACK_ITEMS entries in which ItemNo
// is the next position to write. An entry of the black list ends when its timer expires or when
// rrg_CondBlackListUpdate clears it.
template <typename Item>
bool Same(const Item& item, u16 arfcn, u8 bsic, const u8* lai)
{
    return item.Arfcn == arfcn && item.Bsic == bsic && std::memcmp(item.Lai, lai, sizeof item.Lai) == 0;
}

// The position travels as the timer's data and comes back as sig[1] in rr_BlackArfcnListExp;
// starting and stopping use the same value.
void* TimerData(u8 pos) { return reinterpret_cast<void*>(static_cast<uintptr_t>(pos)); }

}  // namespace

extern "C" void rr_Insert2BlackArfcnlist(u16 Arfcn, u8 Bsic, const u8* Lai)
{
    rri_Data_t& rri = pRRCtx->Rri;
    rri_PreBlackList_t& pre = rri.PreBlackList;
    for (rri_PreBlackItem_t& item : pre.Item) {
        if (item.count == 0 || !Same(item, Arfcn, Bsic, Lai)) { continue; }
        if (++item.count < RR_BLACK_COUNT) { return; }
        rri_BlackArfcnList_t& black = rri.BlackArfcnList;
        const u8 pos = black.ItemNo;
        black.ItemNo = static_cast<u8>((pos + 1) % RR_BLACK_ITEMS);
        rri_BlackItem_t& entry = black.Item[pos];
        entry = rri_BlackItem_t{Arfcn, Bsic, {}, TRUE};
        std::memcpy(entry.Lai, Lai, sizeof entry.Lai);
        rr_StartTimer(RR_BLACK_LIST_TICKS, RR_BLACK_ARFCN_LIST_EXP + pos, TimerData(pos), TRUE, RR_TASK_MBX);
        sxs_fprintf(RR_TRC_IDLE, "RR: ARFCN %u BSIC %u on the black list at %u", Arfcn, Bsic, pos);
        // The count is dropped with the move, so failures after the two hours are counted from one
        // again.
        item = rri_PreBlackItem_t{};
        return;
    }
    // First failure of this cell: it takes the next position of the ring, whatever that holds,
    // with a count of 1.
    rri_PreBlackItem_t& item = pre.Item[pre.ItemNo];
    pre.ItemNo = static_cast<u8>((pre.ItemNo + 1) % RR_BLACK_ITEMS);
    item = rri_PreBlackItem_t{Arfcn, Bsic, {}, 1};
    std::memcpy(item.Lai, Lai, sizeof item.Lai);
}

extern "C" BOOL rr_BeInBlackArfcnlist(u16 Arfcn, u8 Bsic, const u8* Lai)
{
    for (const rri_BlackItem_t& item : pRRCtx->Rri.BlackArfcnList.Item) {
        if (item.Used && Same(item, Arfcn, Bsic, Lai)) { return TRUE; }
    }
    return FALSE;
}

extern "C" void rr_BlackArfcnListExp(void)
{
    const u32* sig = pRRCtx->RecSig;
    // A missing signal gives a position just out of range, which the next test rejects.
    const u32 pos = sig != nullptr ? sig[1] : RR_BLACK_ITEMS;
    if (pos >= RR_BLACK_ITEMS) { return; }
    rri_BlackItem_t& item = pRRCtx->Rri.BlackArfcnList.Item[pos];
    sxs_fprintf(RR_TRC_IDLE, "RR: ARFCN %u leaves the black list", item.Arfcn);
    item.Used = FALSE;
}

extern "C" void rrg_CondBlackListUpdate(void)
{
    rr_Data_t& ctx = *pRRCtx;
    const rr_Cell_t* cell = ctx.MainCell;
    if (cell == nullptr || cell->ReselP == nullptr) { return; }
    const u8* lai = cell->ReselP->Lai;
    rri_BlackItem_t* items = ctx.Rri.BlackArfcnList.Item;
    for (u8 pos = 0; pos < RR_BLACK_ITEMS; ++pos) {
        // If the timer kept running, its expiry would release whichever cell held this position by
        // then.
        if (items[pos].Used && Same(items[pos], cell->Arfcn, cell->Bsic, lai)) {
            (void)rr_StopTimer(RR_BLACK_ARFCN_LIST_EXP + pos, TimerData(pos), RR_TASK_MBX);
            items[pos].Used = FALSE;
        }
    }
    for (rri_PreBlackItem_t& item : ctx.Rri.PreBlackList.Item) {
        if (item.count == 0 || !Same(item, cell->Arfcn, cell->Bsic, lai)) { continue; }
        // Success forgives two failures: a count of 1 or 2 is erased, 3 becomes 1 and 7 becomes 5.
        if (item.count < 3) {
            item = rri_PreBlackItem_t{};
        } else {
            item.count = static_cast<u8>(item.count - 2);
        }
    }
}
