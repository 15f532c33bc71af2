// The cell table: per SIM 19 cells chained as active or free, and the near and old queues whose
// cells are all active. The task changes the chains inside critical sections; the frame jobs read
// and update cells.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "l1_near.h"
#include "l1_sync_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"

using namespace l1sync;

// Cells are handed out, looked up, retired and released by linking table indices through Next,
// with L1_NO_CELL ending each chain. l1s_NewCell moves a cell from the free chain to the active
// one and l1s_FreeCell moves it back. l1s_CellBecomesOld puts a cell in the old queue while it
// stays active, and l1s_NewCell reuses it from there once the free chain is empty. Freeing does
// not touch the queues, so a queued cell must be removed from them first.
l1_Cell_t* SlicedCell;

namespace {

u8 Queue(u32 sim, u8 list) { return l1_Ctx.CellList[sim][list]; }

// Dumps the SIM's cells before asserting, so that the trace shows the state that led here.
[[noreturn]] void Fatal(u32 sim, const char* what, u32 value)
{
    l1s_CheckCell(sim);
    hal_DbgAssert("L1 cell table: %s 0x%x", what, static_cast<unsigned>(value));
}

}  // namespace

namespace l1sync {

void* NewMsg(u32 id, u32 sim, u32 bodySize)
{
    // The size is cut to 16 bits, so head and body together must stay below 65536 bytes.
    auto* msg = static_cast<u8*>(_sxr_HMalloc(static_cast<u16>(sizeof(MsgHead_t) + bodySize), SXR_POOL_IDX));
    for (u32 i = 0; i < sizeof(MsgHead_t) + bodySize; ++i) { msg[i] = 0; }
    *reinterpret_cast<MsgHead_t*>(msg) = {id, sim};
    return msg;
}

}  // namespace l1sync

extern "C" l1_Cell_t* l1s_NewCell(u32 SimId)
{
    CriticalSection cs;
    l1_Cell_t* cell = nullptr;
    const u8 free = l1_Ctx.FreeCell[SimId];
    if (free != L1_NO_CELL) {
        cell = &l1_Ctx.Cell[SimId][free];
        // With free 3, 4 and active 7, the chains become free 4 and active 3, 7; Next must be read
        // here before it is overwritten.
        l1_Ctx.FreeCell[SimId] = cell->Next;
        cell->Next = l1_Ctx.ActiveCell[SimId];
        l1_Ctx.ActiveCell[SimId] = free;
    } else {
        // The oldest old cell is given up; it stays in the active chain.
        cell = static_cast<l1_Cell_t*>(sxr_QueueRmvFirst(Queue(SimId, L1_OLD_CELLS)));
        if (cell == nullptr) { Fatal(SimId, "no free cell for SIM", SimId); }
    }
    // Other fields keep their former values, so the caller sets them, as l1s_StartBlindHo does.
    cell->SimId = SimId;
    cell->Bsic = L1_NO_BSIC;
    return cell;
}

extern "C" void l1s_FreeCell(l1_Cell_t* Cell)
{
    const u32 sim = Cell->SimId;
    CriticalSection cs;
    // Points at the index byte that leads to the cell, either the chain head or a predecessor's
    // Next, so unlinking the first cell needs no special case. Freeing 2 from 5, 2, 8 writes 8
    // into cell 5's Next.
    u8* link = &l1_Ctx.ActiveCell[sim];
    while (*link != L1_NO_CELL && *link != Cell->Idx) { link = &l1_Ctx.Cell[sim][*link].Next; }
    if (*link == L1_NO_CELL) {
        sxs_Raise(kTrcErr, "L1: cell 0x%x to free is not active", Cell->Arfcn);
        return;
    }
    *link = Cell->Next;
    Cell->Next = l1_Ctx.FreeCell[sim];
    l1_Ctx.FreeCell[sim] = Cell->Idx;
    Cell->Status = 0;
    if (l1_Ctx.Serving[sim].Cell == Cell) { l1_Ctx.Serving[sim].Cell = nullptr; }
    if (l1_Ctx.BaseCell == Cell) { l1_Ctx.BaseCell = nullptr; }
}

extern "C" l1_Cell_t* l1s_FindCell(u16 Arfcn, u8 MustBeFound, u32 SimId)
{
    {
        // The inner block ends the critical section before Fatal runs.
        CriticalSection cs;
        for (u8 i = l1_Ctx.ActiveCell[SimId]; i != L1_NO_CELL; i = l1_Ctx.Cell[SimId][i].Next) {
            if (l1_Ctx.Cell[SimId][i].Arfcn == Arfcn) { return &l1_Ctx.Cell[SimId][i]; }
        }
    }
    if (MustBeFound) { Fatal(SimId, "no cell on", Arfcn); }
    return nullptr;
}

// Takes the cell out of one queue only; it stays in the active chain. Returns null when no queued
// cell has that carrier.
extern "C" l1_Cell_t* l1s_RmvCellFromList(u16 Arfcn, u8 RmvNear, u32 SimId)
{
    const u8 list = RmvNear == L1S_RMV_NEAR ? L1_NEAR_CELLS : L1_OLD_CELLS;
    const u8 queue = Queue(SimId, list);
    CriticalSection cs;
    const u16 load = sxr_QueueGetLoad(queue);
    for (u16 i = 0; i < load; ++i) {
        sxr_QueueSetCurPos(i, 1, queue);
        auto* cell = static_cast<l1_Cell_t*>(sxr_QueueGetCur(1, queue));
        if (cell != nullptr && cell->Arfcn == Arfcn) { return static_cast<l1_Cell_t*>(l1s_QueueRmv(cell, list, SimId)); }
    }
    return nullptr;
}

extern "C" void l1s_CellBecomesOld(l1_Cell_t* Cell)
{
    // Keeps a cell from being queued as old twice.
    if (Cell->Status == L1_CELL_OLD) { return; }
    const u32 sim = Cell->SimId;
    CriticalSection cs;
    if (!IsServing(Cell)) { (void)l1s_QueueRmv(Cell, L1_NEAR_CELLS, sim); }
    // Appending at the end keeps the queue in order of age, which l1s_NewCell relies on when it
    // takes the first.
    if (!_sxr_QueueLast(Cell, Queue(sim, L1_OLD_CELLS), TRUE)) { Fatal(sim, "old queue refused cell", Cell->Arfcn); }
    Cell->Update = 0;
    Cell->Status = L1_CELL_OLD;
    Cell->RLCnt = 2;
}

extern "C" void l1s_CheckCell(u32 SimId)
{
    for (u8 i = l1_Ctx.ActiveCell[SimId]; i != L1_NO_CELL; i = l1_Ctx.Cell[SimId][i].Next) {
        const l1_Cell_t& c = l1_Ctx.Cell[SimId][i];
        sxs_fprintf(kTrcSynch, "Cell %d 0x%x Bsic %d Status 0x%x Update %d QbOf %d FnOf %d", c.Idx, c.Arfcn, c.Bsic,
                    c.Status, c.Update, c.QbOf, static_cast<int>(c.FnOf));
    }
    const u8 near = Queue(SimId, L1_NEAR_CELLS);
    const u16 load = sxr_QueueGetLoad(near);
    for (u16 i = 0; i < load; ++i) {
        sxr_QueueSetCurPos(i, 1, near);
        auto* cell = static_cast<l1_Cell_t*>(sxr_QueueGetCur(1, near));
        if (cell == nullptr || cell->SimId != SimId || cell->Status == L1_CELL_OLD) {
            sxs_Raise(kTrcErr, "L1: near queue of SIM %d holds a bad cell at %d", static_cast<int>(SimId), i);
        }
    }
}

// Reads the carrier and BSIC from the cell, so it must run before the cell is freed, as in GiveUp.
extern "C" void l1s_SynchRsp(l1_Cell_t* Cell, u32 Id)
{
    const bool found = Id == L1_SYNCH_FOUND;
    void* msg = NewMsg(Id, Cell->SimId, found ? sizeof(l1_SynchFound_t) : sizeof(l1_SynchNotFound_t));
    if (found) {
        *MsgBody<l1_SynchFound_t>(msg) = {.Arfcn = static_cast<s16>(Cell->Arfcn), .Bsic = Cell->Bsic, .Pad = {}};
    } else {
        MsgBody<l1_SynchNotFound_t>(msg)->Arfcn = static_cast<s16>(Cell->Arfcn);
    }
    sxs_fprintf(kTrcSynch, "%s 0x%x Bsic %d", found ? "SYNCH_FOUND" : "SYNCH_NOT_FOUND", Cell->Arfcn, Cell->Bsic);
    sxr_Send(msg, kRrMbx, 0);
}
