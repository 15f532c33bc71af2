// The boot ROM's services to the firmware: cache maintenance and the internal SPI.
#include "boot_rom.h"
#include "hal_cpu.h"
#include "ispi.h"
#include "reg_wait.h"

namespace {
constexpr UINT32 kIspiBootCfg = 0;   // divider 0 at the 26 MHz boot clock
// A frame's answer arrives at 13 MHz within microseconds; 2 ms is a broken block.
constexpr UINT32 kIspiTicks = 32;
}

// The simulated memories have no cache: both views are one memory.
extern "C" void boot_InvalidCache(void) {}
extern "C" void boot_InvalidICache(void) {}
extern "C" void boot_InvalidDCache(void) {}
extern "C" void boot_FlushDCache(BOOL) {}
extern "C" void boot_DcacheFlushAddrRange(UINT32, UINT32, BOOL) {}

extern "C" void boot_IspiOpen(void) { hwp_ispi->cfg = kIspiBootCfg; }

extern "C" void boot_IspiSendData(UINT32 cs, UINT32 data, BOOL read)
{
    const UINT32 frame = IspiFrame(cs, (data >> ISPI_REG_SHIFT) & ISPI_REG_MASK, data);
    hwp_ispi->fifo = read ? (frame | ISPI_FRAME_READ) : frame;
}

extern "C" UINT32 boot_IspiTxFifoAvail(void) { return (hwp_ispi->status >> ISPI_TX_ROOM_SHIFT) & ISPI_LEVEL_MASK; }

extern "C" BOOL boot_IspiTxFinished(void)
{
    const UINT32 status = hwp_ispi->status;
    return (status & ISPI_STATUS_BUSY) == 0 && ((status >> ISPI_TX_ROOM_SHIFT) & ISPI_LEVEL_MASK) == ISPI_FIFO_DEPTH ? TRUE : FALSE;
}

extern "C" UINT32 boot_IspiGetData(void)
{
    if (!hx_WaitTicks(kIspiTicks, [] { return ((hwp_ispi->status >> ISPI_RX_LEVEL_SHIFT) & ISPI_LEVEL_MASK) != 0; })) {
        hal_CpuBreakpoint("boot ROM: ISPI status: nothing received within 32 ticks");
    }
    return hwp_ispi->fifo;
}
