// What the BCPU program asks of its processor on the host: the entries of its interrupt and
// debug exceptions. On the chip the ROM's exception vectors are fixed; the simulated BCPU is
// told them.
#pragma once

#include "cs_types.h"

extern "C" void spal_CpuSetIrqEntry(void (*entry)(void));
extern "C" void spal_CpuSetDebugEntry(void (*entry)(void));
