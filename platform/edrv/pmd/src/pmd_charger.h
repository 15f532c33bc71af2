// What the charger manager and the die's charger layer share.
#pragma once

#include "pmd_m.h"

struct PmdChargerRegs {
    UINT16 setting1 = 0;    // register 18
    UINT16 setting2 = 0;    // register 19
    UINT16 control = 0;     // register 21
};
extern PmdChargerRegs g_pmdChargerRegs;

UINT16 pmd_ChargerVfbCode();
QOZ_PMU_CHR_STATUS_T pmd_PmuInitCharger();
// FALSE while the charger's voltage is known to be out of range: charging is not enabled then.
bool pmd_ChargerVoltageUsable();
