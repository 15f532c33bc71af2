// What the cell records call in RR's parts not built yet, declared as those parts will define
// them; the built ones through their own headers. Each entry leaves with the issue that builds it.
#pragma once

#include "cs_types.h"
#include "rr_aplmn.h"
#include "rr_cell.h"
#include "rr_task.h"

#ifdef __cplusplus
extern "C" {
#endif

// "System information and packet system information: ..." (BA lists and neighbour monitoring).
void rri_DelSynchQ(void);
// "Idle mode and cell broadcast: ..." (idle-mode utilities).
void rri_InitVar(void);

#ifdef __cplusplus
}
#endif
