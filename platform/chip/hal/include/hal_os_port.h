// What the HAL needs of the operating system, and nothing more: the kernel provides these
// functions (its port to the HAL lives in the kernel's folder), so that the HAL names no header
// of the kernel. The OS tick goes the other way: the kernel registers its handler with
// hal_TimSetOsTickHandler (hal_timers.h).
#pragma once

#include <stdarg.h>

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bits of a raise's or trace's identifier that the HAL sets itself.
#define HAL_OS_RAISE_FATAL       (1u << 10)   // the system stops: the call does not return
#define HAL_OS_TRACE_STR_SHIFT   15           // bits 15-20: which of arguments 1-6 are strings

// While an interrupt is served, no task switch happens: the lock nests.
void hal_OsSchedLock(void);
void hal_OsSchedUnlock(void);

// The calling task waits `ticks` OS ticks.
void hal_OsSleep(UINT32 ticks);

// An error with its text; with HAL_OS_RAISE_FATAL in `id` the system stops.
void hal_OsRaise(UINT32 id, const CHAR* text);

// A formatted trace record, and the switch of all trace output.
void hal_OsTrace(UINT32 id, const CHAR* fmt, va_list args);
void hal_OsSetTraceEnabled(BOOL enabled);

// After a watchdog reset, before the new run replaces the memory images: the OS records where
// the previous run was stuck (its program counter and stack) and keeps its unsent traces.
void hal_OsWatchdogRecover(UINT32 pc, UINT32* sp);

#ifdef __cplusplus
}
#endif
