// Commands to the serial flash through the controller's FIFO, status polling and write enable.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_spi_flash_internal.h"
#include "hal_timers.h"
#include "hal_wait.h"
#include "ifc.h"
#include "spi_flash.h"

namespace {
constexpr UINT32 kWipPollUs = 20;
constexpr UINT32 kWaitOtherMasterCycles = 8;
// The controller shifts a command and a whole 256-byte page within 0.2 ms at its slowest clock;
// busy for 1 ms, it is broken.
constexpr UINT32 kControllerTicks = 16;
// Another master reading the flash window is a peripheral's transfer from flash, which the
// firmware keeps short (a table, a tone); one still reading after 5 s would hold every write.
constexpr UINT32 kOtherMasterTicks = 5 * 16384;
constexpr const char* kWipClear = "SPI flash status register 1: WIP clear";
}

// The up-time counter (16384 Hz) is the finest clock that runs on while the processor polls, so
// a wait lasts the requested time rounded up to whole ticks, and up to one tick more.
void hal_SpiFlashDelayUs(UINT32 us)
{
    const UINT32 ticks = static_cast<UINT32>((static_cast<UINT64>(us) * HAL_TICK1S + 999999) / 1000000);
    hal_TimDelay(ticks + 1);
}

// The busy bit can drop for a moment between the command and its data phase: two loops.
void hal_SpiFlashWaitNotBusy(void)
{
    const auto notBusy = [] { return (hwp_spiFlash->status & SPI_FLASH_BUSY) == 0; };
    hal_WaitOrDie("SPI flash controller status: not busy", kControllerTicks, notBusy);
    hal_WaitOrDie("SPI flash controller status: not busy", kControllerTicks, notBusy);
}

void hal_SpiFlashEnableAhbRead(bool enabled)
{
    const UINT32 ctrl = hwp_spiFlash->ahbCtrl;
    hwp_spiFlash->ahbCtrl = enabled ? (ctrl & ~SPI_FLASH_AHB_READ_DISABLE) : (ctrl | SPI_FLASH_AHB_READ_DISABLE);
}

static void PushTx(const UINT8* data, UINT32 size)
{
    for (UINT32 i = 0; i < size; ++i) { hwp_spiFlash->txFifo = data[i]; }
}

void hal_SpiSendCmdNoRx(UINT8 cmd, const UINT8* data, UINT32 size)
{
    if (cmd == 0) { return; }
    hal_SpiFlashWaitNotBusy();
    hwp_spiFlash->fifoCtrl = SPI_FLASH_FIFO_TX_ONLY;
    hal_SpiFlashWaitNotBusy();
    PushTx(data, size);
    hwp_spiFlash->cmdAddr = static_cast<UINT32>(cmd) << 8;
    hal_SpiFlashWaitNotBusy();
}

void hal_SpiSendCmdNormalNoRx(UINT8 cmd, UINT32 address, const UINT8* data, UINT32 size)
{
    hal_SpiFlashWaitNotBusy();
    hwp_spiFlash->fifoCtrl = SPI_FLASH_FIFO_TX_ONLY;
    hal_SpiFlashWaitNotBusy();
    PushTx(data, size);
    hwp_spiFlash->cmdAddr = cmd | ((address & 0x00FFFFFFu) << 8);
    hal_SpiFlashWaitNotBusy();
}

// The controller shifts the bytes read in from the top of its word: byte k ends in bits 8k.
UINT32 hal_SpiCmdWithRx(UINT8 cmd, const UINT8* txdata, UINT32 txsize, UINT32 rxsize)
{
    if (rxsize < 1 || rxsize > 4) { hal_DbgAssert("SPI flash: read of %u bytes", static_cast<unsigned>(rxsize)); }
    hal_SpiFlashWaitNotBusy();
    hwp_spiFlash->fifoCtrl = SPI_FLASH_FIFO_RX;
    hal_SpiFlashWaitNotBusy();
    hwp_spiFlash->blockSize = rxsize << SPI_FLASH_RX_COUNT_SHIFT;
    hwp_spiFlash->config = (hwp_spiFlash->config & ~SPI_FLASH_READ_WIDTH_MASK) | SPI_FLASH_READ_WIDTH[rxsize - 1];
    PushTx(txdata, txsize);
    hwp_spiFlash->cmdAddr = (static_cast<UINT32>(cmd) << 8) | SPI_FLASH_CMD_READ;
    hal_SpiFlashWaitNotBusy();
    const UINT32 word = hwp_spiFlash->rxData;
    hwp_spiFlash->config = hwp_spiFlash->config & ~SPI_FLASH_READ_WIDTH_MASK;
    hwp_spiFlash->blockSize = 0;
    return word >> (8 * (4 - rxsize));
}

UINT8 hal_SpiFlashReadStatus(void) { return static_cast<UINT8>(hal_SpiCmdWithRx(SPI_FLASH_OP_READ_STATUS1, nullptr, 0, 1)); }
UINT8 hal_SpiFlashReadStatus2(void) { return static_cast<UINT8>(hal_SpiCmdWithRx(SPI_FLASH_OP_READ_STATUS2, nullptr, 0, 1)); }
UINT8 hal_SpiFlashReadStatus3(void) { return static_cast<UINT8>(hal_SpiCmdWithRx(SPI_FLASH_OP_READ_STATUS3, nullptr, 0, 1)); }
UINT16 hal_SpiFlashReadStatus16(void)
{
    return static_cast<UINT16>(hal_SpiFlashReadStatus() | (hal_SpiFlashReadStatus2() << 8));
}

// A WIP bit that reads set right after it read clear means the part is not what we talk to.
static void ConfirmWipClear(void)
{
    if (hal_SpiFlashReadStatus() & SPI_FLASH_SR_WIP) { hal_DbgAssert("SPI flash: WIP set again after clear"); }
}

bool hal_SpiFlashCheckWipDone(void)
{
    hal_SpiFlashDelayUs(kWipPollUs);
    if (hal_SpiFlashReadStatus() & SPI_FLASH_SR_WIP) { return false; }
    ConfirmWipClear();
    return true;
}

// The callers have no error to give: a part that stays busy is fatal.
void hal_SpiFlashWaitWipDone(void)
{
    hal_WaitOrDie(kWipClear, HAL_SPI_FLASH_WIP_TICKS, [] {
        hal_SpiFlashDelayUs(kWipPollUs);
        return (hal_SpiFlashReadStatus() & SPI_FLASH_SR_WIP) == 0;
    });
    ConfirmWipClear();
}

// Lets interrupts in between the polls: they are served while the section is left.
UINT32 hal_SpiFlashWaitWipDoneLocked(UINT32 sc, UINT32 ticks)
{
    hal_WaitOrDie(kWipClear, ticks, [&sc] {
        hal_SpiFlashDelayUs(kWipPollUs);
        if ((hal_SpiFlashReadStatus() & SPI_FLASH_SR_WIP) == 0) { return true; }
        hal_SysExitCriticalSection(sc);
        sc = hal_SysEnterCriticalSection();
        return false;
    });
    ConfirmWipClear();
    return sc;
}

// Another bus master reading the flash window during a command would read garbage: wait until
// none does. A channel reads the flash when its address lies in the flash's 0x08000000 space.
static bool OtherMasterReadsFlash(void)
{
    for (const HWP_IFC_CHANNEL_T& c : hwp_ifc->std) {
        if ((c.status & IFC_STATUS_ENABLED) && c.tc != 0 && (c.startAddr & 0x0F000000u) == 0x08000000u) { return true; }
    }
    return false;   // the general DMA engine and the LCD controller join here when they are modelled
}

UINT32 hal_SpiFlashWaitOtherMaster(void)
{
    UINT32 sc = hal_SysEnterCriticalSection();
    hal_WaitOrDie("IFC channels: none reading the flash", kOtherMasterTicks, [&sc] {
        if (!OtherMasterReadsFlash()) { return true; }
        hal_SysExitCriticalSection(sc);
        for (UINT32 i = 0; i < kWaitOtherMasterCycles; ++i) { (void)static_cast<UINT32>(hwp_spiFlash->status); }
        sc = hal_SysEnterCriticalSection();
        return false;
    });
    return sc;
}

// The voice co-processor fetching from flash during a command would crash; it is not modelled.
void hal_SpiFlashCheckVoc(void) {}

void hal_SpiCmdWriteEnable(void)
{
    const UINT32 id = hal_SpiCmdWithRx(SPI_FLASH_OP_READ_ID, nullptr, 0, 3);
    if (id != gSpiFlashCtx.id) {
        hal_DbgAssert("SPI flash: identification 0x%06x, expected 0x%06x", static_cast<unsigned>(id),
                      static_cast<unsigned>(gSpiFlashCtx.id));
    }
    hal_SpiSendCmdNoRx(SPI_FLASH_OP_WRITE_ENABLE, nullptr, 0);
}

void hal_SpiFlashWriteEnable(UINT32 address)
{
    hal_SpiFlashVolatileWpEx(address, 0);
    hal_SpiCmdWriteEnable();
}

void hal_SpiFlashWriteDisable(void)
{
    hal_SpiFlashVolatileWpEx(0, 2);
}

void hal_SpiCmdHighPerfMode(void)
{
    if (gSpiFlashCtx.opcodeHighPerfMode == 0) { return; }
    static const UINT8 kZeros[3] = {0, 0, 0};
    hal_SpiSendCmdNoRx(gSpiFlashCtx.opcodeHighPerfMode, kZeros, sizeof kZeros);
}
