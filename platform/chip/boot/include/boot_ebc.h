// The external bus controller's chip selects as the boot code sets them up.
#pragma once

#include "cs_types.h"
#include "hal_ebc.h"

#ifdef __cplusplus
extern "C" {
#endif

// Selects the memory clock (one of the 14 divider rates; another traps) and records it in the
// boot-sector structure.
void boot_EbcCsSetup(UINT32 freq);
VOID* boot_EbcSramOpen(const HAL_EBC_CS_CFG_T* csConfig, HAL_EBC_BURSTCALLBACK_T* burstCallback);
void boot_EbcCsSetupWithCallback(HAL_EBC_CS_T cs, const HAL_EBC_CS_CFG_T* csConfig, HAL_EBC_BURSTCALLBACK_T* cbFunc);
VOID* boot_EbcCsOpen(HAL_EBC_CS_T cs, const HAL_EBC_CS_CFG_T* csConfig);

#ifdef __cplusplus
}
#endif
