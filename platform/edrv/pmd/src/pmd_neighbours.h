// Drivers of other components that the power driver calls. Those not part of the build yet are
// weak references: their step is left out.
#pragma once

#include "cs_types.h"
#include "sxs_idle.h"
#include "tgt_board.h"

#ifdef __cplusplus
extern "C" {
#endif

// The analog block's USB PHY.
void hal_AbbEnableUsbPhy(BOOL enable) __attribute__((weak));
// The kernel's function timers, which run the charger manager.
void _sxr_StartFunctionTimer(UINT32 period, void (*function)(void*), void* param, UINT16 id, UINT8 i2d);
UINT32 _sxr_StopFunctionTimer(void (*function)(void*), UINT8 i2d);
// The idle task's debug hooks, which serve the register window. Their library comes after this
// driver on a link line, and depending on it would bring the kernel and its port into every
// program with the driver: a program without the idle task has no window.
BOOL sxs_RegisterDebugIdleHookFunc(void (*func)(void)) __attribute__((weak));
// The board's battery capacity curve, when the board gives one.
void tgt_GetPmdBattCapCurve(const TGT_BATT_CAP_POINT_T** pArray, UINT8* pLen) __attribute__((weak));
// The board's window of a download request by microphone detection, when it gives one.
BOOL tgt_GetUsbDownloadByMicDet(UINT16* lo, UINT16* hi) __attribute__((weak));

#ifdef __cplusplus
}
#endif
