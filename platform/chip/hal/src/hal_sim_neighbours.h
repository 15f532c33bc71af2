// The analog-block service the SIM interface driver calls, declared as its driver defines it.
// That driver is built elsewhere: the reference is weak, so a build without it links, and the
// SIM driver then skips the analog block's step.
#pragma once

#include "cs_types.h"
#include "hal_ifc.h"

#ifdef __cplusplus
extern "C" {
#endif

void hal_AbbRegWrite(UINT32 addr, UINT32 data) __attribute__((weak));

#ifdef __cplusplus
}
#endif
