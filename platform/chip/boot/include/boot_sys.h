// Clocks, waits, identity and the internal SPI as the boot code uses them, before the HAL runs.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

UINT32 boot_SysGetFreq(void);                 // system clock in Hz; an unknown divider index traps
void boot_SysWaitMicrosecond(UINT32 us);
void boot_UpdateIspiDivider(void);
void boot_SysSetupPLL(void);
void boot_SysShutdownPLL(void);
UINT32 boot_SysGetMetalId(void);              // 2 on a revised part, 1 on the first
UINT32 boot_SysGetChipId(UINT32 part);        // HAL_SYS_CHIP_ID_T part of the chip-id register
UINT16 boot_IspiRead(UINT32 cs, UINT32 reg);

#ifdef __cplusplus
}
#endif
