// The framework's power switch, used by the application side: power on sends the framework its
// power-on message; power off asks the network service to deregister both SIMs.
#pragma once

#include "cfw_types.h"

#define CFW_CONTROL_CMD_POWER_ON   0u
#define CFW_CONTROL_CMD_POWER_OFF  1u
#define CFW_SHELL_CMD_NOT_SUPPORTED 23u   // commands 2 and 3
#define CFW_SHELL_CMD_UNKNOWN      4u

#ifdef __cplusplus
extern "C" {
#endif

// 0; ERR_CFW_ALREADY_ON for a second power-on; CFW_SHELL_CMD_NOT_SUPPORTED or
// CFW_SHELL_CMD_UNKNOWN for other commands.
UINT32 CFW_ShellControl(UINT8 nCommand);
// The framework is off again after a chip reset (called by the framework task's start).
void cfw_ShellForgetPower(void);

#ifdef __cplusplus
}
#endif
