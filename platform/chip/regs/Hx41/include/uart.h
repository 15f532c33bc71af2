// The two general-purpose UARTs (UART 1 at REG_UART1_BASE, UART 2 at REG_UART2_BASE): a 32-byte
// receive FIFO, a 16-byte transmit FIFO, both fed or drained by the system IFC on the port's
// request lines, RTS driven by the firmware or by the receive level (automatic flow control),
// and one interrupt line per port. The bit rate comes from the port's divider word in system
// control (HWP_SYS_CTRL_T::cfgClkUart).
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_UART_T {
    Reg32 ctrl;           // 0x00 UART_CTRL_*
    Reg32 status;         // 0x04 r: receive level, transmit free space, busy, errors; w 1: clears the errors
    Reg32 rxtx;           // 0x08 r: next received byte; w: a byte into the transmit FIFO
    Reg32 irqMask;        // 0x0C the causes (UART_IRQ_*) that raise the line
    Reg32 irqCause;       // 0x10 r: masked causes (bits 0-9) and raw causes (bits 16-25); w: 1 clears
    Reg32 triggers;       // 0x14 receive trigger (bits 0-4), transmit trigger (8-11), AFC level (16-20)
    Reg32 cmdSet;         // 0x18 w: 1 sets the command bit (UART_CMD_*)
    Reg32 cmdClr;         // 0x1C w: 1 clears it
};
static_assert(offsetof(HWP_UART_T, irqCause) == 0x10);
static_assert(offsetof(HWP_UART_T, cmdClr) == 0x1C);

#define hwp_uart1 HX_BLOCK(HWP_UART_T, REG_UART1_BASE)
#define hwp_uart2 HX_BLOCK(HWP_UART_T, REG_UART2_BASE)

constexpr uint32_t UART_RX_FIFO_DEPTH = 32;
constexpr uint32_t UART_TX_FIFO_DEPTH = 16;

constexpr uint32_t UART_CTRL_ENABLE       = 1u << 0;
constexpr uint32_t UART_CTRL_DATA_8       = 1u << 1;    // else 7 data bits
constexpr uint32_t UART_CTRL_STOP_2       = 1u << 2;    // else 1 stop bit
constexpr uint32_t UART_CTRL_PARITY_MASK  = 0x38u;      // 0 none, 0x08 odd, 0x18 even, 0x28 space, 0x38 mark
constexpr uint32_t UART_CTRL_IRDA         = 0x300000u;
constexpr uint32_t UART_CTRL_AFC          = 1u << 23;   // RTS drops at the AFC level of the receive FIFO
constexpr uint32_t UART_CTRL_LOOP_BACK    = 1u << 24;   // transmitted bytes come back as received
constexpr uint32_t UART_CTRL_BASE         = 0xD0400001u; // receiver, transmitter and line on

constexpr uint32_t UART_STATUS_RX_LEVEL_MASK = 0x3Fu;
constexpr uint32_t UART_STATUS_TX_SPACE_SHIFT = 8;
constexpr uint32_t UART_STATUS_TX_SPACE_MASK = 0x1Fu << UART_STATUS_TX_SPACE_SHIFT;
constexpr uint32_t UART_STATUS_TX_BUSY       = 1u << 14;
constexpr uint32_t UART_STATUS_RX_OVERFLOW   = 1u << 16;   // a byte arrived with the receive FIFO full: lost
constexpr uint32_t UART_STATUS_TX_OVERFLOW   = 1u << 17;   // a byte written into a full transmit FIFO: lost
constexpr uint32_t UART_STATUS_RX_PARITY     = 1u << 18;
constexpr uint32_t UART_STATUS_RX_FRAMING    = 1u << 19;
constexpr uint32_t UART_STATUS_RX_BREAK      = 1u << 20;
constexpr uint32_t UART_STATUS_ERRORS        = 0x1Fu << 16;

// Causes, in the order of the driver's status word; the cause register shows the raw ones from
// bit UART_IRQ_RAW_SHIFT up.
constexpr uint32_t UART_IRQ_TX_MODEM_STATUS  = 1u << 0;
constexpr uint32_t UART_IRQ_RX_DATA_AVAILABLE = 1u << 1;   // receive level above the trigger
constexpr uint32_t UART_IRQ_TX_DATA_NEEDED   = 1u << 2;    // transmit level at or below the trigger
constexpr uint32_t UART_IRQ_RX_TIMEOUT       = 1u << 3;    // bytes wait and the line has been quiet
constexpr uint32_t UART_IRQ_RX_LINE_ERR      = 1u << 4;    // an error flag of the status word is set
constexpr uint32_t UART_IRQ_TX_DMA_DONE      = 1u << 5;
constexpr uint32_t UART_IRQ_RX_DMA_DONE      = 1u << 6;
constexpr uint32_t UART_IRQ_RX_DMA_TIMEOUT   = 1u << 7;    // a receive DMA got bytes, then the line went quiet
constexpr uint32_t UART_IRQ_ALL              = 0x3FFu;
constexpr uint32_t UART_IRQ_RAW_SHIFT        = 16;
// A receive is "quiet" after this many character times without a new byte.
constexpr uint32_t UART_RX_TIMEOUT_CHARS     = 4;

constexpr uint32_t UART_TRIG_RX_MASK   = 0x1Fu;
constexpr uint32_t UART_TRIG_TX_SHIFT  = 8;
constexpr uint32_t UART_TRIG_TX_MASK   = 0xFu << UART_TRIG_TX_SHIFT;
constexpr uint32_t UART_TRIG_AFC_SHIFT = 16;
constexpr uint32_t UART_TRIG_AFC_MASK  = 0x1Fu << UART_TRIG_AFC_SHIFT;

constexpr uint32_t UART_CMD_RTS           = 1u << 5;
constexpr uint32_t UART_CMD_RX_FIFO_RESET = 1u << 6;
constexpr uint32_t UART_CMD_TX_FIFO_RESET = 1u << 7;

// The system IFC's request lines (an even request moves memory to the UART).
constexpr uint32_t IFC_REQ_UART1_TX = 10;
constexpr uint32_t IFC_REQ_UART1_RX = 11;
constexpr uint32_t IFC_REQ_UART2_TX = 12;
constexpr uint32_t IFC_REQ_UART2_RX = 13;

// The divider word of each supported bit rate (the port's clock is the 26 MHz crystal).
struct UART_DIVIDER_T {
    uint32_t baud;
    uint32_t divider;
};
constexpr UART_DIVIDER_T UART_DIVIDERS[] = {
    {1200, 0xA94401},   {2400, 0x54A001},   {4800, 0x2A5001},   {9600, 0x152801},
    {14400, 0xE1C01},   {19200, 0xA9401},   {28800, 0x70C01},   {33600, 0x1E3405},
    {38400, 0xA9402},   {57600, 0x23440A},  {115200, 0x1C401},  {230400, 0x46805},
    {460800, 0x2C1464}, {921600, 0x3801},   {1300000, 0x2801},  {1625000, 0x2001},
    {2166700, 0x1801},  {3250000, 0x1001},
};
// The bit rate a divider word gives, 0 for a word of no supported rate.
constexpr uint32_t UART_BaudOfDivider(uint32_t divider)
{
    for (const UART_DIVIDER_T& d : UART_DIVIDERS) {
        if (d.divider == divider) { return d.baud; }
    }
    return 0;
}
