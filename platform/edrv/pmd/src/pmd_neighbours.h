// Drivers of other components that the power driver calls. Those not part of the build yet are
// weak references: their step is left out.
#pragma once

#include "cs_types.h"
#include "tgt_board.h"

#ifdef __cplusplus
extern "C" {
#endif

// The analog block's USB PHY.
void hal_AbbEnableUsbPhy(BOOL enable) __attribute__((weak));
// The kernel's function timers, which run the charger manager.
void _sxr_StartFunctionTimer(UINT32 period, void (*function)(void*), void* param, UINT16 id, UINT8 i2d);
UINT32 _sxr_StopFunctionTimer(void (*function)(void*), UINT8 i2d);
// The board's battery capacity curve, when the board gives one.
void tgt_GetPmdBattCapCurve(const TGT_BATT_CAP_POINT_T** pArray, UINT8* pLen) __attribute__((weak));

#ifdef __cplusplus
}
#endif
