// The power-management driver's SIM functions, as that driver defines them. It joins the
// firmware image later: the references are weak, so the image links without it, and the switch
// then reports that it has no interface to switch with.
#pragma once

#include "cs_types.h"
#include "dualsimd.h"

#ifdef __cplusplus
extern "C" {
#endif

BOOL pmd_SelectSimCard(UINT8 sim) __attribute__((weak));
DUALSIM_ERR_T pmd_FourSimSetVoltageClass(DUALSIM_SIM_VOLTAGE_T voltClass0, DUALSIM_SIM_VOLTAGE_T voltClass1,
                                         DUALSIM_SIM_VOLTAGE_T voltClass2, DUALSIM_SIM_VOLTAGE_T voltClass3)
    __attribute__((weak));

#ifdef __cplusplus
}
#endif
