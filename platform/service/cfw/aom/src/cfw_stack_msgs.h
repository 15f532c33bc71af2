// What the framework's core adds to the stack interface task's identifiers (itf_api.h): the
// range of them its scheduler routes, and the uplink packet message for SNDCP's input queue with
// its wake-up event to the stack interface task.
#pragma once

#include "api_sim.h"
#include "cs_types.h"
#include "itf_api.h"
#include "itf_snd.h"

constexpr UINT32 API_MSG_FIRST             = 0x000A0001u;   // the range the scheduler routes
constexpr UINT32 API_MSG_LAST              = 0x000A0A8Fu;

// The uplink packet message goes straight to SNDCP's queue; its wake-up (API_QUEUEDATA_REQ, an
// event) carries the SIM in bits 29 and 31.
constexpr UINT32 API_PS_DATA_REQ           = SND_DATA_REQ;
constexpr UINT32 QueueDataEventFor(UINT32 id, UINT32 sim) { return id | ((sim & 1u) << 29) | ((sim & 2u) << 30); }
static_assert(QueueDataEventFor(API_QUEUEDATA_REQ, 1) == 0x600A0501u);
