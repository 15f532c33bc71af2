// Doubles of the boot ROM's data-cache operations and the memory driver's RAM clock, which the
// HAL's clock and restart paths reach in every program that boots the kernel on the simulated
// chip: the cache is the host's (nothing to flush) and every memory clock is granted. Linked as
// objects into each program that links the HAL's doubles (sx_hal_doubles), so that the HAL's
// archive finds them wherever it stands on the link line; weak, so that a test with doubles of
// its own for them (the HAL's, which counts the calls) keeps those.
#include "cs_types.h"

extern "C" {
__attribute__((weak)) void boot_FlushDCache(BOOL) {}
__attribute__((weak)) void boot_InvalidDCache(void) {}
__attribute__((weak)) BOOL memd_AdjustRamClk(UINT32, BOOL) { return TRUE; }
}
