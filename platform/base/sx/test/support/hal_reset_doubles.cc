// Doubles of what the HAL's restart path reaches in components not built yet (the boot ROM's
// boot-sector service; the flash driver's cache operations are cache_ram_clock_doubles.cc's):
// the host's restart command links the kernel to it. Weak, so that a test with doubles of its own
// for them keeps those.
#include "cs_types.h"

extern "C" {
__attribute__((weak)) void boot_BootSectorSetCommand(UINT32) {}
}
