/*
 * Passes card selection and the four slots' supply classes on to the power-management driver,
 * keeping no state of its own and turning a refused selection into a busy error.
 */
#include "dualsimd.h"

#include "hal_os_port.h"
#include "pmd_m.h"

extern "C" DUALSIM_ERR_T drv_SetSimEnable(DUALSIM_SIM_CARD_T number, UINT8 SwitchNum)
{
    hal_OsSleep(0);
    if (!pmd_SelectSimCard(static_cast<UINT8>(number))) { return DUALSIM_ERR_RESOURCE_BUSY; }
    hal_OsSleep(0);
    return DUALSIM_ERR_NO;
}

extern "C" DUALSIM_ERR_T foursim_SetSimVoltage(DUALSIM_SIM_VOLTAGE_T sim0, DUALSIM_SIM_VOLTAGE_T sim1, DUALSIM_SIM_VOLTAGE_T sim2,
                                               DUALSIM_SIM_VOLTAGE_T sim3, UINT8 SimID)
{
    const DUALSIM_ERR_T err = pmd_FourSimSetVoltageClass(sim0, sim1, sim2, sim3);
    if (err == DUALSIM_ERR_NO) { hal_OsSleep(0); }
    return err;
}

extern "C" DUALSIM_ERR_T drv_simInitVolt(UINT8 SimID, UINT8 SwitchNum)
{
    // All four slots are switched off in one call, and an error from the power-management driver
    // comes back unchanged.
    return foursim_SetSimVoltage(DUALSIM_SIM_VOLTAGE_NULL, DUALSIM_SIM_VOLTAGE_NULL, DUALSIM_SIM_VOLTAGE_NULL,
                                 DUALSIM_SIM_VOLTAGE_NULL, SimID);
}
