// The system IFC: seven DMA channels between memory and a peripheral's FIFO, started on the
// peripheral's request. An even request id moves memory to the peripheral.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

constexpr uint32_t IFC_STD_CHAN_QTY = 7;

struct HWP_IFC_CHANNEL_T {
    Reg32 control;        // +0 bit 0 enable, bit 1 disable, bits 4-5 mode, 8-12 request id, bit 16 flush
    Reg32 status;         // +4 r: bit 0 enabled, bit 4 FIFO empty
    Reg32 startAddr;      // +8
    Reg32 tc;             // +12 remaining count
};

// The RF SPI's own channel: a circular buffer between start and end, fed to the RF SPI's data
// FIFO as its commands go out; the count is what remains to send.
struct HWP_IFC_RFSPI_CHANNEL_T {
    Reg32 control;        // +0 bit 0 enable, bit 1 disable
    Reg32 status;         // +4 r: bit 0 enabled, bit 4 FIFO empty
    Reg32 startAddr;      // +8
    Reg32 endAddr;        // +12
    Reg32 tc;             // +16
};

struct HWP_IFC_T {
    Reg32 getCh;          // 0x00 r: bits 0-3 the first free channel (7 or more: none)
    Reg32 reserved04[3];  // 0x04
    HWP_IFC_CHANNEL_T std[IFC_STD_CHAN_QTY];   // 0x10 + 16 c
    HWP_IFC_RFSPI_CHANNEL_T rfSpi;             // 0x80
};
static_assert(offsetof(HWP_IFC_T, std) == 0x10);
static_assert(offsetof(HWP_IFC_T, rfSpi) == 0x80);
static_assert(sizeof(HWP_IFC_CHANNEL_T) == 16);

#define hwp_ifc HX_BLOCK(HWP_IFC_T, REG_IFC_BASE)

constexpr uint32_t IFC_CONTROL_ENABLE     = 1u << 0;
constexpr uint32_t IFC_CONTROL_DISABLE    = 1u << 1;
constexpr uint32_t IFC_CONTROL_CH_RD_HW   = 1u << 2;    // written with enable
constexpr uint32_t IFC_CONTROL_AUTO       = 1u << 4;    // the channel disables itself at count 0
constexpr uint32_t IFC_CONTROL_SIZE_32    = 1u << 5;
constexpr uint32_t IFC_CONTROL_REQ_SHIFT  = 8;
constexpr uint32_t IFC_CONTROL_REQ_MASK   = 0x1Fu;
constexpr uint32_t IFC_CONTROL_FLUSH      = 1u << 16;
constexpr uint32_t IFC_STATUS_ENABLED     = 1u << 0;
constexpr uint32_t IFC_STATUS_FIFO_EMPTY  = 1u << 4;
