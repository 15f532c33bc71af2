// The power-management driver's battery and charger interface, and the other services the
// battery monitor calls, declared as their components define them.
#pragma once

#include "cos.h"
#include "cs_types.h"

extern "C" {
typedef void (*PMD_CHARGER_HANDLER_T)(UINT32 status);
UINT16 pmd_GetBatteryLevel(UINT8* pPercent);            // mV
UINT16 pmd_GetRealTimeBatteryLevel(UINT8* pPercent);    // mV, 0xFFFF while none can be had
UINT8 pmd_BatteryLevelToPercent(UINT16 mV);
UINT8 pmd_GetPowerOnVoltPercent(void);
UINT8 pmd_GetPowerDownVoltPercent(void);
UINT32 pmd_GetChargerStatus(void);
void pmd_SetChargerStatusHandler(PMD_CHARGER_HANDLER_T handler);

HANDLE bal_GetTaskHandle(UINT8 type);
BOOL DM_SendPMMessage(COS_EVENT* ev);
BOOL hal_HstSendEvent(UINT32 ch);
void hal_SysShutdown(void) __attribute__((noreturn));
}

namespace pm {
constexpr UINT8 kDevMonitorTask = 2;
enum : UINT32 {
    kChargerUnknown = 0, kChargerUnplugged = 1, kChargerPlugged = 2, kChargerPrecharge = 3,
    kChargerPulsedChargeWait = 6, kChargerFull = 7, kChargerError = 8, kChargerTimedOut = 9,
    kChargerTemperatureError = 10, kChargerVoltageError = 11,
};
}  // namespace pm
