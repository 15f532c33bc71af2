// The daemon's version record for the host tools, whose access pointer leads them to the shared
// record.
#include "calib_m.h"

extern "C" {
const HAL_MAP_VERSION_T g_calibMapVersion = {
    0xFFFFFFFFu, CALIB_VERSION_NUMBER, 20181218u, "Calibration Daemon v(2).(8) Branch: none",
};

void calib_RegisterYourself(void)
{
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_CALIB, &g_calibMapVersion, &g_calibCalibration);
}
}
