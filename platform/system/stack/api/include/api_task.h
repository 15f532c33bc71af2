// The stack interface task "API" (mailbox 10): the one door between the framework (mailbox 11)
// and the protocol stack. It relabels the framework's requests to the layers' primitives and the
// layers' indications to the framework's, and serves itself what needs more than a relabel:
// stack start and stop, SIM open and close, IMEI, packet attach and detach, point-to-point SMS,
// uplink flow control and the debug spy. One context per SIM.
#pragma once

#include "cs_types.h"
#include "sxs_task.h"

extern "C" {

extern const sxs_TaskParse_t api_TaskParse;

// RR marks the stack started (1) when its task starts; 0 until then.
void api_SetGsmstackStarted(u8 Started);
extern u8 api_GsmstackStarted;

// Whether the current SIM is a test SIM, as mobility management judges it (mm_CheckTestSim).
bool api_CheckCurrentSimTestSim(void);

// Uplink congestion causes of the current SIM: the framework hears when they all clear or the
// first one appears.
void api_UlFlowCtrl(u8 Status);
// A memory alert of the kernel's pools (non-zero) holds the uplink for 5 s; 0 ends it.
void api_TrsMemoryAlert(u32 Alert);
// The debug spy's fields of the current SIM's configuration reach the framework while enabled.
void api_SetDebugMode(BOOL Enable);

}
