// What the stack's stop confirmation (API_STOP_CNF) tells the framework beside the stop itself:
// whether each detach reached the network. The stack interface task fills it from MM's
// confirmations; a confirmation without a body (an older stack) tells nothing of the detaches.
#pragma once

#include "cs_types.h"

// A detach at the stop: nothing to detach (not registered in that domain), sent, sent and
// acknowledged by the network (a GPRS detach that is not a power-off one), or owed but not sent
// (no cell, no channel, or no time left in the switch-off).
enum : u8 { API_DETACH_NONE = 0, API_DETACH_SENT = 1, API_DETACH_ACKED = 2, API_DETACH_NOT_SENT = 3 };

#pragma pack(push, 1)
typedef struct {
    u8 ImsiDetach;   // API_DETACH_ of the circuit-switched side
    u8 GprsDetach;   // API_DETACH_ of the GPRS side
} api_StopCnf_t;
#pragma pack(pop)
