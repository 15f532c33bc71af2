// The camera sensor interface: its control, the sensor's reset and power-down lines when the
// board leaves them to the controller, cropping and the SPI sensor modes. Its sensor clock output
// is in system control (+0x80).
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_CAMERA_T {
    Reg32 ctrl;           // 0x00 CAMERA_CTRL_*
    Reg32 reserved04[3];  // 0x04
    Reg32 irqClear;       // 0x10 w: 1s clear causes
    Reg32 irqCause;       // 0x14 bits 0-3: overflow, frame start, frame end, transfer
    Reg32 lineSet;        // 0x18 w: CAMERA_LINE_* driven active
    Reg32 lineClr;        // 0x1C w: CAMERA_LINE_* released
    Reg32 cropColumns;    // 0x20 (end AND 0xFFF) << 16 OR (start AND 0xFFF)
    Reg32 cropRows;       // 0x24
    Reg32 reserved28;     // 0x28
    Reg32 spiCfg;         // 0x2C SPI sensor configuration
    Reg32 spiCfg2;        // 0x30 SPI sensor clock divider and slave-select polarity
    Reg32 spiCfg34[2];    // 0x34 cleared at open
    Reg32 spiMaster2;     // 0x3C SPI master-2 configuration
    Reg32 cfg40;          // 0x40
    Reg32 cfg44;          // 0x44
};
static_assert(offsetof(HWP_CAMERA_T, irqClear) == 0x10);
static_assert(offsetof(HWP_CAMERA_T, spiCfg) == 0x2C);
static_assert(offsetof(HWP_CAMERA_T, spiMaster2) == 0x3C);
static_assert(sizeof(HWP_CAMERA_T) == 0x48);

#define hwp_camera HX_BLOCK(HWP_CAMERA_T, REG_CAMERA_BASE)

constexpr uint32_t CAMERA_IRQ_LINE            = 29;
constexpr uint32_t CAMERA_CTRL_ENABLE         = 1u << 0;
constexpr uint32_t CAMERA_CTRL_BIT4           = 1u << 4;
constexpr uint32_t CAMERA_CTRL_RST_ACTIVE_LOW = 1u << 8;
constexpr uint32_t CAMERA_CTRL_PDN_ACTIVE_LOW = 1u << 9;
constexpr uint32_t CAMERA_CTRL_VSYNC_INV      = 1u << 10;
constexpr uint32_t CAMERA_CTRL_DROP_FRAME     = 1u << 16;
constexpr uint32_t CAMERA_CTRL_COL_RATIO_SHIFT = 18;
constexpr uint32_t CAMERA_CTRL_ROW_RATIO_SHIFT = 20;
constexpr uint32_t CAMERA_CTRL_REORDER_SHIFT  = 24;
constexpr uint32_t CAMERA_CTRL_CROP           = 1u << 28;
constexpr uint32_t CAMERA_LINE_PDN            = 1u << 0;
constexpr uint32_t CAMERA_LINE_RST            = 1u << 4;
constexpr uint32_t CAMERA_LINE_FIFO_RESET     = 1u << 8;
constexpr uint32_t CAMERA_SPI_VSYNC_INV       = 1u << 11;

// System control's sensor clock output (+0x80): enable, divider at bits 4-7.
constexpr uint32_t CAMERA_CLK_OUT_ENABLE      = 1u << 0;
constexpr uint32_t CAMERA_CLK_OUT_DIV_SHIFT   = 4;
// System control +0x20 bit 7: the SPI sensor's pins.
constexpr uint32_t CAMERA_SPI_PINS            = 1u << 7;
