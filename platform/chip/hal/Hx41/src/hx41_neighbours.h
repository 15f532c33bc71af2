// Services of other components that the HAL's start, board set-up, clock tree and PSRAM set-up
// call: the built ones through their owners' headers, the others declared here as those
// components will define them. Drivers that are not part of the build yet are weak references:
// their step is left out (a null function), as a line without a driver is left without a
// handler. Each declaration goes when its component's own header can be included.
#pragma once

#include "boot_rom.h"
#include "cs_types.h"
#include "hal_dma.h"
#include "hal_i2c.h"
#include "hal_ispi.h"
#include "hal_sdmmc.h"
#include "hal_sim.h"
#include "hal_spi.h"
#include "hal_uart.h"
#include "pmd_m.h"
#include "tgt_pmd_cfg.h"
#include "hal_config.h"
#include "hal_host_trace.h"
#include "hal_ifc.h"
#include "hal_rfspi.h"
#include "hal_open.h"
#include "tgt_modules.h"

#define HX_NOT_YET_BUILT __attribute__((weak))

#ifdef __cplusplus
extern "C" {
#endif

struct clk;

// Divider updates of the drivers, called with the new SYST rate; each returns its own rate.
UINT32 hal_SdioUpdateDivider(UINT32 sysFreq) HX_NOT_YET_BUILT;
UINT32 hal_SdmmcUpdateDivider_2(UINT32 sysFreq) HX_NOT_YET_BUILT;
UINT32 hal_GoudaUpdateSerialTiming(UINT32 sysFreq) HX_NOT_YET_BUILT;
int cam_set_rate(struct clk* c, UINT32 rate) HX_NOT_YET_BUILT;

// The drivers' clock look-ups, in the order the clock tree's start calls them.
void clkInitAIF(void) HX_NOT_YET_BUILT;
void clkInitAUDIO(void) HX_NOT_YET_BUILT;
void clkInitCAM(void) HX_NOT_YET_BUILT;
void clkInitHOST_UART(void) HX_NOT_YET_BUILT;
void clkInitLCD(void) HX_NOT_YET_BUILT;
void clkInitSDIO(void) HX_NOT_YET_BUILT;
void clkInitSDMMC(void) HX_NOT_YET_BUILT;
void clkInitSDMMC2(void) HX_NOT_YET_BUILT;
void clkInitVOC(void) HX_NOT_YET_BUILT;

// Steps of the HAL's start.
typedef struct {
    BOOL rstActiveH;
    BOOL pdnActiveH;
    BOOL dropFrame;
    UINT8 camClkDiv;
    UINT8 camId;
} HAL_CAMERA_CFG_T;
void calib_DaemonInit(void) HX_NOT_YET_BUILT;
CALIB_CALIBRATION_T* calib_GetPointers(void) HX_NOT_YET_BUILT;
UINT32 rfd_XcvReadChipId(void) HX_NOT_YET_BUILT;
void hal_AbbOpen(void) HX_NOT_YET_BUILT;
void hal_VocInit(void) HX_NOT_YET_BUILT;
void hal_SpeechFifoReset(void) HX_NOT_YET_BUILT;
void pal_Open(void) HX_NOT_YET_BUILT;
void hal_CameraOpen(HAL_CAMERA_CFG_T* cfg) HX_NOT_YET_BUILT;
void hal_CameraClose(void) HX_NOT_YET_BUILT;

// Board set-up.
void hal_GoudaInitResetPin(HAL_APO_ID_T pin) HX_NOT_YET_BUILT;

// PSRAM clock changes: refused while these masters are active.
BOOL hal_VocStateActive(void) HX_NOT_YET_BUILT;
BOOL hal_GoudaIsActive(void) HX_NOT_YET_BUILT;


#ifdef __cplusplus
}
#endif
