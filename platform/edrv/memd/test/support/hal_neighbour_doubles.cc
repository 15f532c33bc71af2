// Doubles of what the HAL's timers, assertion and clock code call outside the HAL (the boot
// ROM's trigger, the chip's clock tree; the kernel's port is hal_os_port_double) and of the external bus set-up, whose
// boot code the storage tests do not run.
#include <cstdarg>
#include <cstdio>

#include "hal_cpu.h"
#include "hal_ebc.h"
#include "hx41_map.h"

extern "C" {

void boot_DbgExlTrigFunction0(void) {}
void hal_BoardConfigClk32k(BOOL) {}
struct clk;
struct clk* hal_ClkGet(UINT32) { return nullptr; }
UINT32 hal_ClkGetRate(struct clk*) { return 0; }

VOID* hal_EbcFlashOpen(HAL_SYS_FREQ_T, const HAL_EBC_CS_CFG_T*, HAL_EBC_BURSTCALLBACK_T*)
{
    return reinterpret_cast<VOID*>(static_cast<uintptr_t>(HX_Uncached(HX_FLASH_BASE)));
}

}  // extern "C"
