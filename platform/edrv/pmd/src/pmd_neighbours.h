// Drivers of other components that the power driver calls, declared as they define them.
#pragma once

#include "cs_types.h"
#include "sxs_idle.h"

#ifdef __cplusplus
extern "C" {
#endif

// Not built yet, so not called: "Audio chip blocks and driver" builds the analog block's USB PHY
// switch, which goes with the USB supply.
void hal_AbbEnableUsbPhy(BOOL enable);
// The kernel's function timers, which run the charger manager.
void _sxr_StartFunctionTimer(UINT32 period, void (*function)(void*), void* param, UINT16 id, UINT8 i2d);
UINT32 _sxr_StopFunctionTimer(void (*function)(void*), UINT8 i2d);
// The idle task's debug hooks, which serve the register window. Their library comes after this
// driver on a link line, and depending on it would bring the kernel and its port into every
// program with the driver: a program without the idle task has no window.
BOOL sxs_RegisterDebugIdleHookFunc(void (*func)(void)) __attribute__((weak));

#ifdef __cplusplus
}
#endif
