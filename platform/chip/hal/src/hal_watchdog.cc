// The watchdog: counts 32768 Hz periods and resets the chip when nobody reloads it in time.
#include "hal_timers.h"

#include "hal_assert.h"
#include "hal_dbg_pxts.h"
#include "hal_neighbours.h"
#include "hal_os_port.h"
#include "hal_sys.h"
#include "timer.h"

namespace {
constexpr UINT16 kFatalPulse = 0x2F02;

// Delays are given in 16384 Hz ticks; the watchdog counts at twice that rate.
UINT32 WatchdogPeriod(UINT32 delay)
{
    const UINT32 period = delay << 1;
    if (delay > (WD_MAX_PERIOD >> 1)) { hal_DbgAssert("Delay overflow: %d", delay); }
    return period;
}
}

extern "C" void hal_TimWatchDogOpen(UINT32 delay)
{
    hwp_timer->wdPeriod = WatchdogPeriod(delay);
    hwp_timer->wdCtrl = (hwp_timer->wdCtrl & WD_RUNNING) ? WD_RELOAD : WD_START;
}

extern "C" void hal_TimWatchDogSetPeriod(UINT32 delay)
{
    hwp_timer->wdPeriod = WatchdogPeriod(delay);
    hwp_timer->wdCtrl = WD_RELOAD;
}

extern "C" UINT32 hal_TimWatchDogKeepAlive(void)
{
    if ((hwp_timer->wdCtrl & WD_RUNNING) == 0) { return 0; }
    hwp_timer->wdCtrl = WD_RELOAD;
    return 1;
}

extern "C" void hal_TimWatchDogClose(void)
{
    hwp_timer->wdCtrl = WD_STOP;
    hwp_timer->wdPeriod = 0;
}

// Runs in the boot loader after a reset, before the new run's memory images replace the old:
// it reports where the previous run was stuck and keeps its trace buffer for the next run.
extern "C" void hal_TimeWdRecover(void)
{
    hal_DbgPxtsProfilePulse(HAL_DBG_PXTS_HAL, kFatalPulse);
    hal_DbgFatalTrigger(1);
    if (hal_SysGetResetCause() == HAL_SYS_RESET_CAUSE_WATCHDOG) {
        const HAL_DBG_ERROR_CTX_T& ctx = g_halWatchdogCtx.errorContext;
        hal_OsWatchdogRecover(ctx.regs[HAL_DBG_ERROR_CTX_PC] | 0x80000000u,
                              reinterpret_cast<UINT32*>(static_cast<uintptr_t>(ctx.regs[HAL_DBG_ERROR_CTX_SP])));
    }
}
