// The SDIO controller and the second SD/MMC host: their clocks are looked up with the others at
// the clock tree's start, and nothing else of them runs (no data path of this system uses them).
#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_sdmmc.h"

namespace {
struct clk* g_sdmmc2Clk = nullptr;
struct clk* g_sdioClk = nullptr;

struct clk* LookUp(UINT32 fourCC, const char* missing)
{
    struct clk* c = hal_ClkGet(fourCC);
    if (c == nullptr) { hal_DbgAssert(missing); }
    return c;
}
}  // namespace

extern "C" void clkInitSDMMC2(void) { g_sdmmc2Clk = LookUp(HAL_FourCC("SDM2"), "Clk SDM2 not found!"); }
extern "C" void clkInitSDIO(void) { g_sdioClk = LookUp(HAL_FourCC("SDIO"), "Clk SDIO not found!"); }
