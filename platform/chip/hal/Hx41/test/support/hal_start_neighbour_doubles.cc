// Doubles of what the HAL's timers, assertion and clock code call outside the HAL (the boot
// ROM's trigger, the board's 32 kHz clock, the clock tree), for the tests that link the real HAL
// without the HAL's start: the kernel's and the storage components'. They do nothing those
// tests could observe.
#include "cs_types.h"

extern "C" {
void boot_DbgExlTrigFunction0(void) {}
void hal_BoardConfigClk32k(BOOL) {}
struct clk;
struct clk* hal_ClkGet(UINT32) { return nullptr; }
UINT32 hal_ClkGetRate(struct clk*) { return 0; }
BOOL hal_ClkEnable(struct clk*) { return TRUE; }
void hal_ClkDisable(struct clk*) {}
}
