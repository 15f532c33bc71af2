// The LCD controller: composes up to three layers over a background colour inside a region of
// interest and sends the result to a panel (parallel bus on a chip select, or a serial LCD link)
// or into RAM. Its memory-bus timing is also held at its slowest by the RF SPI driver while the
// transceiver is programmed.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg16.h"
#include "reg32.h"

struct HWP_GOUDA_LAYER_T {
    Reg32 config;       // GOUDA_LAYER_*
    Reg32 topLeft;      // GOUDA_Point
    Reg32 bottomRight;  // inclusive
    Reg32 blend;        // alpha << 20, colour key enable 16, key mask 17-19, key colour 0-15
    Reg32 address;      // the layer's first pixel
};

struct HWP_GOUDA_T {
    Reg32 cmd;             // 0x00
    Reg32 status;          // 0x04
    Reg32 eofIrq;          // 0x08 r: end of frame seen; w: 1 clears it
    Reg32 eofIrqMask;      // 0x0C bit 0 raises line 27 at the end of frame
    Reg32 roiTopLeft;      // 0x10 GOUDA_Point
    Reg32 roiBottomRight;  // 0x14 inclusive
    Reg32 bgColor;         // 0x18 RGB565
    Reg32 reserved1C[9];   // 0x1C
    HWP_GOUDA_LAYER_T layer[3];   // 0x40
    Reg32 lcdCtrl;         // 0x7C GOUDA_LCD_*
    Reg32 lcdTiming;       // 0x80 the memory-bus interface's timing
    Reg32 lcdMemAddress;   // 0x84 the chip-select window, or the RAM destination
    Reg32 lcdLineGap;      // 0x88 bytes skipped after each line in RAM
    Reg32 lcdSingleAccess; // 0x8C GOUDA_SINGLE_*
    Reg32 spiCfg;          // 0x90 GOUDA_SPI_*
    Reg32 spiData;         // 0x94 bytes read from a serial panel, byte i at bits 8i
};
static_assert(offsetof(HWP_GOUDA_T, layer) == 0x40);
static_assert(offsetof(HWP_GOUDA_T, lcdTiming) == 0x80);
static_assert(sizeof(HWP_GOUDA_T) == 0x98);

#define hwp_gouda HX_BLOCK(HWP_GOUDA_T, REG_GOUDA_BASE)

constexpr uint32_t GOUDA_TIMING_SLOWEST = 0xFFFFFFFFu;

constexpr uint32_t GOUDA_CMD_START        = 1u << 0;
constexpr uint32_t GOUDA_STATUS_IA_BUSY   = 1u << 0;   // image engine composing
constexpr uint32_t GOUDA_STATUS_LCD_BUSY  = 1u << 4;   // LCD bus sending
constexpr uint32_t GOUDA_EOF              = 1u << 0;
constexpr uint32_t GOUDA_IRQ_LINE         = 27;
constexpr uint32_t GOUDA_COORD_MASK       = 0x7FFu;
constexpr uint32_t GOUDA_Point(uint32_t x, uint32_t y)
    { return ((y & GOUDA_COORD_MASK) << 16) | (x & GOUDA_COORD_MASK); }

// Layer control: active, the fixed bit 18, the stride in 16-bit units at bits 2-14, bit 0 for a
// format other than RGB565 and the format itself (HAL_GOUDA_IMG_FORMAT_T) at bits 15-17.
constexpr uint32_t GOUDA_LAYER_ACTIVE       = 1u << 31;
constexpr uint32_t GOUDA_LAYER_FIXED        = 1u << 18;
constexpr uint32_t GOUDA_LAYER_NOT_RGB565   = 1u << 0;
constexpr uint32_t GOUDA_LAYER_STRIDE_SHIFT = 2;
constexpr uint32_t GOUDA_LAYER_STRIDE_MASK  = 0x1FFFu;
constexpr uint32_t GOUDA_LAYER_FORMAT_SHIFT = 15;
constexpr uint32_t GOUDA_LAYER_FORMAT_MASK  = 7u;
constexpr uint32_t GOUDA_BLEND_ALPHA_SHIFT  = 20;
constexpr uint32_t GOUDA_BLEND_CKEY_ENABLE  = 1u << 16;
constexpr uint32_t GOUDA_BLEND_CKEY_MASK_SHIFT = 17;

// LCD control: chip select 0-1 (0, 1 a parallel panel, 3 RAM), output format 4-6, the number of
// commands sent before the pixels at 16-20, the panel's reset line at 25.
constexpr uint32_t GOUDA_LCD_CS_MASK        = 3u;
constexpr uint32_t GOUDA_LCD_CS_IN_RAM      = 3u;
constexpr uint32_t GOUDA_LCD_NB_CMD_SHIFT   = 16;
constexpr uint32_t GOUDA_LCD_NB_CMD_MASK    = 0x1Fu;
constexpr uint32_t GOUDA_LCD_RESETB         = 1u << 25;

// Single access: what the panel sees next, with the 16-bit value in the low half.
constexpr uint32_t GOUDA_SINGLE_CMD   = 0x20000u;
constexpr uint32_t GOUDA_SINGLE_DATA  = 0x30000u;
constexpr uint32_t GOUDA_SINGLE_READ  = 0x50000u;

// Serial LCD configuration.
constexpr uint32_t GOUDA_SPI_IS_SLCD          = 1u << 0;
constexpr uint32_t GOUDA_SPI_CLK_DIV_SHIFT    = 7;
constexpr uint32_t GOUDA_SPI_CLK_DIV_MASK     = 0xFFu;
constexpr uint32_t GOUDA_SPI_LINE_SHIFT       = 18;
constexpr uint32_t GOUDA_SPI_RX_BYTE_SHIFT    = 20;
constexpr uint32_t GOUDA_SPI_RX_BYTE_MASK     = 7u;
constexpr uint32_t GOUDA_SPI_IS_READ          = 1u << 23;

// The blit's command list: 32 16-bit slots for commands and 32 for data words, in the
// controller's own RAM. Slot i is sent as a command or as data by which of the two was last
// written.
constexpr uint32_t REG_GOUDA_CMD_SLOTS_BASE  = 0xA1AE2DC0u;
constexpr uint32_t REG_GOUDA_DATA_SLOTS_BASE = 0xA1AE2E40u;
constexpr uint32_t GOUDA_SLOT_QTY            = 32;
struct HWP_GOUDA_SLOTS_T {
    Reg16 slot[GOUDA_SLOT_QTY];
};
#define hwp_goudaCmdSlots HX_BLOCK(HWP_GOUDA_SLOTS_T, REG_GOUDA_CMD_SLOTS_BASE)
#define hwp_goudaDataSlots HX_BLOCK(HWP_GOUDA_SLOTS_T, REG_GOUDA_DATA_SLOTS_BASE)
