// The RF SPI's command queue and the circular buffer its IFC channel streams.
#include <cstring>

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_rfspi.h"
#include "hal_rfspi_wait.h"
#include "hal_tcu.h"
#include "hx41_ram_layout.h"
#include "ifc.h"
#include "rf_spi.h"

// Commands are built ahead of time in fixed pools, linked in date order, and later moved to the
// hardware. hal_RfspiNewCmd takes a slot and hal_RfspiPushData appends its bytes;
// hal_RfspiFillFifo then copies commands from the list's head into the circular buffer and hands
// the new byte count to the IFC channel. A command's bytes must be pushed before the next command
// is created, since both draw on one data index. hal_RfspiInitQueue is what gives the pools back.
static_assert(HAL_RFSPI_FIFO_SIZE == HX_HAL_RFSPI_FIFO_SIZE);

extern "C" {
HAL_RFSPI_CMD_QUEUE_T g_spiCmdQueue;
HAL_RFSPI_SW_FIFO_T g_spiDataFifo = {reinterpret_cast<UINT8*>(HX_HAL_RFSPI_FIFO_BUFFER), 0, 0};
}

namespace {
constexpr UINT32 kStatusErrorClear = 0xC0C0C0C2u;
constexpr UINT32 kSetupSettleLoops = 10;

UINT32 Field(UINT32 word, UINT32 shift, UINT32 mask) { return (word >> shift) & mask; }

void CheckStatus(const char* format)
{
    const UINT32 status = hwp_rfSpi->status;
    if (status & RF_SPI_STATUS_ERRORS) { hal_DbgAssert(format, static_cast<unsigned>(status)); }
}

// Copies a command's bytes at the buffer's write position, wrapping at its end.
void CopyToFifo(const HAL_RFSPI_CMD_T& cmd)
{
    HAL_RFSPI_SW_FIFO_T& fifo = g_spiDataFifo;
    for (UINT32 i = 0; i < cmd.byteQty; ++i) {
        fifo.data[fifo.curPos] = cmd.data[i];
        fifo.curPos = static_cast<UINT16>((fifo.curPos + 1) % HAL_RFSPI_FIFO_SIZE);
    }
}
}  // namespace

extern "C" void hal_RfspiInitQueue(void)
{
    g_spiCmdQueue.firstCmd = nullptr;
    g_spiCmdQueue.cmdIdx = 0;
    g_spiCmdQueue.dataIdx = 0;
}

extern "C" HAL_RFSPI_CMD_T* hal_RfspiNewCmd(UINT16 date, UINT8 winIdx)
{
    HAL_RFSPI_CMD_QUEUE_T& q = g_spiCmdQueue;
    if (q.cmdIdx >= HAL_RFSPI_CMD_QTY) { hal_DbgAssert("CmdQueue Command Overflow with index=%d", q.cmdIdx); }
    HAL_RFSPI_CMD_T* cmd = &q.cmdBuf[q.cmdIdx++];
    *cmd = HAL_RFSPI_CMD_T{nullptr, &q.dataBuf[q.dataIdx], date, winIdx, 0, FALSE};
    HAL_RFSPI_CMD_T** link = &q.firstCmd;
    // Walking the links themselves makes the head no special case. The comparison is strict, so a
    // new command goes before queued ones of the same date: 10, 20 plus a new 20 gives 10, new 20,
    // old 20.
    while (*link != nullptr && (*link)->date < date) { link = &(*link)->next; }
    cmd->next = *link;
    *link = cmd;
    hal_TcuSetEvent(HAL_TCU_SEND_SPI_CMD, date);
    return cmd;
}

// Appending at cmd->data + byteQty and advancing the shared dataIdx agree just for the newest
// command; for an older one the copy would land on the next command's bytes.
extern "C" void hal_RfspiPushData(HAL_RFSPI_CMD_T* cmd, const UINT8* data, UINT8 byteQty)
{
    HAL_RFSPI_CMD_QUEUE_T& q = g_spiCmdQueue;
    if (q.dataIdx + byteQty > HAL_RFSPI_DATA_QTY) { hal_DbgAssert("CmdQueue Data Overflow, with index=%d", q.dataIdx); }
    // The size is kept in eight bits: 200 + 55 bytes pass, 200 + 56 do not.
    if (cmd->byteQty + byteQty >= 256) { hal_DbgAssert("Spi command too large, size=%d", cmd->byteQty + byteQty); }
    std::memcpy(cmd->data + cmd->byteQty, data, byteQty);
    cmd->byteQty = static_cast<UINT8>(cmd->byteQty + byteQty);
    q.dataIdx = static_cast<UINT16>(q.dataIdx + byteQty);
}

extern "C" void hal_RfspiRemWinCmd(UINT8 winIdx)
{
    HAL_RFSPI_CMD_T** link = &g_spiCmdQueue.firstCmd;
    while (*link != nullptr) {
        // link stays put after a removal, so neighbours with the same winIdx are tested too. The
        // slot and its bytes stay used until hal_RfspiInitQueue.
        if ((*link)->winIdx == winIdx) { *link = (*link)->next; }
        else { link = &(*link)->next; }
    }
}

extern "C" void hal_RfspiFillFifo(BOOL nextFrame)
{
    CheckStatus("<1> RFSPI status error: 0x%08x");
    HAL_RFSPI_SW_FIFO_T& fifo = g_spiDataFifo;
    // tc is what the channel has still to stream, and the rest of the buffer is free: 452 bytes
    // with 100 pending leave 352. Signed, so that a count above the size shows as negative.
    const INT32 space = HAL_RFSPI_FIFO_SIZE - static_cast<INT32>(hwp_ifc->rfSpi.tc);
    if (space < 0 || space < fifo.addedData) {
        hal_DbgAssert("RFSPI IFC error: spaceLeft=%d, addedData=%d", static_cast<int>(space), fifo.addedData);
    }
    INT32 room = space - fifo.addedData;
    INT32 slots = HAL_RFSPI_CMD_QTY - static_cast<INT32>(Field(hwp_rfSpi->status, RF_SPI_CMD_LEVEL_SHIFT, RF_SPI_LEVEL_MASK));
    HAL_RFSPI_CMD_QUEUE_T& q = g_spiCmdQueue;
    while (q.firstCmd != nullptr) {
        HAL_RFSPI_CMD_T& cmd = *q.firstCmd;
        // Stops at the first command that does not fit, so the order is kept; with nextFrame set,
        // the rest waits in the list for a later call.
        if (cmd.byteQty > room || slots <= 0) {
            if (!nextFrame) {
                hal_DbgAssert("Remaining commands in queue at FINT: spaceLeft=%d,cmdLeft=%d", static_cast<int>(room), static_cast<int>(slots));
            }
            break;
        }
        CopyToFifo(cmd);
        hwp_rfSpi->cmdFifo = cmd.byteQty | (cmd.maskable ? RF_SPI_CMD_MASKABLE : 0u);
        {
            CriticalSection cs;
            fifo.addedData = static_cast<UINT16>(fifo.addedData + cmd.byteQty);
        }
        room -= cmd.byteQty;
        --slots;
        q.firstCmd = cmd.next;
    }
    CriticalSection cs;
    // The count goes to the channel and is zeroed in one critical section, so no byte is handed
    // over twice.
    hwp_ifc->rfSpi.tc = fifo.addedData;
    fifo.addedData = 0;
}

extern "C" void hal_RfspiFlushFifo(void)
{
    hal_RfspiInitQueue();
    hal_RfspiWaitInactive();
    hwp_rfSpi->ctrl = RF_SPI_CTRL_FLUSH;
}

extern "C" void hal_RfspiSetupFifo(void)
{
    g_spiDataFifo.curPos = 0;
    g_spiDataFifo.addedData = 0;
    hal_TcuClrAllEvents();
    for (UINT32 i = 0; i < kSetupSettleLoops; ++i) { asm volatile("" ::: "memory"); }   // lets the events settle
    hal_RfspiFlushFifo();
    CheckStatus("<1> RFSPI status error: 0x%08x");
    hwp_ifc->rfSpi.control = IFC_CONTROL_DISABLE;
    hwp_ifc->rfSpi.tc = 0;
    // Flushed again now that the channel is off, for bytes it passed on after the first flush.
    hal_RfspiFlushFifo();
    const UINT32 start = static_cast<UINT32>(reinterpret_cast<uintptr_t>(g_spiDataFifo.data));
    hwp_ifc->rfSpi.startAddr = start;
    hwp_ifc->rfSpi.endAddr = start + HAL_RFSPI_FIFO_SIZE;
    hwp_ifc->rfSpi.control = IFC_CONTROL_ENABLE;
    CheckStatus("<2> RFSPI status error: 0x%08x");
}

extern "C" void hal_RfspiGetStatus(HAL_RFSPI_STATUS_T* status, BOOL clear)
{
    const UINT32 s = hwp_rfSpi->status;
    const auto bit = [s](UINT32 n) { return static_cast<BOOL>((s >> n) & 1u); };
    *status = HAL_RFSPI_STATUS_T{bit(0), bit(1), bit(6), bit(7), bit(14), bit(15), bit(22), bit(23), bit(30), bit(31),
                                 static_cast<UINT8>(Field(s, RF_SPI_CMD_LEVEL_SHIFT, RF_SPI_LEVEL_MASK)),
                                 static_cast<UINT8>(Field(s, RF_SPI_DATA_LEVEL_SHIFT, RF_SPI_LEVEL_MASK)),
                                 static_cast<UINT8>(Field(s, RF_SPI_RX_LEVEL_SHIFT, RF_SPI_RX_LEVEL_MASK))};
    if (clear) { hwp_rfSpi->status = kStatusErrorClear; }
}
