// The cell record an ARFCN refers to: the serving cell, a background-scan candidate or a
// synchronised neighbour.
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_task.h"
#include "sxr_queu.h"

namespace {

BOOL SameArfcn(void* arfcn, void* cell)
{
    return static_cast<rr_Cell_t*>(cell)->Arfcn == *static_cast<u16*>(arfcn) ? TRUE : FALSE;
}

}  // namespace

extern "C" rr_Cell_t* rri_FindCell(u16 Arfcn)
{
    rr_Data_t& ctx = *pRRCtx;
    if (ctx.MainCell != nullptr && ctx.MainCell->Arfcn == Arfcn) { return ctx.MainCell; }
    for (rr_Cell_t* scan : ctx.Rri.ScanCell) {
        if (scan != nullptr && scan->Arfcn == Arfcn) { return scan; }
    }
    sxr_QueueSetCurPos(0, 0, ctx.Rri.SynchQ);
    return static_cast<rr_Cell_t*>(sxr_QueueGet(&Arfcn, SameArfcn, 0, ctx.Rri.SynchQ));
}
