// Services of other components that the boot code calls, declared as those components define
// them. Drivers not yet part of the build are weak references, and their step is left out.
#pragma once

#include "cs_types.h"
#include "tgt_memd_cfg.h"

#define HX_NOT_YET_BUILT __attribute__((weak))

#ifdef __cplusplus
extern "C" {
#endif

void pmd_SetVcoreToDefaultVolt(void) HX_NOT_YET_BUILT;
void hal_DisableUsbDp(void) HX_NOT_YET_BUILT;
void memd_FlashOpen(const MEMD_FLASH_CONFIG_T* cfg) HX_NOT_YET_BUILT;

typedef enum { HAL_DBG_PAGE_READ_TRIGGER = 1, HAL_DBG_PAGE_WRITE_TRIGGER = 2, HAL_DBG_PAGE_READWRITE_TRIGGER = 3 } HAL_DBG_PAGE_SPY_MODE_T;
void hal_DbgPageProtectSetup(UINT32 page, HAL_DBG_PAGE_SPY_MODE_T mode, UINT32 startAddr, UINT32 endAddr) HX_NOT_YET_BUILT;
void hal_DbgPageProtectEnable(UINT32 page) HX_NOT_YET_BUILT;

#ifdef __cplusplus
}
#endif
