// The loop-back flag of a network loop test, which the framework sets for a test SIM's call.
#include "vois_state.h"

volatile bool vois::g_loopBack = false;

extern "C" void vois_SetRxToTxLoopFlag(BOOL on) { vois::g_loopBack = on != FALSE; }
