// The transceiver's boot settings over the RF SPI: 4-byte words of a write bit, a 9-bit
// register address and an 18-bit value, most significant byte first.
#include "boot_sys.h"
#include "boot_xcv.h"
#include "hal_cpu.h"
#include "hal_sys.h"
#include "reg_wait.h"
#include "rf_spi.h"

namespace {
struct XcvWrite { UINT32 addr; UINT32 data; UINT32 waitUsAfter; };
// Sent from top to bottom, and the order matters: 0x30, 0x20 and 0xC4 appear twice with different
// values, so the later entry is the one that stays. The waits are in microseconds, 10000 after the
// first write and 100 after 0xC0.
constexpr XcvWrite kBootSettings[] = {
    {0x30, 0x00A00, 10000}, {0x30, 0x00515, 0}, {0x20, 0x310A1, 0}, {0xC1, 0x3E410, 0}, {0x20, 0x110A1, 0},
    {0xC4, 0x043F0, 0},     {0xC0, 0x08004, 100}, {0xC4, 0x203F1, 0}, {0x101, 0x04926, 0}, {0x10D, 0x0A021, 0},
    {0x10E, 0x0A021, 0},    {0x05, 0x0A950, 0},
};
constexpr UINT32 kReadFrameCfg = 0x09u << RF_SPI_CFG_FRAME_SHIFT;
// A few bytes leave or arrive at the boot's serial clock within microseconds: 1 ms is a broken
// block, and the boot has no one to give an error to.
constexpr UINT32 kTransferTicks = 16;

UINT32 Level(UINT32 status, UINT32 shift, UINT32 mask) { return (status >> shift) & mask; }
}  // namespace

extern "C" void boot_XcvOpen(void)
{
    hwp_rfSpi->cfg = RF_SPI_CFG_BOOT;
    hwp_rfSpi->ctrl = 0;
    const UINT32 freq = boot_SysGetFreq();
    if (freq != HAL_SYS_FREQ_26M && freq != HAL_SYS_FREQ_52M) { hal_CpuBreakpoint("boot: transceiver link needs 26 or 52 MHz"); }
    // The divider is set for these two crystal rates alone, which is why a PLL clock is refused
    // above.
    hwp_rfSpi->clkDivider = freq == HAL_SYS_FREQ_26M ? 0u : 2u;
}

extern "C" void boot_XcvWrite(UINT32 addr, UINT32 data)
{
    hwp_rfSpi->ctrl = RF_SPI_CTRL_FLUSH_IMM;
    // The 28 used bits are left-aligned in 32, with the top bit 0 for a write and the last four
    // bits 0. Address 0x101 with value 0x04926 goes out as 40 44 92 60: seven address bits, then
    // two address bits and six value bits, then eight and four value bits.
    hwp_rfSpi->dataFifo = (addr >> 2) & 0x7Fu;
    hwp_rfSpi->dataFifo = ((addr << 6) | (data >> 12)) & 0xFFu;
    hwp_rfSpi->dataFifo = (data >> 4) & 0xFFu;
    hwp_rfSpi->dataFifo = (data & 0xFu) << 4;
    hwp_rfSpi->cmdFifo = 4;
    hwp_rfSpi->ctrl = RF_SPI_CTRL_SEND;
    const bool sent = hx_WaitTicks(kTransferTicks, [] {
        // One status sample serves both tests: fewer than the four queued bytes remain, and the
        // block is no longer shifting.
        const UINT32 status = hwp_rfSpi->status;
        return Level(status, RF_SPI_DATA_LEVEL_SHIFT, RF_SPI_LEVEL_MASK) <= 3 && (status & RF_SPI_STATUS_ACTIVE) == 0;
    });
    if (!sent) { hal_CpuBreakpoint("boot: RF SPI status: write not sent within 16 ticks"); }
}

extern "C" UINT32 boot_XcvRead(UINT32 addr)
{
    // Kept so that the read's frame and input settings can be undone at the end; a following write
    // relies on the configuration boot_XcvOpen made.
    const UINT32 cfg = hwp_rfSpi->cfg;
    hwp_rfSpi->cfg = (cfg & ~RF_SPI_CFG_FRAME_MASK) | kReadFrameCfg | RF_SPI_CFG_INPUT_EN;
    hwp_rfSpi->ctrl = RF_SPI_CTRL_FLUSH_IMM;
    hwp_rfSpi->dataFifo = RF_SPI_XCV_READ | ((addr >> 2) & 0x7Fu);
    hwp_rfSpi->dataFifo = (addr & 3u) << 6;
    // Two bytes carry the read bit and the 9-bit address; the answer comes back as three bytes.
    hwp_rfSpi->cmdFifo = 2;
    hwp_rfSpi->ctrl = RF_SPI_CTRL_SEND;
    if (!hx_WaitTicks(kTransferTicks, [] { return Level(hwp_rfSpi->status, RF_SPI_RX_LEVEL_SHIFT, RF_SPI_RX_LEVEL_MASK) >= 3; })) {
        hal_CpuBreakpoint("boot: RF SPI status: answer not received within 16 ticks");
    }
    // Each read of rxData takes the next byte, so the three reads must stay separate and in this
    // order.
    const UINT32 b0 = hwp_rfSpi->rxData & 0xFFu;
    const UINT32 b1 = hwp_rfSpi->rxData & 0xFFu;
    const UINT32 b2 = hwp_rfSpi->rxData & 0xFFu;
    hwp_rfSpi->cfg = cfg;
    // Joins 8 + 8 + 2 bits, so just the low two bits of the last byte count: A9, 69 and 01 give
    // 0x2A400 + 0x1A4 + 1 = 0x2A5A5.
    return ((b0 << 10) | (b1 << 2) | (b2 & 3u)) & 0x3FFFFu;
}

extern "C" void boot_XcvClose(void)
{
    hwp_rfSpi->ctrl = RF_SPI_CTRL_CLOSE;
    hwp_rfSpi->cfg = 0;
}

// Must run on the 26 or 52 MHz crystal clock, because boot_XcvOpen stops on another rate; the link
// is closed again afterwards.
extern "C" void boot_XcvConfigure(void)
{
    boot_XcvOpen();
    for (const XcvWrite& w : kBootSettings) {
        boot_XcvWrite(w.addr, w.data);
        if (w.waitUsAfter != 0) { boot_SysWaitMicrosecond(w.waitUsAfter); }
    }
    boot_XcvClose();
}
