// The calibration daemon's hooks for the drivers below it, which do not name the daemon: the chip
// support's, the physical layer's steps and the RF driver's version check.
#include "calib_m.h"
#include "hal_drivers.h"
#include "pal_drivers.h"
#include "rfd_xcv.h"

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

constexpr PAL_CALIB_T kPalSteps = {
    .daemonProcess = calib_DaemonProcess,
    .tracePrint = calib_DaemonTracePrint,
};
}  // namespace

extern "C" void calib_Register(void)
{
    hal_RegisterCalibHooks(&kHooks);
    pal_RegisterCalib(&kPalSteps);
    rfd_RegisterCalibVersionCheck(calib_CheckCalibVersion);
}
