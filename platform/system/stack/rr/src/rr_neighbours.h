// Services of RR's other parts that the cell records call, declared here as those parts will
// define them: the task's timers (the SIM's bits ORed into the identifier), the available-PLMN
// and synchronisation queues, the idle-mode variables and the BCCH reading schedule.
#pragma once

#include "cs_types.h"
#include "rr_cell.h"

#ifdef __cplusplus
extern "C" {
#endif

BOOL rr_StopTimer(u32 Id, u32 Data, u8 Mbx);
// Every instance of Id; the per-cell penalty and asleep families in one call.
u32 rr_StopAllTimer(u32 Id, u32 Data, u8 Mbx);

void rri_DelAPlmnQ(void);
void rri_DelSynchQ(void);
void rri_InitVar(void);
void rri_PrepCompleteBcch(rr_Cell_t* Cell);

#ifdef __cplusplus
}
#endif
