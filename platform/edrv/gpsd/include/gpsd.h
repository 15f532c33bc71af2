// The ring-buffered UART driver: a byte stream over a UART of the UART driver, for the GPS
// receiver and every SDK UART. Received bytes are collected by receive DMA into a 4 KB read ring,
// with RTS flow control when it is asked for, and the device's callback is told after each
// arrival; written bytes go out of a 4 KB write ring by transmit DMA in pieces of 512 bytes.
#pragma once

#include "cs_types.h"
#include "hal_uart.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GPSD_RING_SIZE 4096
#define GPSD_RX_PIECE 1024
#define GPSD_TX_PIECE 512
#define GPSD_NO_FLOW_CONTROL 16
#define GPSD_TIMEOUT 0xFFFF

typedef struct {
    UINT8 Buf[GPSD_RING_SIZE];
    UINT16 Get;          // next byte to read
    UINT16 Put;          // next byte to write
    UINT16 Buf_len;      // a power of two: indices wrap with Buf_len - 1
    UINT8 NotEmpty;      // tells a full ring from an empty one when Get equals Put
    UINT8 Name[10];      // "Tx " or "Rx "
} CircularBuf;

typedef struct {
    UINT8 rx_buf[GPSD_RX_PIECE];    // target of the receive DMA
    UINT8 tx_buf[GPSD_TX_PIECE];    // source of the transmit DMA
} Uart_hw_buf;

typedef void (*GPSD_RX_CALLBACK_T)(HAL_UART_ID_T id);

typedef struct {
    UINT8 port;          // 0 when closed, else the UART id
    UINT8 RecMbx;
    UINT8 RxPending;     // a receive DMA is armed
    UINT8 RxUseDMA;
    UINT8 TxUseDMA;
    HAL_UART_CFG_T uartCfg;
    HAL_UART_IRQ_STATUS_T mask;
    GPSD_RX_CALLBACK_T registered_func;
    Uart_hw_buf* pUart_hw_buf;
    CircularBuf* pWriteBuf;
    CircularBuf* pReadBuf;
    UINT8 Next;
    UINT32 rxOverflows;  // times received bytes were lost in the UART (overflow errors seen)
} DEVICE;

typedef struct {
    UINT32 baud;
    UINT32 dataBits;     // HAL values
    UINT32 stopBits;
    UINT32 parity;
    UINT8 flowControl;   // an afc value; GPSD_NO_FLOW_CONTROL for none
    UINT8 xonChar;
    UINT8 xoffChar;
    UINT32 DSRCheck;
} UARTDCBStruct;

extern DEVICE Uart_Dev[2];

// Opens the port with cfg's rate, data bits, stop bits and parity, no flow control, and
// registers callfunc. FALSE when the device is already open.
BOOL user_uart_open(HAL_UART_ID_T id, HAL_UART_CFG_T cfg, GPSD_RX_CALLBACK_T callfunc);
BOOL user_uart_close(HAL_UART_ID_T id);
BOOL gpsd_uart_open(HAL_UART_ID_T id, UARTDCBStruct* pDcb);
void gpsd_uart_set_dcb_config(HAL_UART_ID_T id, UARTDCBStruct* pDcb);
BOOL gpsd_uart_close(HAL_UART_ID_T id);
void gpsd_uart_register_rx_cb(HAL_UART_ID_T id, GPSD_RX_CALLBACK_T callfunc);
// Up to NumToRead bytes of the read ring; 0 when the device is not open.
UINT16 GPS_UART_GetBytes(HAL_UART_ID_T id, UINT8* pBuff, UINT16 NumToRead, UINT8* pstate);
// Queues and sends the bytes: NumToWrite, 0 when the device is not open, GPSD_TIMEOUT when the
// transmitter has not become idle within 2 s (the peer holds the line).
UINT16 GPS_UART_PutBytes(HAL_UART_ID_T id, UINT8* pBuff, UINT16 NumToWrite);
// The overflow errors the device's UART has reported since it was opened (bytes lost).
UINT32 gpsd_uart_rx_overflows(HAL_UART_ID_T id);
void gpsd_uart1_irq_handler(HAL_UART_IRQ_STATUS_T status, HAL_UART_ERROR_STATUS_T errors, UINT32 param);
void gpsd_uart2_irq_handler(HAL_UART_IRQ_STATUS_T status, HAL_UART_ERROR_STATUS_T errors, UINT32 param);

#ifdef __cplusplus
}
#endif
