// Doubles of what the HAL's timers, assertion and clock code call outside the HAL (the boot
// ROM's trigger, the board's 32 kHz clock, the clock tree), for the tests that link the real HAL
// without the HAL's start: the kernel's and the storage components'. They do nothing those
// tests could observe. Of the clock tree only the UARTs' and the USB controller's clocks exist,
// so that a UART and the USB driver open.
#include "cs_types.h"

struct clk { int unused; };
namespace {
clk g_uartClock;
// A clock's four-character name as the HAL's look-up takes it, first character lowest.
constexpr UINT32 FourCC(const char (&n)[5])
{
    return UINT32(UINT8(n[0])) | UINT32(UINT8(n[1])) << 8 | UINT32(UINT8(n[2])) << 16 | UINT32(UINT8(n[3])) << 24;
}
}

extern "C" {
void boot_DbgExlTrigFunction0(void) {}
void hal_BoardConfigClk32k(BOOL) {}
struct clk* hal_ClkGet(UINT32 fourCC)
{
    return fourCC == FourCC("URT1") || fourCC == FourCC("URT2") || fourCC == FourCC("USB ") ? &g_uartClock : nullptr;
}
UINT32 hal_ClkGetRate(struct clk*) { return 0; }
BOOL hal_ClkEnable(struct clk*) { return TRUE; }
void hal_ClkDisable(struct clk*) {}
}
