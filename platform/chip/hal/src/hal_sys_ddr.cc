// The memory clock follows the trace buffer's placement: the big trace buffer lives in PSRAM
// only while the memory clock is high (156 MHz); at 52 MHz traces use the small SRAM buffer.
#include "hal_cpu.h"
#include "hal_critical_section.h"
#include "hal_dbg_pxts.h"
#include "hal_drivers.h"
#include "hal_neighbours.h"
#include "hal_os_port.h"
#include "hal_sys.h"
#include "tcu.h"

extern "C" {
HAL_SYS_CONDITION_T g_halSysCondition = {TRUE, 0, TCU_GSM_FRAME_WRAP};
}

namespace {
constexpr UINT16 kHighMemClockWindow = 0x372C;
constexpr UINT32 kHighMemClock = 156000000;
constexpr UINT32 kLowMemClock = 52000000;

// With the memory clock low, traces stay on only while the SRAM buffer can keep up: one SIM
// active and no shortened frames.
void ApplyTraceRule()
{
    if (g_halSysCondition.ddrIsHighFreq) { return; }
    hal_OsSetTraceEnabled(g_halSysCondition.activeSimCount < 2 && g_halSysCondition.tcuWrapValue >= TCU_GSM_FRAME_WRAP);
}
}

extern "C" BOOL hal_SysDdrIsHighFreq(void) { return g_halSysCondition.ddrIsHighFreq; }

extern "C" BOOL hal_SysRequestDdrHighFreq(BOOL high)
{
    high = high ? TRUE : FALSE;
    if (high == g_halSysCondition.ddrIsHighFreq) { return TRUE; }
    // The core voltage goes with the memory clock: only an open power driver can change it.
    const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("memory clock change");
    if (pmd == nullptr || !pmd->isOpen()) { return FALSE; }
    CriticalSection cs;
    if (high) {
        if (!memd_AdjustRamClk(kHighMemClock, TRUE)) { hal_CpuBreakpoint("memory clock could not be raised"); }
        g_halSysCondition.ddrIsHighFreq = TRUE;
        hal_DbgPxtsProfileWindowEnter(HAL_DBG_PXTS_HAL, kHighMemClockWindow);
        hal_TraceDualSetDdrEnabled(TRUE);
        hal_OsSetTraceEnabled(TRUE);
        return TRUE;
    }
    if (!hal_TraceDualSetDdrEnabled(FALSE)) { return FALSE; }   // PSRAM trace buffer not drained
    if (!memd_AdjustRamClk(kLowMemClock, FALSE)) {
        hal_TraceDualSetDdrEnabled(TRUE);
        return FALSE;
    }
    g_halSysCondition.ddrIsHighFreq = FALSE;
    hal_DbgPxtsProfileWindowExit(HAL_DBG_PXTS_HAL, kHighMemClockWindow);
    ApplyTraceRule();
    return TRUE;
}

extern "C" void hal_SysSetActiveSimCount(UINT8 count)
{
    CriticalSection cs;
    g_halSysCondition.activeSimCount = count;
    ApplyTraceRule();
}

extern "C" void hal_SysSetTcuWrapValue(UINT32 value)
{
    CriticalSection cs;
    g_halSysCondition.tcuWrapValue = value;
    ApplyTraceRule();
}
