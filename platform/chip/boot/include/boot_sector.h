// The firmware's boot: the boot sector at the flash entry and the boot loader that ends in main.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Boot parameters, handed from the boot area through the boot sector to the loader.
#define BOOT_PARAM_BREAK_BEFORE_MAIN 0xB4EAB007u
#define BOOT_PARAM_CALIB             0xCA1BCA1Bu

#define BOOT_FLASH_TAG               0xD9EF0045u
#define BOOT_ROM_VERSION_HX41        0x51612152u

void boot_Sector(UINT32 param) __attribute__((noreturn));
void boot_LoaderEnter(UINT32 param) __attribute__((noreturn));
void boot_Loader(UINT32 param) __attribute__((noreturn));
BOOL boot_FlashProgrammed(void);
void boot_BreakBootMain(void) __attribute__((noreturn));
void boot_MemInit(void);
void boot_SectorEnterBootMonitor(void);
void boot_SectorFixRom(void);

// Download keys.
BOOL boot_MonitorKeyPressed(const UINT8* keys, UINT32 count);
void boot_ForceMonitorKeyCheck(void);
void boot_ForceUsbMonitorKeyCheck(void);

#ifdef __cplusplus
}
#endif
