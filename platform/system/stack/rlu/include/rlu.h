// The "RLU" task: the uplink half of RLC for both SIMs (its messages are in itf_rlu.h). It sorts
// LLC's frames into flows, asks RR's MAC for uplink TBFs, cuts the frames into RLC data blocks,
// follows their transmission and acknowledgement, runs GMM's READY timer and reports uplink
// congestion to the stack interface task.
#pragma once

#include "cs_types.h"
#include "itf_rlu.h"
#include "sxs_task.h"

extern const sxs_TaskParse_t rlu_TaskParse;

// For RR, in its own task, when a TBF of SIM `SimIndex` ends abnormally: whether a frame of
// `Cause` waits in LLC's queue, or in RLU's flows.
BOOL rlu_HasLlcPdus(u32 SimIndex, u8 Cause);
BOOL rlu_HasSdusFromFlows(u32 SimIndex, u8 LlcCause);
