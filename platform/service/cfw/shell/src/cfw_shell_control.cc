// The framework's power switch. It runs in the caller's task: it only sets the flag and sends a
// message, so the framework starts in its own task.
#include "cfw_errors.h"
#include "cfw_shell.h"
#include "cfw_task.h"

namespace {
BOOL g_CFW_PowerOn;
}

extern "C" void cfw_ShellForgetPower(void)
{
    g_CFW_PowerOn = FALSE;
}

extern "C" UINT32 CFW_ShellControl(UINT8 nCommand)
{
    switch (nCommand) {
    case CFW_CONTROL_CMD_POWER_ON: {
        if (g_CFW_PowerOn) { return ERR_CFW_ALREADY_ON; }
        g_CFW_PowerOn = TRUE;
        (void)CFW_ServicesExit();
        CFW_PFN_AUD_CBS none{};
        (void)CFW_BalSetupHwCbs(&none);
        return CFW_BalSendMessage(CFW_MBX, CFW_POWER_ON_MSG, nullptr, 0, CFW_SIM_END);
    }
    case CFW_CONTROL_CMD_POWER_OFF:
        if (g_CFW_PowerOn) {
            g_CFW_PowerOn = FALSE;
            (void)CFW_Exit();
        }
        return ERR_SUCCESS;
    case 2:
    case 3:
        return CFW_SHELL_CMD_NOT_SUPPORTED;
    default:
        return CFW_SHELL_CMD_UNKNOWN;
    }
}
