// Doubles of what the idle task's HAL calls (idle work, watchdog, memory clock, debug-host
// commands) reach in components not built yet: the power and memory drivers agree to every
// request and the boot ROM's services do nothing.
#include "cs_types.h"

extern "C" {
void boot_BootSectorSetCommand(UINT32) {}
void boot_FlushDCache(BOOL) {}
void boot_InvalidDCache(void) {}
UINT32 boot_HstCmdBasicHandler(void) { return 0; }
void boot_HstMonitorX(void) {}

BOOL pmd_IsOpen(void) { return TRUE; }
void pmd_Close(void) {}
void pmd_Deactive(void) {}
void memd_FlashRst(void) {}
BOOL memd_AdjustRamClk(UINT32, BOOL) { return TRUE; }
void hal_UsbReset(BOOL) {}
}
