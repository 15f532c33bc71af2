// The queue of synchronised neighbour records: walking it, counting it and emptying it.
#include "rr_synch_queue.h"

#include "rr_ba.h"
#include "rr_cell.h"
#include "rr_frq.h"
#include "sxr_queu.h"

namespace {

// Readers walk a copy of the queue's pointers made by TakeQueued, so records past the first
// kMaxQueued (64) are not looked at, and the copy owns nothing. Purging drops the references to a
// record through Unlink before its memory is released, for one record or until the queue is empty.
constexpr u8 kRecRach = 0x01;   // RecInfo: RACH parameters known

}  // namespace

namespace rr_synch {

Queued TakeQueued()
{
    Queued q;
    const u8 queue = pRRCtx->Rri.SynchQ;
    const u16 load = sxr_QueueGetLoad(queue);
    sxr_QueueSetCurPos(0, 0, queue);
    for (u16 i = 0; i < load && q.nb < kMaxQueued; ++i) {
        if (auto* c = static_cast<rr_Cell_t*>(sxr_QueueGetCur(0, queue))) { q.cell[q.nb++] = c; }
    }
    return q;
}

void Unlink(rr_Cell_t* cell)
{
    rri_Data_t& rri = pRRCtx->Rri;
    // The link is cleared only while it still points at this record: IdxBa may be out of range, or
    // the element may hold another cell.
    if (cell->IdxBa < rri.BaNb && rri.BaL[cell->IdxBa].Cell == cell) { rri.BaL[cell->IdxBa].Cell = nullptr; }
    (void)sxr_QueueRmv(cell, rri.SynchQ);
}

}  // namespace rr_synch

using rr_synch::Queued;
using rr_synch::TakeQueued;

extern "C" BOOL rri_NeighPending(void)
{
    const Queued q = TakeQueued();
    for (u16 i = 0; i < q.nb; ++i) {
        const rr_Cell_t* c = q.cell[i];
        // One record lacking either is enough; an empty queue gives FALSE.
        if ((c->Status & RR_CELL_SYNCHRONISED) == 0 || (c->RecInfo & kRecRach) == 0) { return TRUE; }
    }
    return FALSE;
}

extern "C" u8 rri_Synchronized(u8 Band)
{
    const Queued q = TakeQueued();
    u8 n = 0;
    for (u16 i = 0; i < q.nb; ++i) {
        const rr_Cell_t* c = q.cell[i];
        if ((c->Status & RR_CELL_SYNCHRONISED) != 0 && (Band == 255 || rr_GiveBand(c->Arfcn) == Band)) { ++n; }
    }
    return n;
}

extern "C" void rri_SynchPurge(rr_Cell_t* Cell)
{
    rr_synch::Unlink(Cell);
    rri_SetScanCellNull(Cell);
    rri_FreeCell(Cell);
}

extern "C" void rri_DelSynchQ(void)
{
    while (auto* c = static_cast<rr_Cell_t*>(sxr_QueueRmvFirst(pRRCtx->Rri.SynchQ))) { rri_SynchPurge(c); }
}
