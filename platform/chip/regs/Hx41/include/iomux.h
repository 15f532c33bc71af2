// The IO-mux: one register per pad group, the pad's function in bits 0-3 and its pull.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

constexpr uint32_t IOMUX_REG_QTY = 64;

struct HWP_IOMUX_T {
    Reg32 pad[IOMUX_REG_QTY];   // 0x00 - 0xFC, indexed by offset / 4
};

#define hwp_iomux HX_BLOCK(HWP_IOMUX_T, REG_IOMUX_BASE)

constexpr uint32_t IomuxIndex(uint32_t offset) { return offset / 4; }
// Pad set-up words of the board configuration.
constexpr uint32_t IOMUX_CLK32K_OUT_OFFSET = 0xD0;
constexpr uint32_t IOMUX_CLK32K_OUT_FUNC   = 5;
