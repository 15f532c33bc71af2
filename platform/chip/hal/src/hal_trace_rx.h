// Reception of the host's command frames, run by the idle task.
#pragma once

#include "cs_types.h"

// Reads what the debug UART's receive FIFO holds and hands each complete, checked frame to the
// registered processor.
void hal_TraceRxPoll(void);
