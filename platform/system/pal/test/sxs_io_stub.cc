// The trace output, silent, for the tests that run the physical layer without the kernel.
#include "sxs_io.h"

extern "C" void sxs_fprintf(u32, const ascii*, ...) {}
