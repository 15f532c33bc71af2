// The firmware's data at each start of the chip. On the module the boot zeroes the firmware's
// zero-initialised data and copies its initialised data from flash, so every start (power-on, a
// restart, the watchdog) begins from the same RAM; memory kept across a reset on purpose, as the
// watchdog's context, lives apart. In the host build those data are host globals, which outlive
// a restart of the simulated chip: each component registers, beside its data, the function that
// puts them back as loaded, and the reset runs every registered one before anything starts.
#pragma once

typedef void (*HX_POWER_ON_FUNC_T)(void);

// Registers `fn`, a function of no arguments, to run at each start. Placed in the file that
// defines the data, it is linked exactly when they are.
#define HX_POWER_ON(fn)                                                                              \
    __attribute__((used, section("hx_power_on"))) static HX_POWER_ON_FUNC_T const hx_powerOn_##fn = \
        &(fn)

// The section's bounds, from the linker; null in a program that registers nothing.
extern "C" HX_POWER_ON_FUNC_T const __start_hx_power_on[] __attribute__((weak));
extern "C" HX_POWER_ON_FUNC_T const __stop_hx_power_on[] __attribute__((weak));

// Runs every registered function, in link order: what the boot does for the firmware's RAM.
static inline void hx_PowerOnData(void)
{
    for (const HX_POWER_ON_FUNC_T* fn = __start_hx_power_on; fn != __stop_hx_power_on; ++fn) { (*fn)(); }
}
