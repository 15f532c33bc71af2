// The external bus controller's chip selects: thin wrappers of the boot code's set-up, which
// already runs before the HAL exists.
#include "boot_ebc.h"
#include "hal_critical_section.h"
#include "hal_ebc.h"

extern "C" VOID* hal_EbcCsOpen(HAL_EBC_CS_T cs, const HAL_EBC_CS_CFG_T* csConfig) { return boot_EbcCsOpen(cs, csConfig); }

extern "C" VOID* hal_EbcSramOpen(const HAL_EBC_CS_CFG_T* csConfig, HAL_EBC_BURSTCALLBACK_T* burstCallback)
{
    return boot_EbcSramOpen(csConfig, burstCallback);
}

extern "C" VOID* hal_EbcFlashOpen(HAL_SYS_FREQ_T, const HAL_EBC_CS_CFG_T* csConfig, HAL_EBC_BURSTCALLBACK_T* burstCallback)
{
    CriticalSection cs;
    boot_EbcCsSetupWithCallback(HAL_EBC_FLASH, csConfig, burstCallback);
    return reinterpret_cast<VOID*>(static_cast<uintptr_t>(HX_Uncached(HX_FLASH_BASE)));
}
