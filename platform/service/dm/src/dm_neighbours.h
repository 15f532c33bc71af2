// Services of other components that the device manager calls, declared as they define them. The
// charger driver's is weak: a build without it cannot read the charger, and takes it as unknown.
#pragma once

#include "cos.h"
#include "cs_types.h"

extern "C" {
// The charger: PMD_CHARGER_UNKNOWN 0, UNPLUGGED 1, PLUGGED 2 ... VOLTAGE_ERROR 11.
UINT32 pmd_GetChargerStatus(void) __attribute__((weak));
// Bring-up: the power-on event for its handler or the main task.
BOOL DM_SendPowerOnMessage(COS_EVENT* ev);
}

constexpr UINT32 PMD_CHARGER_UNKNOWN = 0;
constexpr UINT32 PMD_CHARGER_PLUGGED = 2;
constexpr UINT32 PMD_CHARGER_VOLTAGE_ERROR = 11;
