// Services of other components that the boot code calls: the built ones through their owners'
// headers, the others declared here as those components will define them. Drivers not part of
// a program are weak references, and their step is left out.
#pragma once

#include "cs_types.h"
#include "hal_debug.h"
#include "memd_m.h"
#include "pmd_m.h"
#include "tgt_memd_cfg.h"

// Built, but not in every program that runs the boot code.
#pragma weak hal_DbgPageProtectSetup
#pragma weak hal_DbgPageProtectEnable
#pragma weak memd_FlashOpen

#define HX_NOT_YET_BUILT __attribute__((weak))

#ifdef __cplusplus
extern "C" {
#endif

void hal_DisableUsbDp(void) HX_NOT_YET_BUILT;


#ifdef __cplusplus
}
#endif
