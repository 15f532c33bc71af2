// Doubles of what layer 1 and the physical layer reach in components not built or not wanted in
// these tests: the power driver's RF low-power settings and auxiliary clock hook, the
// calibration daemon (off: the records are the defaults the bench installs), the boot ROM's chip identity, internal SPI and trigger, and the
// board's 32 kHz clock and the clock tree and its votes, which the HAL's start builds: every
// clock exists and every vote is granted.
#include "calib_m.h"
#include <cstdint>

#include "cs_types.h"
#include "l1_jobs.h"
#include "sxr_jbsd.h"

extern "C" {

UINT32 pmd_ConfigureRfLowPower(BOOL, BOOL) { return 0; }
void pmd_SetAuxClockStatusHandler(void (*)(BOOL)) {}

CALIB_CALIBRATION_T* calib_GetPointers(void) { return &g_calibCalibration; }

UINT32 boot_SysGetChipId(UINT32) { return 0x841; }
UINT32 boot_SysGetMetalId(void) { return 0; }
void boot_IspiOpen(void) {}
void boot_DbgExlTrigFunction0(void) {}
void hal_BoardConfigClk32k(BOOL) {}

struct clk { int unused; };
struct clk* hal_ClkGet(UINT32)
{
    static clk any;
    return &any;
}
UINT32 hal_ClkGetRate(struct clk*) { return 0; }
BOOL hal_ClkEnable(struct clk*) { return TRUE; }
void hal_ClkDisable(struct clk*) {}
bool hal_SwRequestClk(uint32_t, uint32_t) { return true; }
BOOL hal_SwReleaseClk(uint32_t) { return TRUE; }
BOOL hal_SwUserIsActive(uint32_t) { return FALSE; }

}
