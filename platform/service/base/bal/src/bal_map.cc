// The services' version record, for the host tools.
#include "bal.h"
#include "hal_map_engine.h"

namespace {
constexpr HAL_MAP_VERSION_T g_cswMapVersion{0xFFFFFFFFu, 0, 20181218, "SERVICE version string not defined Branch: none"};
}

extern "C" void csw_RegisterYourself(void)
{
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_CSW, &g_cswMapVersion, nullptr);
}
