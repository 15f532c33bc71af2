// The HAL's face of the clock tree: its start and the wrappers the drivers call.
#include "hal_aif.h"
#include "hal_assert.h"
#include "hal_aud.h"
#include "hal_clk_tree.h"
#include "hal_pwm.h"
#include "hal_voc.h"
#include "hx41_neighbours.h"

namespace {
// The drivers' look-ups of their clocks, in start order. The host UART's, not made yet, joins the
// list in its place: AIF, AUDIO, CAM, DMA, HOST_UART, I2C, LCD, PWM, SIM, SDIO, SDMMC, SDMMC2,
// SPI1, SPI2, UART1, UART2, VOC.
void (*const kDriverClockInits[])(void) = {
    clkInitAIF, clkInitAUDIO, clkInitCAM, clkInitDMA, clkInitI2C, clkInitLCD, clkInitPWM, clkInitSIM, clkInitSDIO,
    clkInitSDMMC, clkInitSDMMC2, clkInitSPI1, clkInitSPI2, clkInitUART1, clkInitUART2, clkInitVOC,
};
}

extern "C" void hal_ClkInit(void)
{
    // Every start builds the tree from the chip's reset state: no votes, no users.
    clk_reset_tree();
    clk_votes_reset();
    hal_ClkTableReset();
    g_clk_sw = nullptr;
    if (qoz_clk_init(qozHx41_clks) != 0) { hal_DbgAssert("Hx41 clk init error!"); }
    for (void (*init)(void) : kDriverClockInits) { init(); }
    g_clk_sw = clk_get(HAL_FourCC("SOFT"));
    if (g_clk_sw == nullptr) { hal_DbgAssert("soft clk error!"); }
}

extern "C" struct clk* hal_ClkGet(UINT32 fourCC) { return clk_get(fourCC); }
extern "C" BOOL hal_ClkEnable(struct clk* c) { return clk_enable(c) == 0 ? TRUE : FALSE; }
extern "C" void hal_ClkDisable(struct clk* c) { clk_disable(c); }
extern "C" BOOL hal_ClkIsEnabled(struct clk* c) { return clk_get_usecount(c) > 0 ? TRUE : FALSE; }
extern "C" BOOL hal_ClkSetRate(struct clk* c, UINT32 rate) { return clk_set_rate(c, rate) == 0 ? TRUE : FALSE; }

extern "C" UINT32 hal_ClkGetRate(struct clk* c)
{
    const long rate = clk_get_rate(c);
    return rate < 0 ? 0 : static_cast<UINT32>(rate);
}
