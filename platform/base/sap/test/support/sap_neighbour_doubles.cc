// Doubles of what the idle task's HAL calls (idle work, watchdog, memory clock, debug-host
// commands, the restart path) reach in drivers the booted tests leave out: the power and memory
// drivers agree to every request and the boot ROM's services do nothing. Weak, so that a program
// that links a real driver (the framework's storage brings the flash and boot-sector drivers) or
// a double of its own keeps that one.
#include "cs_types.h"

extern "C" {
__attribute__((weak)) void boot_BootSectorSetCommand(UINT32) {}
__attribute__((weak)) UINT32 boot_HstCmdBasicHandler(void) { return 0; }
__attribute__((weak)) void boot_HstMonitorX(void) {}

__attribute__((weak)) BOOL pmd_IsOpen(void) { return TRUE; }
__attribute__((weak)) void pmd_Close(void) {}
__attribute__((weak)) void pmd_Deactive(void) {}
__attribute__((weak)) void hal_UsbReset(BOOL) {}
}
