// The BCPU's waits for its synchronous units, bounded in polls (the BCPU has no up-time counter
// of its own at hand). A unit still busy after them has stopped: the BCPU stops in its debug
// handler, as on any other fault, with the unit's register named for the debugger.
#pragma once

#include "bcpu_debug.h"
#include "cs_types.h"
#include "reg_wait.h"

// The longest pass (a full Viterbi decoding) takes some 100 000 BCPU cycles, well within a TDMA
// frame; as many polls, each at least a few cycles, are more than a frame.
constexpr UINT32 SPAL_UNIT_POLLS = 100000;

extern "C" {
// What the BCPU last stopped on (a unit's register and the state it waited for); NULL while it
// never has.
extern const char* g_spalStopReason;
}

// Returns once `idle` holds; stops the BCPU naming `what` when it did not within SPAL_UNIT_POLLS.
template <typename Idle>
inline void spal_WaitIdle(const char* what, Idle idle)
{
    if (hx_WaitPolls(SPAL_UNIT_POLLS, idle)) { return; }
    g_spalStopReason = what;
    hwp_bcpuDebug->debugIrq = BCPU_DEBUG_IRQ_TRIGGER;
}
