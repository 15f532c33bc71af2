// What the BCPU program asks of its processor on the host: the entry of its interrupt
// exception. On the chip the ROM's exception vector is fixed; the simulated BCPU is told it.
#pragma once

#include "cs_types.h"

extern "C" void spal_CpuSetIrqEntry(void (*entry)(void));
