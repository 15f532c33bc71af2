// Services of other components that the device manager calls and that are not built yet. The
// charger driver's is weak: a build without it cannot read the charger, and takes it as unknown.
#pragma once

#include "bal.h"
#include "cos.h"
#include "cs_types.h"

extern "C" {
// The charger: PMD_CHARGER_UNKNOWN 0, UNPLUGGED 1, PLUGGED 2 ... VOLTAGE_ERROR 11.
UINT32 pmd_GetChargerStatus(void) __attribute__((weak));
}

constexpr UINT32 PMD_CHARGER_UNKNOWN = 0;
constexpr UINT32 PMD_CHARGER_PLUGGED = 2;
constexpr UINT32 PMD_CHARGER_VOLTAGE_ERROR = 11;
