// The core-voltage state the boot sets up and the memory-clock changes move.
#pragma once

#include "pmd_m.h"

struct PmdVcore {
    PMD_CORE_VOLTAGE_T requests[PMD_CORE_VOLTAGE_USER_QTY] = {
        PMD_CORE_VOLTAGE_LOW, PMD_CORE_VOLTAGE_LOW, PMD_CORE_VOLTAGE_LOW,
        PMD_CORE_VOLTAGE_MEDIUM, PMD_CORE_VOLTAGE_LOW, PMD_CORE_VOLTAGE_LOW,
    };
    bool ldoMode = false;                         // FALSE: the core runs from the DC-DC buck
    PMD_CORE_VOLTAGE_T level = PMD_CORE_VOLTAGE_MEDIUM;   // the level in force
    UINT8 code = 12;                              // the regulator code in force
    UINT16 dcdcShadow = 0;                        // register 47
    UINT16 ldoShadow = 0;                         // register 75
};

extern PmdVcore g_pmdVcore;

// Back to the boot's requests and level (the shadows stay).
void pmd_VcoreReset();
