// Immediate RF SPI transfers (outside the frame's timed queue) and the memory-bus lock that
// keeps the LCD controller's accesses slow while the transceiver is programmed.
#include <cstring>

#include "gouda.h"
#include "hal_assert.h"
#include "hal_comregs.h"
#include "hal_lps.h"
#include "hal_neighbours.h"
#include "hal_rfspi.h"
#include "hal_rfspi_wait.h"
#include "hal_tcu.h"
#include "ifc.h"
#include "rf_spi.h"

namespace {
constexpr UINT32 kLockQuarterBits = 655;
constexpr UINT32 kLockTicks = 16;
constexpr UINT32 kInputFrameShift = 24;

UINT32 Field(UINT32 word, UINT32 shift, UINT32 mask) { return (word >> shift) & mask; }
UINT32 Status() { return hwp_rfSpi->status; }
UINT32 DataLevel() { return Field(Status(), RF_SPI_DATA_LEVEL_SHIFT, RF_SPI_LEVEL_MASK); }
UINT32 RxLevel() { return Field(Status(), RF_SPI_RX_LEVEL_SHIFT, RF_SPI_RX_LEVEL_MASK); }
}  // namespace

extern "C" HAL_RFSPI_CMD_T* hal_RfspiNewSingleCmd(void)
{
    HAL_RFSPI_CMD_T* cmd = &g_spiCmdQueue.cmdBuf[0];
    *cmd = HAL_RFSPI_CMD_T{nullptr, g_spiDataFifo.data, 0, 0, 0, FALSE};
    return cmd;
}

extern "C" void hal_RfspiSendCmd(HAL_RFSPI_CMD_T* cmd)
{
    if (cmd == nullptr || cmd->byteQty == 0) { return; }
    // The channel streams from the buffer's start: a command built elsewhere is copied there.
    if (cmd->data != g_spiDataFifo.data) { std::memmove(g_spiDataFifo.data, cmd->data, cmd->byteQty); }
    hwp_ifc->rfSpi.control = IFC_CONTROL_DISABLE;
    hwp_rfSpi->ctrl = RF_SPI_CTRL_FLUSH;
    const UINT32 start = static_cast<UINT32>(reinterpret_cast<uintptr_t>(g_spiDataFifo.data));
    hwp_ifc->rfSpi.startAddr = start;
    hwp_ifc->rfSpi.endAddr = start + HAL_RFSPI_FIFO_SIZE;
    hwp_ifc->rfSpi.control = IFC_CONTROL_ENABLE;
    hwp_ifc->rfSpi.tc = cmd->byteQty;
    hwp_rfSpi->cmdFifo = cmd->byteQty;
    const UINT32 queued = cmd->byteQty;
    // The block has started taking the bytes.
    hal_WaitOrDie("RF SPI IFC count: taken", HAL_RFSPI_TRANSFER_TICKS, [queued] { return hwp_ifc->rfSpi.tc != queued; });
    cmd->byteQty = 0;
    hwp_rfSpi->ctrl = RF_SPI_CTRL_SEND;
    hal_WaitOrDie("RF SPI status: sent", HAL_RFSPI_TRANSFER_TICKS,
                  [] { return DataLevel() == 0 && (Status() & RF_SPI_STATUS_ACTIVE) == 0; });
    hal_RfspiInitQueue();
    hal_RfspiSetupFifo();
}

extern "C" void hal_RfspiImmWrite(const UINT8* data, UINT32 size)
{
    if (data == nullptr || size == 0) { return; }
    hwp_rfSpi->ctrl = RF_SPI_CTRL_FLUSH_IMM;
    for (UINT32 i = 0; i < size; ++i) { hwp_rfSpi->dataFifo = data[i]; }
    hwp_rfSpi->cmdFifo = size;
    hwp_rfSpi->ctrl = RF_SPI_CTRL_SEND;
    hal_WaitOrDie("RF SPI status: data level", HAL_RFSPI_TRANSFER_TICKS, [size] { return DataLevel() < size; });
    hal_RfspiWaitInactive();
}

extern "C" BOOL hal_RfspiImmReadWriteAvail(void)
{
    if (hwp_ifc->rfSpi.tc != 0 || (hwp_ifc->rfSpi.status & IFC_STATUS_FIFO_EMPTY) == 0) { return FALSE; }
    const UINT32 s = Status();
    const bool idle = (s & RF_SPI_STATUS_ACTIVE) == 0 && Field(s, RF_SPI_CMD_LEVEL_SHIFT, RF_SPI_LEVEL_MASK) == 0 &&
                      Field(s, RF_SPI_DATA_LEVEL_SHIFT, RF_SPI_LEVEL_MASK) == 0 &&
                      Field(s, RF_SPI_RX_LEVEL_SHIFT, RF_SPI_RX_LEVEL_MASK) == 0;
    return idle ? TRUE : FALSE;
}

extern "C" void hal_RfspiDigRfRead(const UINT8* cmd, UINT8* dataOut)
{
    const UINT32 cfg = hwp_rfSpi->cfg;
    const UINT32 frameSize = Field(cfg, RF_SPI_CFG_FRAME_SHIFT, 0x1F);
    const UINT32 readBits = Field(cfg, kInputFrameShift, 0x1F) + 1;
    // The frame holds the command's bits and then the answer's: at least one of each.
    if (readBits > frameSize) { hal_DbgAssert("inputFrameSize=%d", static_cast<int>(readBits - 1)); }
    const UINT32 writeBits = frameSize - readBits + 1;
    hwp_rfSpi->cfg = (cfg & ~RF_SPI_CFG_FRAME_MASK) | RF_SPI_CFG_INPUT_EN | (writeBits - 1) << RF_SPI_CFG_FRAME_SHIFT;
    hwp_rfSpi->ctrl = RF_SPI_CTRL_FLUSH_IMM;
    const UINT32 writeBytes = (writeBits + 7) / 8;
    for (UINT32 i = 0; i < writeBytes; ++i) { hwp_rfSpi->dataFifo = cmd[i]; }
    hwp_rfSpi->cmdFifo = writeBytes;
    hwp_rfSpi->ctrl = RF_SPI_CTRL_SEND;
    hal_RfspiWaitInactive();
    // The answer arrives most significant byte first, a last partial byte in its low bits.
    const UINT32 readBytes = (readBits + 7) / 8;
    UINT8 answer[4] = {};
    for (UINT32 i = 0; i < readBytes; ++i) {
        hal_WaitOrDie("RF SPI status: RX level", HAL_RFSPI_TRANSFER_TICKS, [] { return RxLevel() != 0; });
        answer[readBytes - 1 - i] = static_cast<UINT8>(hwp_rfSpi->rxData);
    }
    const UINT32 partial = readBits % 8;
    if (partial != 0) {
        const UINT32 shift = 8 - partial;
        answer[0] = static_cast<UINT8>(answer[0] << shift);
        for (UINT32 i = 0; i < readBytes; ++i) {
            const UINT32 high = i + 1 < readBytes ? answer[i + 1] : 0u;
            answer[i] = static_cast<UINT8>((answer[i] >> shift) | (high << (8 - shift)));
        }
    }
    std::memcpy(dataOut, answer, readBytes);
    hwp_rfSpi->cfg = cfg;
}

extern "C" void hal_RfspiLockMcp(void)
{
    // Over frames the low-power synchroniser skips the transceiver is not programmed: the bus
    // stays the LCD controller's.
    if (hal_LpsFrameSkipping()) { return; }
    (void)hal_ComregsGetSnap();
    const UINT32 timing = hwp_gouda->lcdTiming;
    hwp_gouda->lcdTiming = GOUDA_TIMING_SLOWEST;
    const UINT32 start = hal_TcuGetCount();
    // 655 quarter bits are 0.6 ms; a TCU counter that has not moved on by 1 ms has stopped, and
    // the bus goes back to the LCD controller all the same (the trace tells).
    (void)hal_WaitFor("TCU counter: lock period over", kLockTicks, [start] {
        const UINT32 now = hal_TcuGetCount();
        return now < start || now - start >= kLockQuarterBits;
    });
    hwp_gouda->lcdTiming = timing;
}
