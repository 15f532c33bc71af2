// The "CB" task: cell-broadcast reception for each SIM. It asks RR for the serving cell's CBCH,
// reassembles the blocks layer 1 delivers into pages, follows the schedule messages so that
// layer 1 skips the slots carrying nothing wanted, filters and de-duplicates the messages and
// delivers them to the stack interface task.
#pragma once

#include "cs_types.h"
#include "sxs_task.h"

extern "C" {

void cb_Init(void);
void cb_ParseMsg(void* Msg);
// CB has no timers: an event is traced and dropped.
void cb_ParseSignal(u32* Event);

extern const sxs_TaskParse_t cb_TaskParse;

}
