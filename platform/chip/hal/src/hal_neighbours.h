// Services of other components that the HAL calls, declared as those components define them.
// Each declaration goes when its component's own header can be included instead.
#pragma once

#include "boot_rom.h"
#include "boot_sector_drv.h"
#include "boot_sys.h"
#include "calib_m.h"
#include "cs_types.h"
#include "hal_board.h"
#include "hal_clk.h"
#include "hal_debug_host.h"
#include "hal_error.h"
#include "hal_host_trace.h"
#include "hal_host_usb.h"
#include "hal_spi_flash.h"
#include "memd_ram.h"

#ifdef __cplusplus
extern "C" {
#endif

// Drivers that join the build with their own blocks later: the references are weak, so a build
// without the power-management unit or the USB controller skips their steps (there is nothing
// to switch off or disconnect), and reports the power unit as not open.
BOOL pmd_IsOpen(void) __attribute__((weak));
void pmd_Close(void) __attribute__((weak));
void pmd_Deactive(void) __attribute__((weak));
void hal_UsbReset(BOOL reset) __attribute__((weak));

// The low-power synchroniser: TRUE while frames are being skipped. A build without it never
// skips frames.
BOOL hal_LpsFrameSkipping(void) __attribute__((weak));

// The power-management driver's GPADC and touch-screen controls: a build without it cannot
// select a GPADC channel, so every measurement reports no valid value.
BOOL pmd_GpadcChannelEnabled(UINT32 channel) __attribute__((weak));
void pmd_GpadcEnableChannel(UINT32 channel) __attribute__((weak));
void pmd_GpadcSetInterval(UINT32 interval) __attribute__((weak));
void pmd_GpadcDisable(void) __attribute__((weak));
UINT32 pmd_GetBatteryGpadcChannel(void) __attribute__((weak));
BOOL pmd_TsdTscEnabled(void) __attribute__((weak));
void pmd_TsdEnableTsc(BOOL enable) __attribute__((weak));

// The calibration daemon's shared record (`calib_m.h`); the HAL reaches its getter weakly, since
// programs built without the daemon run on the converter's defaults.
CALIB_CALIBRATION_T* calib_GetPointers(void) __attribute__((weak));

// The board's key map: the key code at a keypad index (255 the on/off key).
UINT8 tgt_GetKeyCode(UINT8 key);

// Memory and flash drivers.
void memd_FlashRst(void);


#ifdef __cplusplus
}
#endif
