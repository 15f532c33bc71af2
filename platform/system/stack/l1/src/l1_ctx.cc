// Layer 1's context and the upkeep of its per-SIM cell lists.
#include "l1_ctx.h"

#include "hal_critical_section.h"
#include "sxr_queu.h"

l1_Ctx_t l1_Ctx;
u8 SpeedupNearList;
bool ZhiBoXing;

extern "C" u8 l1s_CellListPurge(u32 Id, l1_Cell_t* Cell) { return 1; }

extern "C" void* l1s_QueueRmv(void* Item, u8 QueueId, u32 SimId)
{
    CriticalSection cs;   // the frame jobs walk the same lists
    const u8 queue = l1_Ctx.CellList[SimId][QueueId];
    void* removed = sxr_QueueRmv(Item, queue);
    if (removed != nullptr) { sxr_QueueSetCurPos(0, 0, queue); }
    return removed;
}
