// The HAL's own record in the map engine: where the host tools find the system clock, the
// profiling control, the keypad's remote-key entry and the words by which they steer the HAL.
// A pointer is NULL while the HAL has no such thing to show.
#pragma once

#include <stddef.h>

#include "cs_types.h"
#include "hal_dbg_pxts.h"
#include "hal_key.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    UINT32* halSysSystemFreq;           // the current system clock, in Hz
    UINT32* halSysLpsLock;              // the low-power flag that records a previous sleep
    VOID* halSysFreqScalRegistry;       // always NULL
} HAL_MAP_SYS_ACCESS_T;

typedef struct {
    HAL_MAP_SYS_ACCESS_T sys;
    VOID* lpsCtx;                       // the low-power synchroniser's context
    UINT32* lpsForceNoSleepPtr;         // the host sets it to forbid sleep
    VOID* halSpeechFifo;
    HAL_PROFILE_CONTROL_T profileControl;   // the one profiling control (g_halProfileControl)
    HAL_KEY_REMOTE_HANDLER_T keypadPulseHandler;   // set by hal_KeyOpen
    VOID* gdbSwitchCtxPtr;
    UINT32* gdbEnabledPtr;
    UINT32* traceSwitchPtr;             // the host switches the trace port through it
} HAL_MAP_ACCESS_T;

#ifdef __cplusplus
static_assert(sizeof(void*) != 4 ||
                  (sizeof(HAL_MAP_ACCESS_T) == 76 && offsetof(HAL_MAP_ACCESS_T, profileControl) == 24 &&
                   offsetof(HAL_MAP_ACCESS_T, keypadPulseHandler) == 60),
              "read by the host tools");
#endif

// In uncached internal SRAM on the chip, so the host tools see it without a cache flush; here
// plain host memory they reach through the map table.
extern HAL_MAP_ACCESS_T g_halMapAccess;

#ifdef __cplusplus
}
#endif
