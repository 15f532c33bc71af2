// The re-confirmation timer: every period (by the SIM's state) each near cell is due for its SCH
// again, the counters of cells that missed their last one step down, and old cells forget their
// BSIC after a while.
#include <cstdint>

#include "hal_critical_section.h"
#include "l1.h"
#include "l1_near.h"
#include "l1_sync_internal.h"
#include "sxr_queu.h"
#include "sxr_tim.h"

using namespace l1sync;

namespace {

// Runs one frame timer per SIM that makes near cells due for their SCH again. Each expiry first
// counts the requests left unanswered since the last one, then issues new ones and ages the old
// cells, and finally restarts itself with the period of the SIM's state. A call with the replan
// bit only swaps the timer for one of the current period, without counting. The cell fields are
// shared with the near job, so they are changed inside a critical section.
constexpr u8 kReplanOnly = 1;
constexpr u16 kTimerId = 0x0AFF;

// Frames between re-confirmations.
u32 PeriodOf(u8 state)
{
    switch (state) {
    case kSearch: return 1;
    case kDedicated: return 1500;
    case kPacket: return 2000;
    // At about 4.615 ms a frame this is some 28 seconds; dedicated mode's 1500 frames are about 7.
    case kIdle: return 6000;
    default: return 0;
    }
}

void Expired(void* param) { l1s_NearTimer(static_cast<u8>(reinterpret_cast<uintptr_t>(param))); }
// Bit 0 stays clear, so an expiry is never taken for a replan; bit 1 carries the SIM.
void* ParamOf(u32 sim) { return reinterpret_cast<void*>(static_cast<uintptr_t>(sim * 2)); }

template <typename F>
void ForEach(u32 sim, u8 list, F f)
{
    const u8 q = l1_Ctx.CellList[sim][list];
    const u16 load = sxr_QueueGetLoad(q);
    for (u16 i = 0; i < load; ++i) {
        // Walks with cursor 1, because cursor 0 holds the near job's place in the list. The load
        // is read once, so f must not add or remove cells.
        sxr_QueueSetCurPos(i, 1, q);
        if (auto* cell = static_cast<l1_Cell_t*>(sxr_QueueGetCur(1, q))) { f(*cell); }
    }
}

// A cell whose last re-confirmation never came counts a miss.
void CountMiss(l1_Cell_t& cell)
{
    // A miss needs a request from an earlier expiry that is still open; the cell the near job is
    // working on is spared.
    if (&cell == SlicedCell || cell.Bsic == L1_NO_BSIC || !cell.SynchUpdtPending || cell.Update != L1_CELL_UPDATE_SCH) {
        return;
    }
    if (cell.Bsic & L1_BSIC_TO_CONFIRM) {
        cell.Bsic = L1_NO_BSIC;
        cell.RLInit = 2;
        cell.RLCnt = 2;
        cell.Update = L1_CELL_UPDATE_NEVER;
        return;
    }
    if (cell.RLCnt > 0) { --cell.RLCnt; }
    if (cell.RLCnt == 0) {
        l1s_SynchRsp(&cell, L1_SYNCH_NOT_FOUND);
        cell.Bsic = L1_NO_BSIC;
        cell.RLInit = 2;
        cell.RLCnt = 2;
        cell.Update = L1_CELL_UPDATE_NEVER;
    }
}

void AgeOldCell(l1_Cell_t& cell)
{
    if (cell.Bsic == L1_NO_BSIC || (cell.Bsic & L1_BSIC_TO_CONFIRM)) { return; }
    if (cell.RLCnt > 0) { --cell.RLCnt; }
    // The BSIC goes without a report to RR. With RLCnt 2 in idle mode that takes two expiries,
    // 12000 frames.
    if (cell.RLCnt == 0) { cell.Bsic = L1_NO_BSIC; }
}

}  // namespace

extern "C" void l1s_NearTimer(u8 ReSchedule)
{
    const u32 sim = (ReSchedule >> 1) & 1u;
    const u8 state = StateOf(sim);
    const u32 period = PeriodOf(state);
    {
        CriticalSection cs;   // the near job works on the same cells
        l1_Cell_t* serving = l1_Ctx.Serving[sim].Cell;
        if (state == kIdle && serving != nullptr && serving != l1_Ctx.BaseCell) {
            serving->Status |= L1_CELL_RECONFIRM;
            serving->Update = L1_CELL_UPDATE_SCH;
        }
        if (!(ReSchedule & kReplanOnly)) {
            // Must come before the new requests below, or each of them would count as missed at
            // once.
            if (l1_Ctx.SubState[sim] == L1_SUBSTATE_RECONFIRM) { ForEach(sim, L1_NEAR_CELLS, CountMiss); }
            ForEach(sim, L1_NEAR_CELLS, [](l1_Cell_t& cell) {
                if (&cell == SlicedCell) { return; }
                // A value other than 0 is a request still open and is kept.
                if (cell.Update == 0) { cell.Update = L1_CELL_UPDATE_SCH; }
                cell.SynchUpdtPending = cell.Bsic != L1_NO_BSIC ? 1 : 0;
            });
            ForEach(sim, L1_OLD_CELLS, AgeOldCell);
        }
        if (state == kSearch || Busy(state)) { sxr_QueueSetCurPos(0, 0, l1_Ctx.CellList[sim][L1_NEAR_CELLS]); }
    }
    // A replan may find the timer running with the former state's period, so it is stopped before
    // the new start.
    if ((ReSchedule & kReplanOnly) || state == kNull) { (void)_sxr_StopFunctionTimer2(Expired, ParamOf(sim), SXR_FRAMED_TIMER); }
    if (state != kNull && period != 0) {
        _sxr_StartFunctionTimer(period, Expired, ParamOf(sim), static_cast<u16>(kTimerId + 0x100 * sim), SXR_FRAMED_TIMER);
    }
}
