// The BCPU's debug services: event words to the debug host, the profiling ring, the stack
// pointer and the caches.
#pragma once

#include "cs_types.h"
#include "hal_dbg_pxts.h"

// The profiling ring the BCPU records its codes into: per entry the code, then the system
// timer's up-time (low half-word); only the levels whose mask bit is set are recorded.
typedef struct {
    UINT32 mask;
    UINT16* buffer;
    UINT16 entries;
    UINT16 writeIndex;
} SPAL_PROFILE_CONTROL_T;

constexpr UINT32 SPAL_PROFILE_ENTRIES = 64;
// Levels 10, 11, the baseband interrupt (12) and the control layer (15); not the drivers (13)
// nor the signal processing (14).
constexpr UINT32 SPAL_PROFILE_START_MASK = 58;

extern "C" {
extern SPAL_PROFILE_CONTROL_T g_spalProfileControl;
extern UINT16 g_spalProfileBuffer[2 * SPAL_PROFILE_ENTRIES];   // 256 bytes

// Writes a 32-bit event to the debug host unless its register stays busy for 2 ticks of the
// system timer: TRUE when sent.
BOOL spal_DbgHstSendEvent(UINT32 word);

// Profiling codes, as the main processor's: enter id & 0x3FFF, exit with bit 15, a pulse's code
// & 0x3FFF, task t as 0x3F00 | t (0x3F1F past 31).
void spal_DbgPxtsProfileFunctionEnter(UINT16 level, UINT16 functionId);
void spal_DbgPxtsProfileFunctionExit(UINT16 level, UINT16 functionId);
void spal_DbgPxtsProfileWindowEnter(UINT16 level, UINT16 windowId);
void spal_DbgPxtsProfileWindowExit(UINT16 level, UINT16 windowId);
void spal_DbgPxtsProfilePulse(UINT16 level, UINT16 code);
void spal_DbgPxtsProfileTask(UINT16 level, UINT16 taskId);

// The current stack pointer.
UINT32 spal_BbGetSp(void);
void spal_InvalidateDcache(void);
// Data and instruction caches.
void spal_InvalidateCache(void);
}
