// The firmware's data at each start. On the chip the boot zeroes the zero-initialised data and
// copies the initialised data from flash, so every start (power-on, a restart, the watchdog)
// begins from the same RAM. In the host build those data are host globals, which outlive a
// restart of the simulated chip: each component registers, beside its data, the function that
// puts them back as loaded, and the kernel's start runs every registered one before it builds
// anything. The components below the kernel, opened before it starts, put their own state
// back when they open.
#pragma once

#include "cs_types.h"

typedef void (*SXR_POWER_ON_FUNC_T)(void);

// Registers `fn`, a function of no arguments, to run at each start. Placed in the file that
// defines the data, it is linked exactly when they are.
#define SXR_POWER_ON(fn)                                                                              \
    __attribute__((used, section("sxr_power_on"))) static SXR_POWER_ON_FUNC_T const sxr_powerOn_##fn = \
        &(fn)

#ifdef __cplusplus
extern "C" {
#endif

// Runs every registered function, the kernel's tables among them: the first call of a start.
void sxr_PowerOnData(void);

#ifdef __cplusplus
}
#endif
