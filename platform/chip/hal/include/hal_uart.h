// The general UARTs (not the debug-host UART): opening a port with its line settings and bit
// rate, moving data through the FIFOs or the system IFC, one interrupt handler per port, and RTS
// for flow control. Misuse (a bad id, a port not open, an unsupported rate) is a fatal assertion.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { HAL_UART_1 = 1, HAL_UART_2 = 2, HAL_UART_QTY = 3 } HAL_UART_ID_T;

typedef enum { HAL_UART_7_DATA_BITS = 0, HAL_UART_8_DATA_BITS = 1, HAL_UART_DATA_BITS_QTY } HAL_UART_DATA_BITS_T;
typedef enum { HAL_UART_1_STOP_BIT = 0, HAL_UART_2_STOP_BITS = 1, HAL_UART_STOP_BITS_QTY } HAL_UART_STOP_BITS_QTY_T;
typedef enum {
    HAL_UART_NO_PARITY = 0,
    HAL_UART_ODD_PARITY = 1,
    HAL_UART_EVEN_PARITY = 2,
    HAL_UART_SPACE_PARITY = 3,
    HAL_UART_MARK_PARITY = 4,
    HAL_UART_PARITY_QTY
} HAL_UART_PARITY_CFG_T;
typedef enum {
    HAL_UART_RX_TRIG_1 = 0,
    HAL_UART_RX_TRIG_QUARTER = 7,
    HAL_UART_RX_TRIG_HALF = 15,
    HAL_UART_RX_TRIG_3QUARTER = 23,
    HAL_UART_RX_TRIG_NEARFULL = 30,
} HAL_UART_RX_TRIGGER_CFG_T;
typedef enum {
    HAL_UART_TX_TRIG_EMPTY = 0,
    HAL_UART_TX_TRIG_QUARTER = 3,
    HAL_UART_TX_TRIG_HALF = 7,
    HAL_UART_TX_TRIG_3QUARTER = 11,
} HAL_UART_TX_TRIGGER_CFG_T;
// 0-15: RTS drops when the receive FIFO reaches that level plus one.
typedef enum {
    HAL_UART_AFC_MODE_RX_TRIG_1 = 0,
    HAL_UART_AFC_MODE_RX_TRIG_16 = 15,
    HAL_UART_AFC_MODE_DISABLE = 16,
    HAL_UART_AFC_LOOP_BACK = 32,
} HAL_UART_AFC_MODE_T;
typedef enum { HAL_UART_IRDA_MODE_DISABLE = 0, HAL_UART_IRDA_MODE_ENABLE = 1 } HAL_UART_IRDA_MODE_T;
typedef enum {
    HAL_UART_BAUD_RATE_1200 = 1200,
    HAL_UART_BAUD_RATE_2400 = 2400,
    HAL_UART_BAUD_RATE_4800 = 4800,
    HAL_UART_BAUD_RATE_9600 = 9600,
    HAL_UART_BAUD_RATE_14400 = 14400,
    HAL_UART_BAUD_RATE_19200 = 19200,
    HAL_UART_BAUD_RATE_28800 = 28800,
    HAL_UART_BAUD_RATE_33600 = 33600,
    HAL_UART_BAUD_RATE_38400 = 38400,
    HAL_UART_BAUD_RATE_57600 = 57600,
    HAL_UART_BAUD_RATE_115200 = 115200,
    HAL_UART_BAUD_RATE_230400 = 230400,
    HAL_UART_BAUD_RATE_460800 = 460800,
    HAL_UART_BAUD_RATE_921600 = 921600,
    HAL_UART_BAUD_RATE_1300000 = 1300000,
    HAL_UART_BAUD_RATE_1625000 = 1625000,
    HAL_UART_BAUD_RATE_2166700 = 2166700,
    HAL_UART_BAUD_RATE_3250000 = 3250000,
} HAL_UART_BAUD_RATE_T;
typedef enum {
    HAL_UART_TRANSFERT_MODE_DIRECT_POLLING = 0,
    HAL_UART_TRANSFERT_MODE_DIRECT_IRQ = 1,
    HAL_UART_TRANSFERT_MODE_DMA_POLLING = 2,
    HAL_UART_TRANSFERT_MODE_DMA_IRQ = 3,
    HAL_UART_TRANSFERT_MODE_OFF = 4,
} HAL_UART_TRANSFERT_MODE_T;

typedef struct {
    HAL_UART_DATA_BITS_T data;
    HAL_UART_STOP_BITS_QTY_T stop;
    HAL_UART_PARITY_CFG_T parity;
    HAL_UART_RX_TRIGGER_CFG_T rx_trigger;
    HAL_UART_TX_TRIGGER_CFG_T tx_trigger;
    HAL_UART_AFC_MODE_T afc;
    HAL_UART_IRDA_MODE_T irda;
    HAL_UART_BAUD_RATE_T rate;
    HAL_UART_TRANSFERT_MODE_T rx_mode;
    HAL_UART_TRANSFERT_MODE_T tx_mode;
} HAL_UART_CFG_T;

typedef struct {
    UINT32 txModemStatus : 1;
    UINT32 rxDataAvailable : 1;
    UINT32 txDataNeeded : 1;
    UINT32 rxTimeout : 1;
    UINT32 rxLineErr : 1;
    UINT32 txDmaDone : 1;
    UINT32 rxDmaDone : 1;
    UINT32 rxDmaTimeout : 1;
    UINT32 DTR_Rise : 1;
    UINT32 DTR_Fall : 1;
    UINT32 : 22;
} HAL_UART_IRQ_STATUS_T;

typedef struct {
    UINT32 : 16;
    UINT32 rxOvflErr : 1;     // bytes were lost: they arrived with the receive FIFO full
    UINT32 txOvflErr : 1;
    UINT32 rxParityErr : 1;
    UINT32 rxFramingErr : 1;
    UINT32 rxBreakInt : 1;
    UINT32 : 11;
} HAL_UART_ERROR_STATUS_T;

typedef void (*HAL_UART_IRQ_HANDLER_T)(HAL_UART_IRQ_STATUS_T status, HAL_UART_ERROR_STATUS_T errors, UINT32 param);

typedef struct {
    HAL_UART_IRQ_STATUS_T irqMask;
    HAL_UART_IRQ_HANDLER_T irqHandler;
    UINT32 irqParam;
    HAL_UART_TRANSFERT_MODE_T rxMode;
    HAL_UART_TRANSFERT_MODE_T txMode;
    UINT8 rxRequestId;
    UINT8 txRequestId;
    UINT8 rxIfcCh;            // the running transfer's channel, 0xFF when none
    UINT8 txIfcCh;
    BOOL forcingPins;
    BOOL breakIntWakeup;
    BOOL opened;
} HAL_UART_PROP_T;

extern HAL_UART_PROP_T g_halUartPropArray[2];

// The ports' clocks, fetched at each start of the clock tree; both ports closed.
void clkInitUART1(void);
void clkInitUART2(void);
// Pads: RX and TX to the UART, and CTS (with a pull-down) and RTS when asked for.
void hal_UartEnable(UINT8 id, BOOL cts, BOOL rts);
void hal_UartDisable(UINT8 id);
void hal_UartOpen(HAL_UART_ID_T id, const HAL_UART_CFG_T* uartCfg);
void hal_UartClose(HAL_UART_ID_T id);
void hal_UartIrqSetHandler(HAL_UART_ID_T id, HAL_UART_IRQ_HANDLER_T handler, UINT32 param);
void hal_UartIrqSetMask(HAL_UART_ID_T id, HAL_UART_IRQ_STATUS_T mask);
// DMA mode: starts a receive of `length` bytes (its length, or 0 when no IFC channel is free);
// direct mode: the bytes the receive FIFO holds, at most `length`.
UINT32 hal_UartGetData(HAL_UART_ID_T id, UINT8* destAddress, UINT32 length);
// DMA mode: starts a transmit once the previous one is done (its length, else 0); direct mode:
// what fits into the transmit FIFO.
UINT32 hal_UartSendData(HAL_UART_ID_T id, const UINT8* data, UINT32 length);
BOOL hal_UartRxDmaDone(HAL_UART_ID_T id);
BOOL hal_UartTxDmaDone(HAL_UART_ID_T id);
BOOL hal_UartRxDmaStop(HAL_UART_ID_T id);
UINT32 hal_UartRxDmaLevel(HAL_UART_ID_T id);      // bytes the running receive still expects
BOOL hal_UartRxDmaFifoEmpty(HAL_UART_ID_T id);
void hal_UartRxDmaPurgeFifo(HAL_UART_ID_T id);
UINT8 hal_UartRxFifoLevel(HAL_UART_ID_T id);
UINT8 hal_UartTxFifoAvailable(HAL_UART_ID_T id);
BOOL hal_UartTxFinished(HAL_UART_ID_T id);
void hal_UartSetRts(HAL_UART_ID_T id, BOOL ready);
void hal_UartClearErrorStatus(HAL_UART_ID_T id);
void hal_UartFifoFlush(HAL_UART_ID_T id);
// The interrupt entry of module lines 16 (UART 1) and 17 (UART 2).
void hal_UartIrqHandler(UINT8 interruptId);

#ifdef __cplusplus
}
#endif
