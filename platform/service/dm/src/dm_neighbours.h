// Services of other components that the device manager calls, declared as they define them. The
// charger driver's is weak: a build without it cannot read the charger, and takes it as unknown.
#pragma once

#include "cos.h"
#include "cs_types.h"

extern "C" {
// The charger: PMD_CHARGER_UNKNOWN 0, UNPLUGGED 1, PLUGGED 2 ... VOLTAGE_ERROR 11.
UINT32 pmd_GetChargerStatus(void) __attribute__((weak));
// Bring-up: the power-on and key events for their handlers or the main task, its tasks.
BOOL DM_SendPowerOnMessage(COS_EVENT* ev);
BOOL DM_SendKeyMessage(COS_EVENT* ev);
HANDLE bal_GetTaskHandle(UINT8 type);
}

constexpr UINT32 PMD_CHARGER_UNKNOWN = 0;
constexpr UINT32 PMD_CHARGER_PLUGGED = 2;
constexpr UINT32 PMD_CHARGER_VOLTAGE_ERROR = 11;
