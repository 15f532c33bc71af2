// The analog-block service the SIM interface driver calls (hal_abb.h). It comes with the internal
// SPI and its boot service, which a program gets with the power driver's SIM switch; the
// reference is weak so that a program with the SIM driver alone links, and then skips the
// analog block's step.
#pragma once

#include "cs_types.h"
#include "hal_ifc.h"

#ifdef __cplusplus
extern "C" {
#endif

BOOL hal_AbbRegWrite(UINT32 addr, UINT32 data) __attribute__((weak));

#ifdef __cplusplus
}
#endif
