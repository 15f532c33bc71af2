// What the real HAL drivers under the I/O families reach outside the HAL library when the HAL's
// start is not run: the board configuration and calibration (none given), the clock tree's
// rate setting (its switches come with the kernel's HAL doubles), the boot ROM's internal-SPI
// set-up.
#include "cs_types.h"
#include "hal_board.h"
#include "hal_open.h"

extern "C" {
const HAL_CFG_CONFIG_T* g_halCfg = nullptr;
CALIB_CALIBRATION_T* g_halCalibration = nullptr;
struct clk;
BOOL hal_ClkSetRate(struct clk*, UINT32) { return TRUE; }
void boot_IspiOpen(void) {}
}
