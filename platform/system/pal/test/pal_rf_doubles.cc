// The neighbours the RF drivers and the physical layer call beyond the HAL, for the tests on
// the board's drivers: the kernel's heap and idle hooks, the job scheduler's reset; and the HAL
// doubles' clock and calibration getter. No calibration daemon's steps are registered.
#include <cstdlib>

#include "cs_types.h"
#include "neighbour_doubles.h"
#include "sxr_mem.h"

extern "C" {
void* _sxr_HMalloc(u32 size, u8) { return std::calloc(1, size); }
BOOL sxs_RegisterDebugIdleHookFunc(void (*)(void)) { return TRUE; }
CALIB_CALIBRATION_T* calib_GetPointers(void) { return doubles::g.calibration; }
void sxr_InitJobEventStatus(void) {}
UINT32 pmd_ConfigureRfLowPower(BOOL, BOOL) { return 0; }
}

// The transceiver's clock exists in the tree; the calibration getter hands the daemon's record.
void UseRfHalDoubles(void* calibration)
{
    doubles::g.systRate = 52000000;
    doubles::g.calibration = static_cast<CALIB_CALIBRATION_T*>(calibration);
}
