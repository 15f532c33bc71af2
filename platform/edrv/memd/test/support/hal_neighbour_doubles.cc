// Doubles of what the HAL's timer, assertion and debug code call in components not built yet,
// and of the HAL services not built yet that the flash driver calls.
#include <cstdarg>
#include <cstdio>

#include "hal_cpu.h"
#include "hal_ebc.h"
#include "hal_map_engine.h"
#include "hx41_map.h"

namespace storage_doubles {
HAL_MAP_ID_T registeredId = HAL_MAP_ID_COUNT;
const HAL_MAP_VERSION_T* registeredVersion = nullptr;
}

extern "C" {

// A fatal raise stops the run with its text, as the kernel's breakpoint loop would.
void sxs_Raise(u32 id, const ascii* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (id & (1u << 10)) { hal_CpuBreakpoint(text); }
}
void sxr_Tampax(u32, u32) {}
void boot_DbgExlTrigFunction0(void) {}
void hal_BoardConfigClk32k(BOOL) {}
struct clk;
struct clk* hal_ClkGet(UINT32) { return nullptr; }
UINT32 hal_ClkGetRate(struct clk*) { return 0; }

VOID* hal_EbcFlashOpen(HAL_SYS_FREQ_T, const HAL_EBC_CS_CFG_T*, HAL_EBC_BURSTCALLBACK_T*)
{
    return reinterpret_cast<VOID*>(static_cast<uintptr_t>(HX_Uncached(HX_FLASH_BASE)));
}

HAL_ERR_T hal_MapEngineRegisterModule(HAL_MAP_ID_T id, const HAL_MAP_VERSION_T* version, VOID*)
{
    storage_doubles::registeredId = id;
    storage_doubles::registeredVersion = version;
    return HAL_ERR_NO;
}

}  // extern "C"
