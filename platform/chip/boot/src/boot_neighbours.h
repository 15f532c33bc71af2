// Services of other components that the boot code calls: the built ones through their owners'
// headers, the others declared here as those components will define them. Drivers not part of
// a program are weak references, and their step is left out.
#pragma once

#include "cs_types.h"
#include "hal_debug.h"
#include "tgt_memd_cfg.h"

// Built, but not in every program that runs the boot code.
#pragma weak hal_DbgPageProtectSetup
#pragma weak hal_DbgPageProtectEnable

#define HX_NOT_YET_BUILT __attribute__((weak))

#ifdef __cplusplus
extern "C" {
#endif

// The flash driver's open. Its header cannot be included yet: it defines MEMD_FLASH_CONFIG_T
// again, beside the target's (tgt_memd_cfg.h).
void memd_FlashOpen(const MEMD_FLASH_CONFIG_T* cfg) HX_NOT_YET_BUILT;

void pmd_SetVcoreToDefaultVolt(void) HX_NOT_YET_BUILT;
void hal_DisableUsbDp(void) HX_NOT_YET_BUILT;


#ifdef __cplusplus
}
#endif
