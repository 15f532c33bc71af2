/*
 * Stands in for the operating system beneath the HAL by noting its calls in one shared record,
 * which a test reads and clears with Reset, while a sleep becomes a delay of the same ticks.
 */
#include "hal_os_port_double.h"

#include "hal_cpu.h"
#include "hal_os_port.h"
#include "hal_timers.h"

#include <cstdio>

namespace os_port_double {
Record g;
void Reset() { g = Record{}; }
}  // namespace os_port_double

using os_port_double::g;

extern "C" {
// Depth is back at 0 once locks and unlocks balance; entries never goes down, so it still shows
// that a lock was taken.
void hal_OsSchedLock(void) { ++g.schedLockDepth; ++g.schedLockEntries; }
void hal_OsSchedUnlock(void) { --g.schedLockDepth; }
void hal_OsSleep(UINT32 ticks) { hal_TimDelay(ticks); }

// A fatal raise stops the run with its text, as the kernel's breakpoint would.
void hal_OsRaise(UINT32 id, const CHAR* text)
{
    g.lastRaise = text;
    if (id & HAL_OS_RAISE_FATAL) { hal_CpuBreakpoint(text); }
}

void hal_OsTrace(UINT32, const CHAR* fmt, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    g.traces.emplace_back(text);
}
void hal_OsSetTraceEnabled(BOOL enabled) { g.traceEnabled.push_back(enabled); }

void hal_OsWatchdogRecover(UINT32 pc, UINT32*)
{
    ++g.watchdogRecoveries;
    g.recoveredPc = pc;
}
}
