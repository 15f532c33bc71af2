// Doubles of what the HAL calls in components that are not built yet (boot ROM, board
// configuration, clock tree), so that the kernel's tests link with the real HAL. They do
// nothing the kernel could observe.
#include "cs_types.h"

extern "C" {
void boot_DbgExlTrigFunction0(void) {}
void hal_BoardConfigClk32k(BOOL) {}
struct clk;
struct clk* hal_ClkGet(UINT32) { return nullptr; }
UINT32 hal_ClkGetRate(struct clk*) { return 0; }
}
