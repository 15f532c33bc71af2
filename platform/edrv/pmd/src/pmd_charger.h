// What the charger manager and the die's charger layer share.
#pragma once

#include "pmd_m.h"

struct PmdChargerRegs {
    UINT16 setting1 = 0;    // register 18
    UINT16 setting2 = 0;    // register 19
    UINT16 control = 0;     // register 21
    UINT16 calibration1 = 0;   // register 22
    UINT8 bgLpUsers = 0;    // users that let the band-gap run in low-power mode, one bit each
};
extern PmdChargerRegs g_pmdChargerRegs;

UINT16 pmd_ChargerVfbCode();
QOZ_PMU_CHR_STATUS_T pmd_PmuInitCharger();
// The die's fused pages: the charger's trim, and the converter's readings of 3.4 V and 4.2 V.
enum PMD_EFUSE_PAGE_T : UINT16 { PMD_EFUSE_PAGE_CHARGER = 0, PMD_EFUSE_PAGE_VBAT_3P4 = 1, PMD_EFUSE_PAGE_VBAT_4P2 = 2 };
UINT16 pmd_GetEfuseValue(PMD_EFUSE_PAGE_T page);
// A charger plugged in keeps the 4 MHz clock in low power and the band-gap out of its low-power
// mode; plugged out, both are given back.
void pmd_PmuChargerPlugin();
void pmd_PmuChargerPlugout();
// The charger's settings for a module switched off (from the driver's close).
void pmd_RestoreChargerAtPowerOff();
