/*
 * Logs each slot selection and supply request in g_pmdSim, then applies it to the SIM interface
 * model of the current chip.
 */
#include "pmd_sim_double.h"

#include "dualsimd.h"
#include "sim/chip.h"
#include "sim/models/sim_if_model.h"

namespace doubles {
PmdSim g_pmdSim;
}

extern "C" BOOL pmd_SelectSimCard(UINT8 sim)
{
    // Logged before the refusal check, so a refused switch still shows in selections while the
    // model keeps its slot.
    doubles::g_pmdSim.selections.push_back(sim);
    if (doubles::g_pmdSim.refuseSelect) { return FALSE; }
    // One bit per slot: sim 1 gives mask 2. A number above 3 deselects every slot, and the call
    // still returns TRUE.
    sim::Chip::Current().Model<sim::SimIfModel>().SelectSlots(sim < 4 ? 1u << sim : 0u);
    return TRUE;
}

extern "C" DUALSIM_ERR_T pmd_FourSimSetVoltageClass(DUALSIM_SIM_VOLTAGE_T c0, DUALSIM_SIM_VOLTAGE_T c1, DUALSIM_SIM_VOLTAGE_T c2,
                                                    DUALSIM_SIM_VOLTAGE_T c3)
{
    doubles::g_pmdSim.classes.push_back({c0, c1, c2, c3});
    const DUALSIM_SIM_VOLTAGE_T classes[4] = {c0, c1, c2, c3};
    for (unsigned slot = 0; slot < 4; ++slot) {
        const sim::SimSupply s = classes[slot] == DUALSIM_SIM_VOLTAGE_CLASS_C   ? sim::SimSupply::ClassC
                                 : classes[slot] == DUALSIM_SIM_VOLTAGE_NULL    ? sim::SimSupply::Off
                                                                                : sim::SimSupply::ClassB;   // A and B: 3.0 V
        sim::Chip::Current().Model<sim::SimIfModel>().SetSupply(slot, s);
    }
    return DUALSIM_ERR_NO;
}
