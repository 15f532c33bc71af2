// The driver's record for the PC tools: what was last requested of each consumer and level, and
// the charger manager's state, registered with the map engine.
#include "hal_map_engine.h"
#include "pmd_m.h"

PMD_MAP_CHARGER_STATE_T g_pmdChargerState {};
PMD_MAP_ACCESS_T g_pmdMapAccess {{}, {}, &g_pmdChargerState};

extern "C" void pmd_RegisterYourself(void)
{
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_PMD, nullptr, &g_pmdMapAccess);
}
