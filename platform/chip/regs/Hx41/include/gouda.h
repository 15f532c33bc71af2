// The LCD controller: blits layers onto the display through its own memory-bus interface, whose
// bus timing the RF SPI driver also holds at its slowest while the transceiver is programmed.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_GOUDA_LAYER_T {
    Reg32 config;
    Reg32 topLeft;
    Reg32 bottomRight;
    Reg32 address;
    Reg32 stride;
};

struct HWP_GOUDA_T {
    Reg32 cmd;             // 0x00
    Reg32 status;          // 0x04
    Reg32 eofIrq;          // 0x08
    Reg32 eofIrqMask;      // 0x0C
    Reg32 roiTopLeft;      // 0x10
    Reg32 roiBottomRight;  // 0x14
    Reg32 bgColor;         // 0x18
    Reg32 reserved1C[9];   // 0x1C
    HWP_GOUDA_LAYER_T layer[3];   // 0x40
    Reg32 lcdCtrl;         // 0x7C
    Reg32 lcdTiming;       // 0x80 the memory-bus interface's timing
    Reg32 lcdMemAddress;   // 0x84
    Reg32 lcdLineGap;      // 0x88
    Reg32 lcdSingleAccess; // 0x8C
    Reg32 spiCfg;          // 0x90
    Reg32 spiData;         // 0x94
};
static_assert(offsetof(HWP_GOUDA_T, layer) == 0x40);
static_assert(offsetof(HWP_GOUDA_T, lcdTiming) == 0x80);
static_assert(sizeof(HWP_GOUDA_T) == 0x98);

#define hwp_gouda HX_BLOCK(HWP_GOUDA_T, REG_GOUDA_BASE)

constexpr uint32_t GOUDA_TIMING_SLOWEST = 0xFFFFFFFFu;
