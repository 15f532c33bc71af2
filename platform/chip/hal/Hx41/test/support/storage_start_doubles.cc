// For the tests of the storage components, which run the HAL without its start: a double of the
// external bus set-up, whose boot code those tests do not run. The flash is found where the boot
// leaves it, uncached.
#include "hal_cpu.h"
#include "hal_ebc.h"
#include "hx41_map.h"

extern "C" {

VOID* hal_EbcFlashOpen(HAL_SYS_FREQ_T, const HAL_EBC_CS_CFG_T*, HAL_EBC_BURSTCALLBACK_T*)
{
    return reinterpret_cast<VOID*>(static_cast<uintptr_t>(HX_Uncached(HX_FLASH_BASE)));
}

}  // extern "C"
