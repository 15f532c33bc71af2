// The kernel's port to the HAL: what the HAL needs of the operating system.
#include "hal_os_port.h"

#include "sxr_tim.h"
#include "sxr_tksd.h"
#include "sxs_boot.h"
#include "sxs_io.h"
#include "sxs_rmt.h"

extern "C" void hal_OsSchedLock(void) { sxr_EnterScSchedule(); }
extern "C" void hal_OsSchedUnlock(void) { sxr_ExitScSchedule(); }
extern "C" void hal_OsSleep(UINT32 ticks) { sxr_Sleep(ticks); }
// The text goes in as an argument, so a percent sign in it is not taken as a conversion.
extern "C" void hal_OsRaise(UINT32 id, const CHAR* text) { sxs_Raise(id, "%s", text); }
extern "C" void hal_OsTrace(UINT32 id, const CHAR* fmt, va_list args) { sxs_vprintf(id, fmt, args); }
extern "C" void hal_OsSetTraceEnabled(BOOL enabled) { sxs_SetTraceEnabled(enabled); }

extern "C" void hal_OsWatchdogRecover(UINT32 pc, UINT32* sp)
{
    // Traced before sxs_SaveRmtBuffer, which turns transmission off and keeps the unsent output,
    // so the back trace can reach the next run.
    sxs_BackTrace(pc, reinterpret_cast<u32*>(sp));
    sxs_Boot->WDog = 1;
    sxs_SaveRmtBuffer();
}
