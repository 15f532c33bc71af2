// The debug-host UART: the host trace link's wire. Target-to-host bytes leave from its transmit
// FIFO, fed by the system IFC's channel for request IFC_REQ_DEBUG_UART_TX; host-to-target bytes
// wait in its receive FIFO until the idle task reads them.
//
// Of the addresses that name "the debug UART", this block at 0xA1A14000 is the trace link's.
// 0xA1A15000, which the boot ROM's UART monitor probes, is a general UART, not this one; and the
// status word the shutdown path waits on is this block's +0x04 (TX active, bit 30), not the RTC's
// command register at 0xA1A0A004.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_DEBUG_UART_T {
    Reg32 ctrl;           // 0x00 DEBUG_UART_CTRL_ENABLE and the line settings (0x15203 for the link)
    Reg32 status;         // 0x04 r: bytes in the receive FIFO (bits 4-0), DEBUG_UART_STATUS_TX_ACTIVE
    Reg32 data;           // 0x08 w: a byte into the transmit FIFO; r: the next received byte
    Reg32 triggers;       // 0x0C FIFO trigger levels (10 for the link)
    Reg32 reserved10;     // 0x10
    Reg32 divider;        // 0x14 bit-clock divider (2759 for the link)
};
static_assert(offsetof(HWP_DEBUG_UART_T, data) == 0x08);
static_assert(offsetof(HWP_DEBUG_UART_T, divider) == 0x14);

#define hwp_debugUart HX_BLOCK(HWP_DEBUG_UART_T, REG_DEBUG_UART_BASE)

constexpr uint32_t DEBUG_UART_CTRL_ENABLE       = 1u << 0;
constexpr uint32_t DEBUG_UART_STATUS_RX_LEVEL   = 0x1Fu;
constexpr uint32_t DEBUG_UART_STATUS_TX_ACTIVE  = 1u << 30;   // bytes still queued or on the wire
constexpr uint32_t DEBUG_UART_RX_FIFO_DEPTH     = 31;
constexpr uint32_t DEBUG_UART_TX_FIFO_DEPTH     = 16;

// The system IFC's request lines of this UART (an even request moves memory to the peripheral).
constexpr uint32_t IFC_REQ_DEBUG_UART_TX        = 8;
constexpr uint32_t IFC_REQ_DEBUG_UART_RX        = 9;
