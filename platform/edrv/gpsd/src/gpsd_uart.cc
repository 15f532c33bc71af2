// The devices: opening, the receive path (interrupt context) and the readers' and writers' calls.
#include <algorithm>

#include "gpsd.h"
#include "gpsd_ring.h"
#include "hal_critical_section.h"
#include "hal_timers.h"
#include "hal_wait.h"
#include "hx41_ram_layout.h"
#include "uart.h"

extern "C" {
DEVICE Uart_Dev[2];
}

namespace {

using gpsd::RingFree;
using gpsd::RingGet;
using gpsd::RingPut;
using gpsd::RingReset;
using gpsd::RingUsed;

constexpr UINT32 kTxIdleTimeout = 0x8000;         // ticks: 2 s
constexpr UINT32 kRearmFree = 2 * GPSD_RX_PIECE;   // free space that lets the interrupt path re-arm
constexpr UINT32 kFifoModeRtsFree = 32;
// A purged IFC FIFO (a few words) reaches memory within a few bus cycles; a channel that has not
// emptied it after 2 ticks is broken, and the receive interrupt has no one to give an error to.
constexpr UINT32 kIfcPurgeTicks = 2;

CircularBuf g_rings[2][2];   // per device: write ring, read ring

static_assert(sizeof(Uart_hw_buf) == HX_GPSD_HW_BUFFER_SIZE);

Uart_hw_buf* HwBuffer(unsigned index)
{
    return reinterpret_cast<Uart_hw_buf*>(static_cast<uintptr_t>(HX_GPSD_HW_BUFFER_BASE + index * HX_GPSD_HW_BUFFER_SIZE));
}

// The open device of that id, or null.
DEVICE* OpenDevice(UINT32 id)
{
    if (id != HAL_UART_1 && id != HAL_UART_2) { return nullptr; }
    DEVICE& dev = Uart_Dev[id - 1];
    return dev.port == 0 ? nullptr : &dev;
}

HAL_UART_ID_T IdOf(const DEVICE& dev) { return static_cast<HAL_UART_ID_T>(dev.port); }
bool FlowControl(const DEVICE& dev) { return dev.uartCfg.afc != HAL_UART_AFC_MODE_DISABLE; }

void SetRts(const DEVICE& dev, BOOL ready)
{
    if (FlowControl(dev)) { hal_UartSetRts(IdOf(dev), ready); }
}

void ArmReceive(DEVICE& dev)
{
    SetRts(dev, TRUE);
    // No free IFC channel: the next reader's call tries again.
    dev.RxPending = hal_UartGetData(IdOf(dev), dev.pUart_hw_buf->rx_buf, GPSD_RX_PIECE) != 0 ? TRUE : FALSE;
}

void DealWith_UartRxIrq(DEVICE* pDev, BOOL DMA_used, BOOL Timeout)
{
    DEVICE& dev = *pDev;
    const HAL_UART_ID_T id = IdOf(dev);
    if (DMA_used) {
        UINT32 received = GPSD_RX_PIECE;
        if (Timeout) {
            hal_UartRxDmaPurgeFifo(id);
            hal_WaitOrDie("IFC status: UART receive FIFO empty", kIfcPurgeTicks, [id] { return hal_UartRxDmaFifoEmpty(id) != FALSE; });
            const UINT32 remaining = hal_UartRxDmaLevel(id);
            received = remaining >= GPSD_RX_PIECE ? 0 : GPSD_RX_PIECE - remaining;
            hal_WaitOrDie("IFC status: UART receive stopped", kIfcPurgeTicks, [id] { return hal_UartRxDmaStop(id) != FALSE; });
        }
        (void)RingPut(*dev.pReadBuf, dev.pUart_hw_buf->rx_buf, received);
        if (RingFree(*dev.pReadBuf) > kRearmFree) {
            ArmReceive(dev);
        } else {
            SetRts(dev, FALSE);   // reception waits until a reader has made room
            dev.RxPending = FALSE;
        }
    } else {
        for (;;) {
            const UINT32 room = std::min<UINT32>(GPSD_RX_PIECE, RingFree(*dev.pReadBuf));
            const UINT32 n = hal_UartGetData(id, dev.pUart_hw_buf->rx_buf, room);
            if (n == 0) { break; }
            (void)RingPut(*dev.pReadBuf, dev.pUart_hw_buf->rx_buf, n);
        }
        if (RingFree(*dev.pReadBuf) <= kFifoModeRtsFree) { SetRts(dev, FALSE); }
    }
    if (dev.pUart_hw_buf != nullptr && dev.registered_func != nullptr) { dev.registered_func(id); }
}

void IrqHandler(UINT32 id, HAL_UART_IRQ_STATUS_T status, HAL_UART_ERROR_STATUS_T errors)
{
    DEVICE* dev = OpenDevice(id);
    if (dev == nullptr) { return; }
    if (errors.rxOvflErr) { ++dev->rxOverflows; }
    if (status.rxDmaDone) {
        DealWith_UartRxIrq(dev, TRUE, FALSE);
    } else if (status.rxDmaTimeout) {
        SetRts(*dev, FALSE);
        DealWith_UartRxIrq(dev, TRUE, TRUE);
    } else if (status.rxTimeout) {
        DealWith_UartRxIrq(dev, FALSE, TRUE);
    } else if (status.rxDataAvailable) {
        DealWith_UartRxIrq(dev, FALSE, FALSE);
    }
}

// Waits until the transmitter is idle and its last transmit DMA done; false when that has not
// happened within 2 s (the peer holds the line), tick by tick so that the wait costs little.
bool WaitTxIdle(const DEVICE& dev)
{
    const HAL_UART_ID_T id = IdOf(dev);
    const UINT32 start = hal_TimGetUpTime();
    for (;;) {
        if (hal_UartTxFinished(id) && (!dev.TxUseDMA || hal_UartTxDmaDone(id))) { return true; }
        if (hal_TimGetUpTime() - start > kTxIdleTimeout) { return false; }
        hal_TimDelay(1);
    }
}

// Sends what the write ring holds: by DMA in pieces through tx_buf, or through the FIFO.
bool EmptyWriteRing(DEVICE& dev)
{
    const HAL_UART_ID_T id = IdOf(dev);
    CircularBuf& ring = *dev.pWriteBuf;
    while (RingUsed(ring) != 0) {
        if (dev.TxUseDMA) {
            if (!WaitTxIdle(dev)) { return false; }
            const UINT32 n = RingGet(ring, dev.pUart_hw_buf->tx_buf, GPSD_TX_PIECE);
            (void)hal_UartSendData(id, dev.pUart_hw_buf->tx_buf, n);
            continue;
        }
        const UINT32 start = hal_TimGetUpTime();
        UINT32 space = 0;
        while ((space = hal_UartTxFifoAvailable(id)) == 0) {
            if (hal_TimGetUpTime() - start > kTxIdleTimeout) { return false; }
            hal_TimDelay(1);
        }
        UINT8 bytes[UART_TX_FIFO_DEPTH];
        const UINT32 n = RingGet(ring, bytes, std::min<UINT32>(space, sizeof bytes));
        (void)hal_UartSendData(id, bytes, n);
    }
    return true;
}

}  // namespace

extern "C" {

void gpsd_uart1_irq_handler(HAL_UART_IRQ_STATUS_T status, HAL_UART_ERROR_STATUS_T errors, UINT32)
{
    IrqHandler(HAL_UART_1, status, errors);
}

void gpsd_uart2_irq_handler(HAL_UART_IRQ_STATUS_T status, HAL_UART_ERROR_STATUS_T errors, UINT32)
{
    IrqHandler(HAL_UART_2, status, errors);
}

BOOL gpsd_uart_open(HAL_UART_ID_T id, UARTDCBStruct* pDcb)
{
    if ((id != HAL_UART_1 && id != HAL_UART_2) || pDcb == nullptr || OpenDevice(id) != nullptr) { return FALSE; }
    const unsigned index = id - 1;
    DEVICE& dev = Uart_Dev[index];
    dev = DEVICE{};
    dev.pWriteBuf = &g_rings[index][0];
    dev.pReadBuf = &g_rings[index][1];
    dev.pUart_hw_buf = HwBuffer(index);
    RingReset(*dev.pWriteBuf, "Tx ");
    RingReset(*dev.pReadBuf, "Rx ");
    dev.RecMbx = 0;
    dev.port = static_cast<UINT8>(id);
    gpsd_uart_set_dcb_config(id, pDcb);
    return TRUE;
}

void gpsd_uart_set_dcb_config(HAL_UART_ID_T id, UARTDCBStruct* pDcb)
{
    DEVICE* dev = OpenDevice(id);
    if (dev == nullptr || pDcb == nullptr) { return; }
    dev->RxUseDMA = TRUE;
    dev->TxUseDMA = TRUE;
    dev->uartCfg = HAL_UART_CFG_T{static_cast<HAL_UART_DATA_BITS_T>(pDcb->dataBits),
                                  static_cast<HAL_UART_STOP_BITS_QTY_T>(pDcb->stopBits),
                                  static_cast<HAL_UART_PARITY_CFG_T>(pDcb->parity),
                                  HAL_UART_RX_TRIG_1,
                                  HAL_UART_TX_TRIG_EMPTY,
                                  static_cast<HAL_UART_AFC_MODE_T>(pDcb->flowControl),
                                  HAL_UART_IRDA_MODE_DISABLE,
                                  static_cast<HAL_UART_BAUD_RATE_T>(pDcb->baud),
                                  HAL_UART_TRANSFERT_MODE_DMA_IRQ,
                                  HAL_UART_TRANSFERT_MODE_DMA_IRQ};
    // The receive pieces end by their done or the line's quiet; a lost byte (the receive FIFO
    // overflowing while no receive is armed and the peer does not honour RTS) is reported too.
    dev->mask = HAL_UART_IRQ_STATUS_T{};
    dev->mask.rxDmaDone = 1;
    dev->mask.rxDmaTimeout = 1;
    dev->mask.rxLineErr = 1;
    hal_UartEnable(id, FALSE, FALSE);
    hal_UartClose(id);
    hal_UartOpen(id, &dev->uartCfg);
    hal_UartClearErrorStatus(id);
    if (FlowControl(*dev)) { hal_UartSetRts(id, TRUE); }
    hal_UartIrqSetHandler(id, id == HAL_UART_1 ? gpsd_uart1_irq_handler : gpsd_uart2_irq_handler, 0);
    CriticalSection cs;
    hal_UartIrqSetMask(id, dev->mask);
    if (dev->RxUseDMA) { ArmReceive(*dev); }
}

BOOL gpsd_uart_close(HAL_UART_ID_T id)
{
    DEVICE* dev = OpenDevice(id);
    if (dev == nullptr) { return FALSE; }
    hal_UartIrqSetMask(id, HAL_UART_IRQ_STATUS_T{});
    hal_UartFifoFlush(id);
    hal_UartClose(id);
    hal_UartDisable(id);
    CriticalSection cs;
    dev->port = 0;
    dev->registered_func = nullptr;
    dev->pUart_hw_buf = nullptr;
    dev->pWriteBuf = nullptr;
    dev->pReadBuf = nullptr;
    return TRUE;
}

void gpsd_uart_register_rx_cb(HAL_UART_ID_T id, GPSD_RX_CALLBACK_T callfunc)
{
    if (DEVICE* dev = OpenDevice(id)) { dev->registered_func = callfunc; }
}

BOOL user_uart_open(HAL_UART_ID_T id, HAL_UART_CFG_T cfg, GPSD_RX_CALLBACK_T callfunc)
{
    UARTDCBStruct dcb{static_cast<UINT32>(cfg.rate), static_cast<UINT32>(cfg.data), static_cast<UINT32>(cfg.stop),
                      static_cast<UINT32>(cfg.parity), GPSD_NO_FLOW_CONTROL, 0, 0, 0};
    if (!gpsd_uart_open(id, &dcb)) { return FALSE; }
    gpsd_uart_register_rx_cb(id, callfunc);
    return TRUE;
}

BOOL user_uart_close(HAL_UART_ID_T id) { return gpsd_uart_close(id); }

UINT16 GPS_UART_GetBytes(HAL_UART_ID_T id, UINT8* pBuff, UINT16 NumToRead, UINT8* pstate)
{
    DEVICE* dev = OpenDevice(id);
    if (dev == nullptr || pBuff == nullptr) { return 0; }
    const UINT32 n = RingGet(*dev->pReadBuf, pBuff, NumToRead);
    CriticalSection cs;
    if (dev->RxUseDMA && !dev->RxPending && RingFree(*dev->pReadBuf) > GPSD_RX_PIECE) { ArmReceive(*dev); }
    return static_cast<UINT16>(n);
}

// Writes of any length go through the write ring in turns of at most its size.
UINT16 GPS_UART_PutBytes(HAL_UART_ID_T id, UINT8* pBuff, UINT16 NumToWrite)
{
    DEVICE* dev = OpenDevice(id);
    if (dev == nullptr || dev->pWriteBuf == nullptr || (pBuff == nullptr && NumToWrite != 0)) { return 0; }
    if (!WaitTxIdle(*dev)) { return GPSD_TIMEOUT; }
    UINT32 done = 0;
    while (done < NumToWrite) {
        const UINT32 n = std::min<UINT32>(NumToWrite - done, RingFree(*dev->pWriteBuf));
        (void)RingPut(*dev->pWriteBuf, pBuff + done, n);
        done += n;
        if (!EmptyWriteRing(*dev)) {
            RingReset(*dev->pWriteBuf, "Tx ");   // what the peer did not take is dropped
            return GPSD_TIMEOUT;
        }
    }
    return NumToWrite;
}

UINT32 gpsd_uart_rx_overflows(HAL_UART_ID_T id)
{
    const DEVICE* dev = OpenDevice(id);
    return dev == nullptr ? 0 : dev->rxOverflows;
}

}  // extern "C"
