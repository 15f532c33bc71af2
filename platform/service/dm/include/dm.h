// The device manager's power-on check: why the module powered on, reported once to the main
// task as EV_DM_POWER_ON_IND.
#pragma once

#include "cs_types.h"

#define DM_POWRN_ON_CAUSE_KEY       1u
#define DM_POWRN_ON_CAUSE_CHARGE    2u
#define DM_POWRN_ON_CAUSE_ALARM     4u
#define DM_POWRN_ON_CAUSE_EXCEPTION 8u    // watchdog
#define DM_POWRN_ON_CAUSE_RESET     16u

#ifdef __cplusplus
extern "C" {
#endif

// The cause, from the reset cause read once, the power key and the charger. A normal power-up
// with neither key nor charger switches the system off at once.
UINT8 DM_CheckPowerOnCause(void);
// Determines the cause and sends EV_DM_POWER_ON_IND (nParam1 = cause) through
// DM_SendPowerOnMessage.
void DM_PowerOnCheck(void);

// The RTC alarm's interrupt (to "BAL_SysTask" as event 56) and the keypad, opened once.
BOOL DM_Init(void);
BOOL DM_KeyboardInit(void);
// Standard key of a board key code 35-94; 0 for others.
UINT8 DM_GetStdKey(UINT8 code);
// The board key code of the last key the keypad reported, pressed or released (0 before any):
// the key the key-repeat timer repeats.
UINT8 DM_GetLastKeyCode(void);

// Restarts at once: host event 0xAABB1212, the memory card's rail off, restart.
void DM_Reset(void) __attribute__((noreturn));
// Detaches from the network, stops the time service, powers the memory card off, keeps the
// soft-reset value for the next start (3 after a power-on by key, else 2), flushes the flash
// store's write cache, then restarts (bReset) or sends host event 0xDEADD0FF and powers down.
void DM_DeviceSwithOff(BOOL bReset) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif
