// The antenna switch: on this board it has no lines of its own and adds no timing.
#include "rfd_pa.h"

namespace {
constexpr RFD_SW_PARAMS_T kSwParams {0, 0, {0, 0, 0, 0}};
}  // namespace

extern "C" void rfd_SwOpen(const SW_CONFIG_T*) {}
extern "C" const RFD_SW_PARAMS_T* rfd_SwGetParameters(void) { return &kSwParams; }
extern "C" void rfd_SwCalibUpdateValues(void) {}
extern "C" void rfd_SwCalibResetValues(void) {}
