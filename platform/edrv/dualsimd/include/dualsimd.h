// The dual-SIM switch: which card slot the single SIM interface reaches, and the supply class
// of each of the four slots, through the power-management unit.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    DUALSIM_ERR_NO = 0,
    DUALSIM_ERR_RESOURCE_BUSY = 1,
    DUALSIM_ERR_ALREADY_OPENED = 2,
    DUALSIM_ERR_NOT_INIT = 3,
    DUALSIM_ERR_BAD_PARAMETER = 4,
    DUALSIM_ERR_NO_ITF = 5,          // no power-management unit to switch with
    DUALSIM_ERR_NO_CARD = 6,
} DUALSIM_ERR_T;

typedef enum {
    DUALSIM_SIM_CARD_0 = 0,
    DUALSIM_SIM_CARD_1 = 1,
    DUALSIM_SIM_CARD_2 = 2,
    DUALSIM_SIM_CARD_3 = 3,
} DUALSIM_SIM_CARD_T;

// The supply classes, in the SIM protocol's numbering: A 5 V, B 3 V, C 1.8 V, then off.
typedef enum {
    DUALSIM_SIM_VOLTAGE_CLASS_A = 0,
    DUALSIM_SIM_VOLTAGE_CLASS_B = 1,
    DUALSIM_SIM_VOLTAGE_CLASS_C = 2,
    DUALSIM_SIM_VOLTAGE_NULL = 3,
} DUALSIM_SIM_VOLTAGE_T;

DUALSIM_ERR_T drv_SetSimEnable(DUALSIM_SIM_CARD_T number, UINT8 SwitchNum);
DUALSIM_ERR_T foursim_SetSimVoltage(DUALSIM_SIM_VOLTAGE_T sim0, DUALSIM_SIM_VOLTAGE_T sim1, DUALSIM_SIM_VOLTAGE_T sim2,
                                    DUALSIM_SIM_VOLTAGE_T sim3, UINT8 SimID);
DUALSIM_ERR_T drv_simInitVolt(UINT8 SimID, UINT8 SwitchNum);

#ifdef __cplusplus
}
#endif
