// Drivers of other components that the power driver calls. Those not part of the build yet are
// weak references: their step is left out.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The SIM interface (its character-level driver) and the analog block's SIM switch and USB PHY.
void hal_SimEnableSci(void) __attribute__((weak));
void hal_SimDisableSci(void) __attribute__((weak));
void hal_AbbEnableSim(UINT32 simMask) __attribute__((weak));
void hal_AbbEnableUsbPhy(BOOL enable) __attribute__((weak));

#ifdef __cplusplus
}
#endif
