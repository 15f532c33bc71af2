// A double of the boot ROM's opening of the internal SPI, which the SIM driver's analog-block
// switch reaches, for the kernel's test programs that run the SIM driver without the boot ROM.
// Alone in its file: the archive brings it only to a program that has no opening of its own.
#include "cs_types.h"

extern "C" void boot_IspiOpen(void) {}
