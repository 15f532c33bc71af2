// The fatal path's share of the HAL and the small debug aids around it.
#include "bcpu_debug.h"
#include "hal_assert.h"
#include "hal_cpu.h"
#include "hal_dbg_pxts.h"
#include "hal_debug.h"
#include "hal_sys.h"

namespace {
constexpr UINT16 kFatalPulse = 0x2F02;
constexpr UINT32 kDebugIrqEnable = 1u << 14;   // in the processor's status register
}

extern "C" void hal_SoftAbort(void)
{
    hal_DbgPxtsProfilePulse(HAL_DBG_PXTS_HAL, kFatalPulse);
    hal_DbgFatalTrigger(0);
    hal_DbgPalFlushTrace();
}

extern "C" UINT32 hal_GdbDisableDebugIrq(void)
{
    const UINT32 status = hal_CpuGetStatus();
    hal_CpuSetStatus(status & ~kDebugIrqEnable);
    return status;
}

extern "C" void hal_DbgTriggerBcpuDebugIrq(void)
{
    (void)hal_GdbDisableDebugIrq();   // our own debug interrupt must not answer the BCPU's stop
    hwp_bcpuDebug->debugIrq = BCPU_DEBUG_IRQ_TRIGGER;
}

extern "C" void hal_DbgSignalSpyCfg(void) {}
