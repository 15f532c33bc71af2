// The cell table's operations, the answers to RR's synchronisation requests and the steps of the
// near job, which synchronises new cells, re-confirms known ones and reads neighbours' BCCH in
// the time the other jobs leave free. The request handlers, the near job's body and the
// re-confirmation timer are declared with the task (l1.h, l1_jobs.h).
#pragma once

#include "cs_types.h"
#include "l1_ctx.h"

// l1s_RmvCellFromList: from which queue.
#define L1S_RMV_OLD  0
#define L1S_RMV_NEAR 1

#ifdef __cplusplus
extern "C" {
#endif

extern l1_Cell_t* SlicedCell;   // the cell of a running sliced synchronisation, NULL none

// ---- Cell table ----
// Takes a free cell (or reuses the oldest old one) into the active chain; fatal when none is left.
l1_Cell_t* l1s_NewCell(u32 SimId);
void l1s_FreeCell(l1_Cell_t* Cell);
// The SIM's active cell on Arfcn, NULL when none; a miss with MustBeFound is fatal.
l1_Cell_t* l1s_FindCell(u16 Arfcn, u8 MustBeFound, u32 SimId);
l1_Cell_t* l1s_RmvCellFromList(u16 Arfcn, u8 RmvNear, u32 SimId);
void l1s_CellBecomesOld(l1_Cell_t* Cell);
void l1s_CheckCell(u32 SimId);

// L1_SYNCH_FOUND or L1_SYNCH_NOT_FOUND for the cell, to RR.
void l1s_SynchRsp(l1_Cell_t* Cell, u32 Id);

// ---- Steps of the near job (non-zero: frames were used) ----
u8 l1s_CellSynch(l1_Cell_t* Cell, u32 Horizon);
void l1s_CellSlicedSynch(l1_Cell_t* Cell);
u8 l1s_NearCellSch(l1_Cell_t* Cell, u32 Horizon);
u8 l1s_NearCellBcch(l1_Cell_t* Cell, u32 Horizon);
u8 l1s_CheckMinBcchDistance(void);
// 1 when the SCH of the window decoded (and was accepted).
u8 l1s_GetSchResult(l1_Cell_t* Cell, u8 WinIdx);
void l1s_UpdtNearRLCnt(l1_Cell_t* Cell);
// Re-bases the frame clock on Cell (its timeslot Tn); every other cell keeps its timing.
void l1s_SynchroUpdate(l1_Cell_t* Cell, u8 Tn, u8 Jobupdt);

#ifdef __cplusplus
}

// Frame numbers on the hyperframe.
constexpr u32 l1s_FnAdd(u32 Fn, s32 Delta)
{
    const s32 n = 2715648;
    return static_cast<u32>(((static_cast<s32>(Fn % 2715648u) + Delta) % n + n) % n);
}
static_assert(l1s_FnAdd(2715647, 1) == 0 && l1s_FnAdd(0, -1) == 2715647);
#endif
