// The RF SPI block's configuration, clock and interrupt.
#include "hal_assert.h"
#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_rfspi.h"
#include "hal_tcu.h"
#include "rf_spi.h"

namespace {
// Sets up the RF SPI block: packs the caller's settings into its configuration register, derives
// its clock divider from the system clock and checks its interrupt for errors. hal_RfspiOpen
// stores the requested clock and configures the block before marking it open;
// hal_RfspiUpdateDivider does nothing while the block is closed.
constexpr UINT32 kClockRates[] = {26000000, 19500000, 13000000, 6500000, 3250000};
constexpr UINT32 kFallbackRate = 13000000;   // for the codes past what this block reaches
constexpr UINT32 kCauseDone = 1u << 0;
constexpr UINT32 kCauseError = 1u << 6;

bool g_halRfspiOpen = false;
HAL_RFSPI_CLK_T g_halRfspiClk = HAL_RFSPI_13M_CLK;

struct Limit { const char* format; UINT8 value; UINT8 low; UINT8 high; };

UINT32 RequestedRate()
{
    const UINT32 code = static_cast<UINT32>(g_halRfspiClk);
    return code < sizeof kClockRates / sizeof kClockRates[0] ? kClockRates[code] : kFallbackRate;
}

UINT32 Flag(BOOL set, UINT32 bit) { return set ? 1u << bit : 0u; }
}  // namespace

extern "C" void hal_RfspiConfigure(const HAL_RFSPI_CFG_T* cfg)
{
    const Limit limits[] = {
        {"clkDelay=%d", cfg->clkDelay, 0, 2},       {"doDelay=%d", cfg->doDelay, 0, 2},
        {"diDelay=%d", cfg->diDelay, 0, 3},         {"csDelay=%d", cfg->csDelay, 0, 3},
        {"csEndHold=%d", cfg->csEndHold, 0, 3},     {"csEndPulse=%d", cfg->csEndPulse, 0, 3},
        {"turnAroundCycles=%d", cfg->turnAroundCycles, 0, 3}, {"frameSize=%d", cfg->frameSize, 3, 31},
    };
    // Checked before packing, since a value wider than its field would spill into the neighbouring
    // bits.
    for (const Limit& l : limits) {
        if (l.value < l.low || l.value > l.high) { hal_DbgAssert(l.format, l.value); }
    }
    // Frame sizes hold the bit count less one, as hal_RfspiDigRfRead reads them: 3 means 4 bits,
    // 31 means 32.
    if (cfg->inputEn && (cfg->inputFrameSize < 3 || cfg->inputFrameSize > 31)) {
        hal_DbgAssert("inputFrameSize=%d", cfg->inputFrameSize);
    }
    hwp_rfSpi->cfg = Flag(cfg->enable, 0) | Flag(!cfg->csActiveHi, 1) | Flag(cfg->modeDigRFRead, 2) |
                     Flag(cfg->modeClockedBack2back, 3) | Flag(cfg->inputEn, 4) | Flag(cfg->clkFallEdge, 5) |
                     UINT32{cfg->clkDelay} << 6 | UINT32{cfg->doDelay} << 8 | UINT32{cfg->diDelay} << 10 |
                     UINT32{cfg->csDelay} << 12 | UINT32{cfg->csEndHold} << 14 |
                     UINT32{cfg->frameSize} << RF_SPI_CFG_FRAME_SHIFT | UINT32{cfg->csEndPulse} << 22 |
                     UINT32{cfg->inputFrameSize} << 24 | UINT32{cfg->turnAroundCycles} << 30;
    hwp_rfSpi->ctrl = 0;
}

extern "C" UINT32 hal_RfspiUpdateDivider(UINT32 sysFreq)
{
    if (!g_halRfspiOpen) { return 0; }
    const UINT32 rate = RequestedRate();
    // Half the system clock over the rate, rounded down unless the fraction is at least 7/8. For
    // 13 MHz from 78 MHz, (1.625 + 39) / 13 gives 3, stored as 2; for 26 MHz from 26 MHz it gives
    // 0, which asserts.
    const UINT32 d = static_cast<UINT8>((rate / 8 + sysFreq / 2) / rate);
    if (d == 0) { hal_DbgAssert("RfSPI:Can not achieve %dMHz (sys@%dMHz)\n", static_cast<int>(rate / 1000000), static_cast<int>(sysFreq / 1000000)); }
    hwp_rfSpi->clkDivider = ((d - 1) & 0x3Fu) << 1;
    // This is the requested rate, not the one the divider achieves.
    return rate;
}

extern "C" void hal_RfspiOpen(const HAL_RFSPI_CFG_T* cfg, HAL_RFSPI_CLK_T clk)
{
    g_halRfspiClk = clk;
    hal_RfspiConfigure(cfg);
    // Must be set before the divider update below, which otherwise returns at once.
    g_halRfspiOpen = true;
    hal_TcuIrqSetHandler(HAL_TCU0_IRQ, hal_RfspiLockMcp);
    hal_TcuIrqSetMask(HAL_TCU0_IRQ, TRUE);
    CriticalSection cs;
    struct clk* syst = hal_ClkGet(HAL_FourCC("SYST"));
    const UINT32 sysFreq = syst != nullptr ? hal_ClkGetRate(syst) : 0;
    // A system clock of 0 would give a divider of 0 and assert, so the divider is left unwritten.
    if (sysFreq != 0) { (void)hal_RfspiUpdateDivider(sysFreq); }
}

extern "C" void hal_RfspiClose(void)
{
    hwp_rfSpi->ctrl = RF_SPI_CTRL_CLOSE;
    hwp_rfSpi->cfg = 0;
    g_halRfspiOpen = false;
}

extern "C" void hal_RfspiIrqHandler(UINT8)
{
    // Read before the acknowledge, so the assertion reports the cause as it stood on entry.
    const UINT32 cause = hwp_rfSpi->irqCause;
    hwp_rfSpi->irqCause = kCauseDone;
    if (cause & kCauseError) { hal_DbgAssert("rf-spi error happened.Cause=%d", static_cast<int>(cause)); }
}
