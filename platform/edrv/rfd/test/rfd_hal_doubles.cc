// The HAL's own doubles, reached from a file of their own: their header describes the
// calibration record only as far as the HAL reads it.
#include "neighbour_doubles.h"
#include "rfd_fixture_hal.h"

namespace rfd_test {
void SetHalDoubles(std::uint32_t systRate, void* calibration)
{
    doubles::Reset();
    doubles::g.systRate = systRate;
    doubles::g.calibration = static_cast<CALIB_CALIBRATION_T*>(calibration);
}
}  // namespace rfd_test

// The calibration daemon's getter, which the drivers call: the record the fixture gave.
extern "C" CALIB_CALIBRATION_T* calib_GetPointers(void) { return doubles::g.calibration; }
