// The three I2C masters: one byte per command. The firmware writes the byte to send into the
// data register and a command (start, write, read, stop, no-acknowledge) into the command
// register; the controller sets "command done" once the byte has gone out (and its acknowledge
// came back) or has come in.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

constexpr uint32_t I2C_MASTER_QTY = 3;

struct HWP_I2C_MASTER_T {
    Reg32 ctrl;           // 0x00 bit 0 enable, bits 16-31 clock divider
    Reg32 status;         // 0x04 r: bit 4 done, bit 8 transfer in progress, bit 16 bus busy, bit 20 no acknowledge
    Reg32 txrxBuffer;     // 0x08 w: the byte to send; r: the byte received
    Reg32 cmd;            // 0x0C w: I2C_MASTER_CMD_* bits
    Reg32 irqClr;         // 0x10 w: 1 clears "command done"
};
static_assert(offsetof(HWP_I2C_MASTER_T, irqClr) == 0x10);

constexpr uint32_t REG_I2C_MASTER(uint32_t bus) { return REG_I2C_MASTER_BASE + bus * REG_I2C_MASTER_STRIDE; }
#define hwp_i2cMaster(bus) HX_BLOCK(HWP_I2C_MASTER_T, REG_I2C_MASTER(bus))

constexpr uint32_t I2C_MASTER_CTRL_ENABLE         = 1u << 0;
constexpr uint32_t I2C_MASTER_CTRL_DIVIDER_SHIFT  = 16;
constexpr uint32_t I2C_MASTER_CTRL_DIVIDER_MASK   = 0xFFFFu;
constexpr uint32_t I2C_MASTER_STATUS_DONE         = 1u << 4;
constexpr uint32_t I2C_MASTER_STATUS_TIP          = 1u << 8;    // a byte is on the bus
constexpr uint32_t I2C_MASTER_STATUS_BUSY         = 1u << 16;   // between a start and a stop
constexpr uint32_t I2C_MASTER_STATUS_NACK         = 1u << 20;   // the last byte sent was not acknowledged
constexpr uint32_t I2C_MASTER_IRQ_CLR_DONE        = 1u << 0;
constexpr uint32_t I2C_MASTER_CMD_NACK            = 0x1u;       // with READ: the master does not acknowledge
constexpr uint32_t I2C_MASTER_CMD_READ            = 0x10u;
constexpr uint32_t I2C_MASTER_CMD_STOP            = 0x100u;
constexpr uint32_t I2C_MASTER_CMD_WRITE           = 0x1000u;
constexpr uint32_t I2C_MASTER_CMD_START           = 0x10000u;
// The bus clock: the system clock / (5 (divider + 2)) (100 kHz: divider = f / 500000 - 2).
constexpr uint32_t I2C_MASTER_CLOCKS_PER_DIVIDER  = 5;
