// The two general-purpose SPI masters. The control word holds the active chip select's set-up
// (frame size, clock edge, delays); frames go through 16-entry FIFOs, filled by the firmware or by
// the system IFC. The clock divider sits in the configuration register.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

constexpr uint32_t SPI_MASTER_QTY = 2;

struct HWP_SPI_T {
    Reg32 ctrl;           // 0x00 SPI_CTRL_* fields
    Reg32 status;         // 0x04 r: SPI_STATUS_*; w: 1 clears the DMA-done bits, SPI_STATUS_FIFO_FLUSH empties both FIFOs
    Reg32 rxtx;           // 0x08 w: a frame into the TX FIFO; r: the oldest received frame
    Reg32 irqMask;        // 0x0C interrupt causes enabled (SPI_IRQ_* bits 0-4)
    Reg32 cfg;            // 0x10 clock divider in bits 16-25: the clock is the system clock / (2 (divider + 1))
    Reg32 reserved14[2];  // 0x14
    Reg32 triggers;       // 0x1C mask bits 0-4, RX trigger bits 5-6, TX trigger bits 7-8
};
static_assert(offsetof(HWP_SPI_T, triggers) == 28);

#define hwp_spi1 HX_BLOCK(HWP_SPI_T, REG_SPI1_BASE)
#define hwp_spi2 HX_BLOCK(HWP_SPI_T, REG_SPI2_BASE)

constexpr uint32_t SPI_CTRL_ENABLE              = 1u << 0;
constexpr uint32_t SPI_CTRL_CS_SHIFT            = 1;          // bits 1-2
constexpr uint32_t SPI_CTRL_CS_MASK             = 0x3u;
constexpr uint32_t SPI_CTRL_INPUT_EN            = 1u << 4;
constexpr uint32_t SPI_CTRL_CLK_FALL_EDGE       = 1u << 5;
constexpr uint32_t SPI_CTRL_CLK_DELAY_SHIFT     = 6;
constexpr uint32_t SPI_CTRL_DO_DELAY_SHIFT      = 8;
constexpr uint32_t SPI_CTRL_DI_DELAY_SHIFT      = 10;
constexpr uint32_t SPI_CTRL_CS_DELAY_SHIFT      = 12;
constexpr uint32_t SPI_CTRL_CS_PULSE_SHIFT      = 14;
constexpr uint32_t SPI_CTRL_DELAY_MASK          = 0x3u;
constexpr uint32_t SPI_CTRL_FRAME_SIZE_SHIFT    = 16;         // frame size - 1, bits 16-20
constexpr uint32_t SPI_CTRL_FRAME_SIZE_MASK     = 0x1Fu;
constexpr uint32_t SPI_CTRL_OE_RATIO_SHIFT      = 24;         // bits 24-28
constexpr uint32_t SPI_CTRL_OE_RATIO_MASK       = 0x1Fu;
constexpr uint32_t SPI_CTRL_INPUT_SEL           = 1u << 30;   // data in on the second line

constexpr uint32_t SPI_STATUS_ACTIVE            = 1u << 0;    // a frame is on the bus
constexpr uint32_t SPI_STATUS_CAUSE_SHIFT       = 3;          // bits 3-7: the causes, SPI_IRQ_* order
constexpr uint32_t SPI_STATUS_CAUSE_MASK        = 0x1Fu;
constexpr uint32_t SPI_STATUS_TX_DMA_DONE       = 1u << 13;
constexpr uint32_t SPI_STATUS_RX_DMA_DONE       = 1u << 15;
constexpr uint32_t SPI_STATUS_TX_SPACE_SHIFT    = 16;         // bits 16-20
constexpr uint32_t SPI_STATUS_RX_LEVEL_SHIFT    = 24;         // bits 24-28
constexpr uint32_t SPI_STATUS_LEVEL_MASK        = 0x1Fu;
constexpr uint32_t SPI_STATUS_FIFO_FLUSH        = 1u << 30;
constexpr uint32_t SPI_FIFO_DEPTH               = 16;

constexpr uint32_t SPI_IRQ_RX_OVF               = 1u << 0;
constexpr uint32_t SPI_IRQ_TX_TH                = 1u << 1;
constexpr uint32_t SPI_IRQ_TX_DMA_DONE          = 1u << 2;
constexpr uint32_t SPI_IRQ_RX_TH                = 1u << 3;
constexpr uint32_t SPI_IRQ_RX_DMA_DONE          = 1u << 4;
constexpr uint32_t SPI_IRQ_MASK                 = 0x1Fu;
constexpr uint32_t SPI_TRIGGER_RX_SHIFT         = 5;
constexpr uint32_t SPI_TRIGGER_TX_SHIFT         = 7;

constexpr uint32_t SPI_CFG_DIVIDER_SHIFT        = 16;
constexpr uint32_t SPI_CFG_DIVIDER_MASK         = 0x3FFu;

// Interrupt lines and the system IFC's request ids.
constexpr uint32_t SPI1_IRQ_LINE                = 12;
constexpr uint32_t SPI2_IRQ_LINE                = 13;
constexpr uint32_t SPI1_IFC_REQ_TX              = 2;
constexpr uint32_t SPI1_IFC_REQ_RX              = 3;
constexpr uint32_t SPI2_IFC_REQ_TX              = 4;
constexpr uint32_t SPI2_IFC_REQ_RX              = 5;
