// The memories before anything runs from them: the early helpers' SRAM image, the PLL and the
// memory clock, the PSRAM, the flash primitives' PSRAM image and the flash.
#include "boot_ebc.h"
#include "boot_images.h"
#include "boot_neighbours.h"
#include "boot_rom.h"
#include "boot_sector.h"
#include "boot_sys.h"
#include "memd_ram.h"
#include "spi_flash_if.h"
#include "sys_ctrl.h"
#include "tgt_memd_cfg.h"

namespace {
constexpr UINT32 kPllCfgBoot = 33;
constexpr UINT32 kSysClockIndexBoot = 2;         // 52 MHz
constexpr UINT32 kMemClockBoot = 156000000;

void FlushAndInvalidate()
{
    boot_FlushDCache(TRUE);
    boot_InvalidDCache();
}
}  // namespace

extern "C" void boot_MemInit(void)
{
    const BOOT_IMAGE_MAP_T& map = boot_ImageMap();
    boot_LoadImage(map.bootSramCode);
    boot_LoadImage(map.bootSramZero);
    FlushAndInvalidate();

    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->pllCfg = kPllCfgBoot;
    hwp_sysCtrl->cfgClkSys = kSysClockIndexBoot;
    boot_SysSetupPLL();     // locks system control again

    boot_UpdateIspiDivider();
    boot_EbcCsSetup(kMemClockBoot);
    // A PC on the USB port sees the module gone from here until its USB driver opens.
    hal_DisableUsbDp();
    if (const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("boot core voltage"); pmd != nullptr) { pmd->setVcoreToDefaultVolt(); }

    memd_RamOpen(tgt_GetMemdRamConfig());

    boot_LoadImage(map.bootPsramCode);
    boot_LoadImage(map.bootPsramZero);
    FlushAndInvalidate();

    hwp_spiFlashIf->clkCfg = SPI_FLASH_IF_CLK_CFG_BOOT;
    if (HAL_FLASH_OPEN_T open = hal_FlashOpenHook("opening at boot"); open != nullptr) { open(); }
}
