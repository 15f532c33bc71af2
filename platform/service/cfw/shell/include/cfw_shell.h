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

// A SIM's start as the shell follows it: 1 once the card answered its reset, 2 once its
// messages are counted; 0 for an unknown SIM.
UINT32 CFW_GetSimOpenStatus(CFW_SIM_ID nSimID);
void CFW_SetSimOpenStatus(UINT8 nStatus, CFW_SIM_ID nSimID);
// The flag words of the start's reports (PIN state, SIM toolkit, files) of each SIM.
extern UINT32 g_SimInit1Status[CFW_SIM_COUNT];
extern UINT32 g_SimInit2Status[CFW_SIM_COUNT];
extern UINT32 g_SimInit3Status[CFW_SIM_COUNT];
void cfw_ShellForgetSimFlags(void);

#ifdef __cplusplus
}
#endif
