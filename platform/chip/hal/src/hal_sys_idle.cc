// The HAL's share of the idle task's work: the USB host monitor, the debug-host command, the
// debug host's window on the analog baseband's registers, and lowering the memory clock when the
// system clock allows it.
#include "hal_abb.h"
#include "hal_drivers.h"
#include "hal_host_usb.h"
#include "hal_neighbours.h"
#include "hal_sys.h"

extern "C" {
BOOL g_halUsbHostEnable = FALSE;
}

namespace {
BOOL g_halHostMonitorBusy = FALSE;   // the monitor may be reached again from its own hooks
}

extern "C" void hal_SysProcessHostMonitor(void)
{
    if (!g_halUsbHostEnable || g_halHostMonitorBusy) { return; }
    g_halHostMonitorBusy = TRUE;
    hal_HostUsbRecv();
    hal_HostUsbSend();
    g_halHostMonitorBusy = FALSE;
}

extern "C" void hal_SysUsbHostEnable(BOOL enable) { g_halUsbHostEnable = enable; }

extern "C" void hal_SysHostMonitorReset(void)
{
    hal_HostUsbReset();
    g_halHostMonitorBusy = FALSE;
}

// TRUE when there is work pending that should keep the system from sleeping.
extern "C" BOOL hal_SysProcessIdle(void)
{
    hal_SysProcessHostMonitor();
    hal_HstRamClientIdle();
    if (g_abbSpiRegCheckRegistered) { abb_SpiRegCheck(); }
    // Bytes for the USB host are sent from this loop only: a sleep would hold them back.
    if (hal_HostUsbPending()) { return TRUE; }
    if (g_halSysSystemFreq > HAL_SYS_FREQ_52M) { return FALSE; }
    // A build without the power-management driver can never lower the memory clock: that is not
    // work pending, and retrying it on every pass would keep the system from ever sleeping.
    if (hal_PmdHooks("memory clock lowering") == nullptr) { return FALSE; }
    return hal_SysRequestDdrHighFreq(FALSE) ? FALSE : TRUE;
}
