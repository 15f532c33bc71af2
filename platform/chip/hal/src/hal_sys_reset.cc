// Restart, shutdown and the reset cause.
#include "debug_uart.h"
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_drivers.h"
#include "hal_host_trace.h"
#include "hal_neighbours.h"
#include "hal_sys.h"
#include "hal_tcu.h"
#include "hal_timers.h"
#include "hx41_map.h"
#include "sys_ctrl.h"
#include "sys_irq.h"

namespace {
constexpr UINT32 kSoftResetEvent = 0x1A110011u;
constexpr UINT32 kShutdownEvent = 0x1A11DEADu;
constexpr UINT32 kPowerDropTicks = 16384;      // 1 s for the power-on hold release to take effect
constexpr UINT32 kUartDrainTicks = 16384;      // at most 1 s for the trace UART to drain
constexpr UINT32 kUsbResetTicks = 8000;        // about 0.49 s

[[noreturn]] void WriteSoftReset()
{
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->softReset = SYS_CTRL_SOFT_RESET;
    for (;;) { (void)static_cast<UINT32>(hwp_sysCtrl->regLock); }   // the reset takes us
}

// A stack whose stop was not confirmed in time (a detach the network never took) still has layer
// 1 running. The steps below hold the CPU across frame ends, and a frame interrupt served after
// its frame's end is fatal to layer 1: the frame timer stops first, and one already raised is
// dropped, so the frame in flight ends cleanly and no other starts.
void StopFrames()
{
    CriticalSection cs;
    hal_FintIrqSetMask(FALSE);
    hal_TcuStop();
    hwp_sysIrq->pulseClear = SYS_IRQ_PULSE_FINT;
}
}

extern "C" {
BOOL g_halSysBootFromShutdown = FALSE;
void (*g_halBootBeforeMonCallback)(void) = nullptr;
void (*g_halSysUsbReset)(BOOL) = nullptr;
}

// Survives a reset: set by a requested shutdown, consumed by the next reset-cause query.
#define g_halSysStateShutdownFlag HX_FIXED_WORD(HX_HAL_SHUTDOWN_FLAG_ADDR)
#define g_bootResetCause HX_FIXED_WORD(HX_BOOT_RESET_CAUSE_ADDR)

extern "C" void hal_SysSoftReset(void)
{
    CriticalSection cs;
    if (HAL_FLASH_RESET_T reset = hal_FlashResetHook("reset before a soft reset"); reset != nullptr) { reset(); }
    hal_SpiFlashClose();
    hal_HstSendEvent(kSoftResetEvent);
    WriteSoftReset();
}

extern "C" void hal_SysSoftResetNoFlash(void)
{
    CriticalSection cs;
    WriteSoftReset();
}

// An open USB port is held in reset long enough for a PC on it to see the module leave before it
// comes back and is enumerated anew.
extern "C" void hal_SysRestart(void)
{
    if (void (*usbReset)(BOOL) = g_halSysUsbReset; usbReset != nullptr) {
        usbReset(TRUE);
        hal_TimDelay(kUsbResetTicks);
        usbReset(FALSE);
    }
    hal_SysSoftReset();
}

extern "C" void hal_BootEnterMonitor(void)
{
    CriticalSection cs;
    if (g_halBootBeforeMonCallback != nullptr) { g_halBootBeforeMonCallback(); }
    boot_BootSectorSetCommand(BOOT_SECTOR_CMD_ENTER_BOOT_MONITOR);
    hal_SysRestart();
}

extern "C" void hal_SysShutdown(void)
{
    StopFrames();
    // Let the trace go out, the records still waiting in its buffers and then what the UART is
    // sending, so the host sees the last records; a link that never drains (no host reading)
    // must not keep the module from switching off.
    const UINT32 start = hal_TimGetUpTime();
    (void)hal_HstTraceTxFlush(kUartDrainTicks);
    while ((hwp_debugUart->status & DEBUG_UART_STATUS_TX_ACTIVE) != 0 && hal_TimGetUpTime() - start < kUartDrainTicks) {}
    {
        CriticalSection cs;
        hal_HstSendEvent(kShutdownEvent);
        hal_SpiFlashClose();
    }
    if (const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("close at shutdown"); pmd != nullptr) { pmd->close(); }
    g_halSysStateShutdownFlag = HAL_SYS_SHUTDOWN_FLAG_VALUE;
    hal_SysShutdownBottom();
}

extern "C" void hal_SysShutdownBottom(void)
{
    hal_DcacheFlushAll(TRUE);
    if (const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("deactivation at shutdown"); pmd != nullptr) { pmd->deactivate(); }
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->wakeup = 0;      // releases the power-on hold
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
    // Still running a second later: a charger keeps the chip powered, so start again.
    hal_TimDelay(kPowerDropTicks);
    hal_SysSoftReset();
}

extern "C" void hal_SysResetState(void) { g_halSysBootFromShutdown = FALSE; }

extern "C" HAL_SYS_RESET_CAUSE_T hal_SysGetResetCause(void)
{
    if (g_halSysStateShutdownFlag == HAL_SYS_SHUTDOWN_FLAG_VALUE) { g_halSysBootFromShutdown = TRUE; }
    g_halSysStateShutdownFlag = 0;

    const UINT32 cause = g_bootResetCause;
    if (cause & SYS_CTRL_RESET_CAUSE_WATCHDOG) { return HAL_SYS_RESET_CAUSE_WATCHDOG; }
    if (cause & SYS_CTRL_RESET_CAUSE_HOST_DEBUG) { return HAL_SYS_RESET_CAUSE_HOST_DEBUG; }
    if (cause & SYS_CTRL_RESET_CAUSE_ALARM) { return HAL_SYS_RESET_CAUSE_ALARM; }
    if ((cause & SYS_CTRL_RESET_CAUSE_RESTART) && !g_halSysBootFromShutdown) { return HAL_SYS_RESET_CAUSE_RESTART; }
    return HAL_SYS_RESET_CAUSE_NORMAL;
}
