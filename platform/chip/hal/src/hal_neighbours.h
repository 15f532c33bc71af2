// Services of other components that the HAL calls, declared as those components define them.
// Each declaration goes when its component's own header can be included instead.
#pragma once

#include "boot_rom.h"
#include "boot_sector_drv.h"
#include "boot_sys.h"
#include "cs_types.h"
#include "hal_board.h"
#include "hal_clk.h"
#include "hal_debug_host.h"
#include "hal_error.h"
#include "hal_host_trace.h"
#include "hal_host_usb.h"
#include "hal_spi_flash.h"
#include "sxs_boot.h"
#include "sxs_io.h"

#ifdef __cplusplus
extern "C" {
#endif

// Kernel.
void sxr_EnterScSchedule(void);
void sxr_ExitScSchedule(void);
void sxr_Tampax(u32 Period, u32 I2d);
void sxr_Sleep(u32 Period);

// Drivers that join the build with their own blocks later: the references are weak, so a build
// without the power-management unit or the USB controller skips their steps (there is nothing
// to switch off or disconnect), and reports the power unit as not open.
BOOL pmd_IsOpen(void) __attribute__((weak));
void pmd_Close(void) __attribute__((weak));
void pmd_Deactive(void) __attribute__((weak));
void hal_UsbReset(BOOL reset) __attribute__((weak));

// Memory and flash drivers.
void memd_FlashRst(void);
BOOL memd_AdjustRamClk(UINT32 freq, BOOL high);

// DMA engine.
typedef enum {
    HAL_DMA_MODE_NORMAL = 0,
    HAL_DMA_MODE_CONST_ADDR = 1,
    HAL_DMA_MODE_ALTERN_ADDR = 2,
    HAL_DMA_MODE_PATTERN = 3,
    HAL_DMA_MODE_PATTERN_CONST_ADDR = 4,
} HAL_DMA_MODE_T;
typedef struct {
    UINT8* srcAddr;
    UINT8* dstAddr;
    UINT8* alterDstAddr;
    UINT32 pattern;
    UINT32 transferSize;
    HAL_DMA_MODE_T mode;
    void (*userHandler)(void);
} HAL_DMA_CFG_T;
HAL_ERR_T hal_DmaStart(const HAL_DMA_CFG_T* cfg);
BOOL hal_DmaDone(void);

#ifdef __cplusplus
}
#endif
