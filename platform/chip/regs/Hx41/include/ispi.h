// The internal SPI: 16-bit register accesses to the power-management die (chip select 0), the
// analog baseband (1) and the FM block (2). A frame is one 32-bit word pushed into the TX FIFO.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_ISPI_T {
    Reg32 ctrl;           // 0x00
    Reg32 status;         // 0x04 r: bit 0 busy, bits 16-20 TX FIFO room, bits 24-28 RX words
    Reg32 fifo;           // 0x08 w: a frame into the TX FIFO; r: the oldest received word
    Reg32 cfg;            // 0x0C clock divider in bits 25-16, bit 28 cleared at divider update
};
static_assert(offsetof(HWP_ISPI_T, cfg) == 0x0C);

#define hwp_ispi HX_BLOCK(HWP_ISPI_T, REG_ISPI_BASE)

constexpr uint32_t ISPI_STATUS_BUSY       = 1u << 0;
constexpr uint32_t ISPI_TX_ROOM_SHIFT     = 16;
constexpr uint32_t ISPI_RX_LEVEL_SHIFT    = 24;
constexpr uint32_t ISPI_LEVEL_MASK        = 0x1Fu;
constexpr uint32_t ISPI_FIFO_DEPTH        = 16;
constexpr uint32_t ISPI_CFG_DIVIDER_SHIFT = 16;
constexpr uint32_t ISPI_CFG_DIVIDER_MASK  = 0x3FFu;
constexpr uint32_t ISPI_CFG_BIT28         = 1u << 28;
// Frame: chip select in bits 30-29, read in bit 25, register in bits 24-16, data in bits 15-0.
constexpr uint32_t ISPI_FRAME_READ        = 1u << 25;
constexpr uint32_t ISPI_CS_SHIFT          = 29;
constexpr uint32_t ISPI_REG_SHIFT         = 16;
constexpr uint32_t ISPI_REG_MASK          = 0x1FFu;

constexpr uint32_t IspiFrame(uint32_t cs, uint32_t reg, uint32_t data)
{
    return (cs << ISPI_CS_SHIFT) | ((reg & ISPI_REG_MASK) << ISPI_REG_SHIFT) | (data & 0xFFFFu);
}
constexpr uint32_t IspiReadFrame(uint32_t cs, uint32_t reg) { return IspiFrame(cs, reg, 0) | ISPI_FRAME_READ; }
static_assert(IspiReadFrame(0, 20) == ((20u << 16) | 0x2000000u));
static_assert(IspiFrame(2, 1, 0x1234) == 0x40011234u);
