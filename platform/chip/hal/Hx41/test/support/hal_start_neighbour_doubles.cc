// Doubles of what the HAL's timers, assertion and clock code call outside the HAL (the boot
// ROM's trigger, the board's 32 kHz clock, the clock tree), for the tests that link the real HAL
// without the HAL's start: the kernel's and the storage components'. They do nothing those
// tests could observe. Of the clock tree only the UARTs', the USB controller's, the audio
// blocks' and the VoC's clocks exist, so that a UART, the USB driver, the audio driver and the
// VoC open; they count their users.
#include "cs_types.h"

struct clk { int users; };
namespace {
clk g_uartClock, g_aifClock, g_audioClock, g_usbClock, g_vocClock;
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
    if (fourCC == FourCC("AIF ")) { return &g_aifClock; }
    if (fourCC == FourCC("ADIO")) { return &g_audioClock; }
    if (fourCC == FourCC("USB ")) { return &g_usbClock; }
    if (fourCC == FourCC("VOC ")) { return &g_vocClock; }
    return fourCC == FourCC("URT1") || fourCC == FourCC("URT2") ? &g_uartClock : nullptr;
}
UINT32 hal_ClkGetRate(struct clk*) { return 0; }
BOOL hal_ClkEnable(struct clk* c)
{
    ++c->users;
    return TRUE;
}
void hal_ClkDisable(struct clk* c) { --c->users; }
BOOL hal_ClkIsEnabled(struct clk* c) { return c->users > 0; }
}
