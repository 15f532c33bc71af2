// The calibration daemon's hooks for the chip support, which does not name the daemon.
#include "calib_m.h"
#include "hal_drivers.h"

namespace {
BOOL GpadcReferences(UINT16* low, UINT16* high)
{
    const CALIB_CALIBRATION_T* calib = calib_GetPointers();
    if (calib == nullptr || calib->bb == nullptr) { return FALSE; }
    *low = calib->bb->gpadc.sensorGainA;
    *high = calib->bb->gpadc.sensorGainB;
    return TRUE;
}

constexpr HAL_CALIB_HOOKS_T kHooks = {
    .daemonInit = calib_DaemonInit,
    .getPointers = calib_GetPointers,
    .gpadcReferences = GpadcReferences,
};
}  // namespace

extern "C" void calib_Register(void) { hal_RegisterCalibHooks(&kHooks); }
