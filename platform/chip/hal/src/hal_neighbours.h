// Services of other components that the HAL calls, declared as those components define them.
// Each declaration goes when its component's own header can be included instead.
#pragma once

#include "boot_rom.h"
#include "boot_sector_drv.h"
#include "boot_sys.h"
#include "cs_types.h"
#include "hal_board.h"
#include "hal_clk.h"
#include "hal_error.h"

#ifdef __cplusplus
extern "C" {
#endif

// Kernel.
void sxr_EnterScSchedule(void);
void sxr_ExitScSchedule(void);
void sxr_Tampax(u32 Period, u32 I2d);
void sxr_Sleep(u32 Period);
void sxs_Raise(u32 Id, const ascii* Fmt, ...);
void sxs_BackTrace(u32 Ra, u32* Sp);
void sxs_SaveRmtBuffer(void);
void sxs_SetTraceEnabled(BOOL enabled);
// The kernel's boot record, kept across a reset.
typedef struct {
    u32 Pattern;
    u8 ExceptionCount;
    u8 DwlReq;
    u8 WDog;
    u8 ExceptionExpected;
    u32 ExceptionCountChk;
    u32 RmtBufferSaved;
    u32 DbgBuffer;
    u32 Lr;
    u32 Sp;
    u32 Spsr;
} sxs_Boot_t;
extern sxs_Boot_t* sxs_Boot;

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
void hal_SpiFlashClose(void* cfg);

// Host trace link and USB host monitor.
BOOL hal_TraceDualSetDdrEnabled(BOOL enabled);
void hal_HstRamClientIdle(void);
BOOL hal_HostUsbRecv(void);
BOOL hal_HostUsbSend(void);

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
