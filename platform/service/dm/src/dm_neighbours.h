// Services of other components that the device manager calls and that are not built yet, or not
// linked into every build that carries it. Each is weak: a build without the charger driver
// takes the charger as unknown; the switch-off path skips (and traces) a step whose service is
// missing rather than pretend to have done it.
#pragma once

#include "bal.h"
#include "cos.h"
#include "cs_types.h"

extern "C" {
// The charger: PMD_CHARGER_UNKNOWN 0, UNPLUGGED 1, PLUGGED 2 ... VOLTAGE_ERROR 11.
UINT32 pmd_GetChargerStatus(void) __attribute__((weak));
// The power-management driver's rails (7: the memory card's).
void pmd_EnablePower(UINT32 id, BOOL on) __attribute__((weak));
// The network service: detach from the network before the module goes away.
UINT32 CFW_NwDeRegisterEX(void) __attribute__((weak));
}

constexpr UINT32 PMD_POWER_SDMMC = 7;

constexpr UINT32 PMD_CHARGER_UNKNOWN = 0;
constexpr UINT32 PMD_CHARGER_PLUGGED = 2;
constexpr UINT32 PMD_CHARGER_VOLTAGE_ERROR = 11;
