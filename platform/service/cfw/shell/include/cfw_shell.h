// The framework's power switch, used by the application side: power on sends the framework its
// power-on message; power off asks the network service to deregister both SIMs.
#pragma once

#include "cfw_types.h"

#define CFW_CONTROL_CMD_POWER_ON   0u
#define CFW_CONTROL_CMD_POWER_OFF  1u
#define CFW_SHELL_CMD_NOT_SUPPORTED 23u   // commands 2 and 3
#define CFW_SHELL_CMD_UNKNOWN      4u
#define CFW_SHELL_UTI              0x100u
#define CFW_SHELL_DONE             9u    // the shell keeps the event's parameter block
#define CFW_SHELL_NO_STATUS        5u
#define CFW_SHELL_EMC_ATTEMPTS     3u
#define CFW_AUTO_CALL_VALID        0xADF1900Du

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

// The framework's default procedure: every event for UTI 0x100 reaches it. It conducts each
// SIM's start (toolkit, file stages, opening the SIM to the stack, IMSI, SMS parameters, the
// SIM's messages) and reports the milestones to the application as EV_CFW_INIT_IND. Answers
// CFW_SHELL_DONE, CFW_SHELL_DONE | error when the SIM cannot be opened to the stack, or
// CFW_SHELL_NO_STATUS when the registration cannot be read after a toolkit refresh.
UINT32 CFW_ShellProc(CFW_EV* pEvent);
// Forgets every SIM's start (the framework task's start after a chip reset).
void cfw_ShellForgetStart(void);
// Removes every SIM-service procedure of the SIM, active and waiting (the card is gone).
void CFW_SimUnRegisterAll(CFW_SIM_ID nSimID);

// Production test mode, armed by a host tool in the stack's auto-call record before a restart.
// The record is copied and cleared on the first call: TRUE and its flag word when it was valid.
BOOL CFW_GetAutoCallFlagFromRam(UINT32* flag_p);
// 255 no valid record, 1 automatic emergency call, 2 automatic answer, 0 another pattern.
UINT8 CFW_GetAutoCallCmd(CFW_SIM_ID nSimID);
// The band mask the record selects; FALSE when it selects none.
BOOL CFW_GetAutoCallFreqBand(UINT8* pBand);
void CFW_SetAutoCallResultSavingStatus(UINT32 status);
BOOL CFW_AutoCallResultAvail(void);
// The one-shot result timer (framework timer CFW_NW_TIMER_AUTO_CALL + SIM) and its expiry.
void _SetAutoCallTimer(UINT32 nElapse, CFW_SIM_ID nSimID);
void _AutoCallTimerProc(CFW_SIM_ID nSimID);
// The test mode's emergency call: at most CFW_SHELL_EMC_ATTEMPTS attempts in all.
void CFW_EMCDial(CFW_SIM_ID nSimID);

#ifdef __cplusplus
}
#endif
