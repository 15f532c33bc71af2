// The SPI flash interface configuration at 0xA1A25000: clocking of the serial flash interface,
// set once at boot before the flash driver opens the controller at 0xA7FFF000 (a separate block,
// which issues the commands and serves the memory-mapped reads).
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_SPI_FLASH_IF_T {
    Reg32 reserved00[5];  // 0x00
    Reg32 clkCfg;         // 0x14 interface clock configuration
};
static_assert(offsetof(HWP_SPI_FLASH_IF_T, clkCfg) == 0x14);

#define hwp_spiFlashIf HX_BLOCK(HWP_SPI_FLASH_IF_T, REG_SPI_FLASH_IF_BASE)

constexpr uint32_t SPI_FLASH_IF_CLK_CFG_BOOT = 528u;
