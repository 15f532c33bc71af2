// Reception of the host's command frames, run by the idle task.
#pragma once

#include "cs_types.h"

// Reads what the debug UART's receive FIFO holds and, with `deliver`, hands each complete,
// checked frame to the registered processor. With reception off the bytes are dropped: left in
// the FIFO they would hold its line up and keep the idle task from ever halting.
void hal_TraceRxPoll(BOOL deliver);
