// The internal SPI's driver.
#include "hal_ispi.h"

#include "boot_rom.h"
#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_wait.h"
#include "ispi.h"

namespace {
// The boot ROM's serial clock: half the 26 MHz boot clock.
constexpr UINT32 kBootSpiFreq = 13000000;
constexpr UINT32 kDividerField = ISPI_CFG_DIVIDER_MASK << ISPI_CFG_DIVIDER_SHIFT;
// A full FIFO of 16 frames of 32 bits leaves within 2 ms at any serial clock from 256 kHz up (the
// drivers run it at several MHz); the die has no way to hold the bus, so a longer wait is a
// broken block, and the callers have no error to give: fatal.
constexpr UINT32 kFifoDrainTicks = 32;

bool CsValid(HAL_ISPI_CS_T cs) { return static_cast<UINT32>(cs) < HAL_ISPI_CS_QTY; }

UINT32 TxRoom() { return (hwp_ispi->status >> ISPI_TX_ROOM_SHIFT) & ISPI_LEVEL_MASK; }
UINT32 RxLevel() { return (hwp_ispi->status >> ISPI_RX_LEVEL_SHIFT) & ISPI_LEVEL_MASK; }
bool Idle() { return (hwp_ispi->status & ISPI_STATUS_BUSY) == 0 && TxRoom() == ISPI_FIFO_DEPTH; }
}  // namespace

extern "C" {
HAL_ISPI_PROPERTIES_T g_halIspiProperties = {255, 0};
}

extern "C" void hal_IspiOpen(const HAL_ISPI_CFG_T* cfg)
{
    boot_IspiOpen();
    g_halIspiProperties.activatedCs = 255;
    g_halIspiProperties.spiFreq = cfg != nullptr && cfg->spiFreq != 0 ? cfg->spiFreq : kBootSpiFreq;
    struct clk* syst = hal_ClkGet(HAL_FourCC("SYST"));
    const UINT32 sysFreq = syst != nullptr ? hal_ClkGetRate(syst) : 0;
    if (sysFreq != 0) { (void)hal_IspiUpdateDivider(sysFreq); }
}

extern "C" UINT32 hal_IspiUpdateDivider(UINT32 sysFreq)
{
    const UINT32 spiFreq = g_halIspiProperties.spiFreq;
    if (spiFreq == 0) { return 0; }
    const UINT32 q = (sysFreq + 2 * spiFreq - 1) / (2 * spiFreq);
    const UINT32 divider = (q > 0 ? q - 1 : 0) & ISPI_CFG_DIVIDER_MASK;
    CriticalSection cs;
    hwp_ispi->cfg = (hwp_ispi->cfg & ~(kDividerField | ISPI_CFG_BIT28)) | divider << ISPI_CFG_DIVIDER_SHIFT;
    return sysFreq / (2 * (divider + 1));
}

extern "C" void hal_IspiRegWrite(HAL_ISPI_CS_T cs, UINT32 regIdx, UINT32 data)
{
    if (!CsValid(cs)) { return; }
    CriticalSection section;
    hal_WaitOrDie("ISPI status: TX FIFO room", kFifoDrainTicks, [] { return TxRoom() != 0; });
    hwp_ispi->fifo = IspiFrame(cs, regIdx, data);
    hal_WaitOrDie("ISPI status: idle", kFifoDrainTicks, Idle);
}

extern "C" UINT16 hal_IspiRegRead(HAL_ISPI_CS_T cs, UINT32 regIdx)
{
    if (!CsValid(cs)) { return 0; }
    CriticalSection section;
    hal_WaitOrDie("ISPI status: TX FIFO room", kFifoDrainTicks, [] { return TxRoom() != 0; });
    hwp_ispi->fifo = IspiReadFrame(cs, regIdx);
    hal_WaitOrDie("ISPI status: idle with a word received", kFifoDrainTicks, [] { return Idle() && RxLevel() != 0; });
    return static_cast<UINT16>(hwp_ispi->fifo);
}

extern "C" UINT32 hal_IspiSendData(HAL_ISPI_CS_T cs, UINT32 data, BOOL read)
{
    if (!CsValid(cs)) { return 0; }
    CriticalSection section;
    if (TxRoom() == 0) { return 0; }
    const UINT32 frame = IspiFrame(cs, (data >> ISPI_REG_SHIFT) & ISPI_REG_MASK, data);
    hwp_ispi->fifo = read ? (frame | ISPI_FRAME_READ) : frame;
    return 1;
}

extern "C" UINT32 hal_IspiTxFifoAvail(void) { return TxRoom(); }

extern "C" BOOL hal_IspiTxFinished(void) { return Idle() ? TRUE : FALSE; }
