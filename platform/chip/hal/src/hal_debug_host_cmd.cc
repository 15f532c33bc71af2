#include "boot_rom.h"
#include "debug_host.h"
#include "hal_assert.h"
#include "hal_debug_host.h"
#include "hal_sys.h"

namespace {
UINT32 g_lastCommand = BOOT_HST_NO_COMMAND;   // reported once; forgotten when the host clears it
}

extern "C" void hal_HstRamClientIdle(void)
{
    const UINT32 cmd = hwp_debugHost->cmd & DEBUG_HOST_CMD_MASK;
    switch (cmd) {
    case BOOT_HST_MONITOR_ENTER:
        hal_BootEnterMonitor();
    case BOOT_HST_MONITOR_X_CMD:
        (void)boot_HstCmdBasicHandler();   // acknowledges, reports its start and end, runs the call
        return;
    case BOOT_HST_NO_COMMAND:
        g_lastCommand = BOOT_HST_NO_COMMAND;
        return;
    default:
        if (cmd == g_lastCommand) { return; }
        g_lastCommand = cmd;
        (void)hal_HstSendEvent(HAL_HST_UNKNOWN_CMD_EVENT);
        (void)hal_HstSendEvent(HAL_HST_UNKNOWN_CMD_TAG | cmd);
        return;
    }
}
