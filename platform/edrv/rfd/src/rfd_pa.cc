// The power amplifier: driven by the transceiver's ramp DAC, it adds 9 quarter bits of transmit
// set-up and 2 of hold to the windows and has no lines of its own.
#include "rfd_pa.h"
#include "rfd_pa_state.h"

namespace {
constexpr RFD_PA_PARAMS_T kPaParams {0, 0, {0, 0, 9, 2}};
}  // namespace

extern "C" {
CALIB_CALIBRATION_T* g_paCalibPtr = nullptr;
UINT8 g_padac_state = 0;
}

extern "C" void rfd_PaOpen(const PA_CONFIG_T*) { g_paCalibPtr = calib_GetPointers(); }
extern "C" const RFD_PA_PARAMS_T* rfd_PaGetParameters(void) { return &kPaParams; }
extern "C" void rfd_PaCalibUpdateValues(void) {}
extern "C" void rfd_PaCalibResetValues(void) { g_padac_state = 0; }
