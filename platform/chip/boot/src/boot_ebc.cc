// The external bus controller's chip selects at boot: the memory clock and the PSRAM's opening.
// The host build has no bus-controller block: the chip-select timing and mode words have
// nothing to program, and the opening keeps its order (page spy off, burst set-up, dummy reads).
#include <algorithm>
#include <iterator>

#include "boot_ebc.h"
#include "boot_sector_drv.h"
#include "hal_cpu.h"
#include "hal_critical_section.h"
#include "mem_ctrl.h"
#include "page_spy.h"
#include "sys_ctrl.h"

namespace {
UINT32 CsBase(HAL_EBC_CS_T cs) { return HX_Uncached(cs == HAL_EBC_FLASH ? HX_FLASH_BASE : HX_PSRAM_BASE); }
}

extern "C" void boot_EbcCsSetup(UINT32 freq)
{
    const UINT32* at = std::find(std::begin(SYS_CTRL_CLK_RATES), std::end(SYS_CTRL_CLK_RATES), freq);
    if (at == std::end(SYS_CTRL_CLK_RATES)) { hal_CpuBreakpoint("boot: memory clock is not a divider rate"); }
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->cfgClkMem = static_cast<UINT32>(at - std::begin(SYS_CTRL_CLK_RATES));
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
    boot_BootSectorSetEbcFreq(freq);
}

extern "C" void boot_EbcCsSetupWithCallback(HAL_EBC_CS_T cs, const HAL_EBC_CS_CFG_T*, HAL_EBC_BURSTCALLBACK_T* cbFunc)
{
    // The page spy would trap the burst set-up's accesses: its pages are off meanwhile.
    const UINT32 pages = hwp_pageSpy->enable;
    hwp_pageSpy->disable = pages;
    auto* base = reinterpret_cast<volatile UINT16*>(static_cast<uintptr_t>(CsBase(cs)));
    if (cbFunc != nullptr) { cbFunc(base, &hwp_memCtrl->cre); }
    (void)base[0];
    (void)base[0];
    hwp_pageSpy->enable = pages;
}

extern "C" VOID* boot_EbcSramOpen(const HAL_EBC_CS_CFG_T* csConfig, HAL_EBC_BURSTCALLBACK_T* burstCallback)
{
    CriticalSection cs;
    boot_EbcCsSetupWithCallback(HAL_EBC_SRAM, csConfig, burstCallback);
    return reinterpret_cast<VOID*>(static_cast<uintptr_t>(CsBase(HAL_EBC_SRAM)));
}

extern "C" VOID* boot_EbcCsOpen(HAL_EBC_CS_T cs, const HAL_EBC_CS_CFG_T*)
{
    CriticalSection section;
    if (cs == HAL_EBC_FLASH) { hal_CpuBreakpoint("boot: the flash chip select is not opened this way"); }
    return nullptr;
}
