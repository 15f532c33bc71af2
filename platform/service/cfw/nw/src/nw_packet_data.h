// What the network service calls in the packet-data service: whether a context is active (the CS
// report hold-back), the uplink flow control it hands the stack's congestion reports to, and the
// detach timer a detach request stops.
#pragma once

#include "cfw_types.h"

extern "C" {
BOOL ispdpactive(CFW_SIM_ID nSimID);
void processFlowControl(HAO hAo, CFW_EV* pEvent, CFW_SIM_ID nSimID);
UINT32 CFW_StopDetachTimer(CFW_SIM_ID nSimID);
}
