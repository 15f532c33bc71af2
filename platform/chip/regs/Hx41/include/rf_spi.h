// The RF SPI: programming words to the transceiver. Immediate transfers push their bytes into
// the data FIFO, their byte count into the command FIFO, and start.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_RF_SPI_T {
    Reg32 cfg;            // 0x00 bit 0 enable, bit 4 input enable, bits 20-16 frame size ...
    Reg32 status;         // 0x04 r: bit 0 active, 8-12 command level, 16-20 data level, 24-26 RX level
    Reg32 rxData;         // 0x08 r: the oldest received byte
    Reg32 ctrl;           // 0x0C w: RF_SPI_CTRL_SEND, RF_SPI_CTRL_FLUSH_IMM, RF_SPI_CTRL_CLOSE
    Reg32 cmdFifo;        // 0x10 w: byte count of the next transfer (bit 31 maskable)
    Reg32 dataFifo;       // 0x14 w: one byte into the data FIFO
    Reg32 reserved18[2];  // 0x18
    Reg32 irqCause;       // 0x20
    Reg32 reserved24[2];  // 0x24
    Reg32 clkDivider;     // 0x2C bits 1-6
};
static_assert(offsetof(HWP_RF_SPI_T, dataFifo) == 0x14);
static_assert(offsetof(HWP_RF_SPI_T, clkDivider) == 0x2C);

#define hwp_rfSpi HX_BLOCK(HWP_RF_SPI_T, REG_RF_SPI_BASE)

constexpr uint32_t RF_SPI_STATUS_ACTIVE      = 1u << 0;
constexpr uint32_t RF_SPI_CMD_LEVEL_SHIFT    = 8;
constexpr uint32_t RF_SPI_DATA_LEVEL_SHIFT   = 16;
constexpr uint32_t RF_SPI_RX_LEVEL_SHIFT     = 24;
constexpr uint32_t RF_SPI_LEVEL_MASK         = 0x1Fu;
constexpr uint32_t RF_SPI_RX_LEVEL_MASK      = 0x7u;
constexpr uint32_t RF_SPI_CTRL_SEND          = 1u;
constexpr uint32_t RF_SPI_CTRL_FLUSH         = 0x100u;
constexpr uint32_t RF_SPI_CTRL_FLUSH_IMM     = 0x10100u;
constexpr uint32_t RF_SPI_CMD_MASKABLE       = 1u << 31;
constexpr uint32_t RF_SPI_STATUS_ERRORS      = 0x00C0C000u;   // command and data over/underflow
constexpr uint32_t RF_SPI_CTRL_CLOSE         = 0x80000000u;
constexpr uint32_t RF_SPI_CFG_INPUT_EN       = 1u << 4;
constexpr uint32_t RF_SPI_CFG_FRAME_SHIFT    = 16;
constexpr uint32_t RF_SPI_CFG_FRAME_MASK     = 0x1Fu << RF_SPI_CFG_FRAME_SHIFT;
// The boot-time configuration of the transceiver link.
constexpr uint32_t RF_SPI_CFG_BOOT           = 0x91DB2E45u;
// A transceiver word: write bit 0, 9-bit register address, 18-bit value, sent MSB first.
constexpr uint32_t RF_SPI_XCV_READ           = 0x80u;
