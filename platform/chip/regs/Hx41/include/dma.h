// The general DMA engine: memory copies and pattern fills, and two passes that read a buffer
// for the GPRS link layer: its 24-bit frame check sequence and its GEA key stream XORed in.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_DMA_T {
    Reg32 getChannel;     // 0x00 r: bit 0 the engine is free
    Reg32 status;         // 0x04 r: bit 0 running, bit 2 done
    Reg32 control;        // 0x08 see DMA_CTRL_*; writing bit 2 clears the done bit
    Reg32 srcAddr;        // 0x0C
    Reg32 dstAddr;        // 0x10
    Reg32 alterDstAddr;   // 0x14 second destination of the alternate-address mode
    Reg32 xferSize;       // 0x18 bytes, bits 0-17; counts down while the engine runs
    Reg32 pattern;        // 0x1C the word a pattern fill writes
    Reg32 kcLow;          // 0x20 Kc bits 31-0 (key bytes 4-7, big-endian)
    Reg32 kcHigh;         // 0x24 Kc bits 63-32 (key bytes 0-3, big-endian)
    Reg32 messKey;        // 0x28 the 32-bit input of the key stream
    Reg32 fcs;            // 0x2C r: the frame check sequence, 24 bits, first byte in bits 0-7
};
static_assert(offsetof(HWP_DMA_T, fcs) == 0x2C);

#define hwp_dma HX_BLOCK(HWP_DMA_T, REG_DMA_BASE)

constexpr uint32_t DMA_CHANNEL_FREE       = 1u << 0;
constexpr uint32_t DMA_STATUS_RUNNING     = 1u << 0;
constexpr uint32_t DMA_STATUS_DONE        = 1u << 2;

constexpr uint32_t DMA_CTRL_ENABLE        = 1u << 0;
constexpr uint32_t DMA_CTRL_INT_MASK      = 1u << 1;
constexpr uint32_t DMA_CTRL_INT_CLEAR     = 1u << 2;
constexpr uint32_t DMA_CTRL_PATTERN       = 1u << 4;
constexpr uint32_t DMA_CTRL_STOP          = 1u << 8;
constexpr uint32_t DMA_CTRL_GEA           = 1u << 12;
constexpr uint32_t DMA_CTRL_GEA_ALGO      = 1u << 13;   // set: GEA/2 or GEA/3 (see DMA_CTRL_GEA3)
constexpr uint32_t DMA_CTRL_GEA_DIRECTION = 1u << 14;
// Tells GEA/3 from GEA/2 when DMA_CTRL_GEA_ALGO is set: one bit cannot name three algorithms.
constexpr uint32_t DMA_CTRL_GEA3          = 1u << 15;
constexpr uint32_t DMA_CTRL_FCS           = 1u << 16;
constexpr uint32_t DMA_CTRL_MODE_SHIFT    = 20;
constexpr uint32_t DMA_CTRL_MODE_MASK     = 3u << DMA_CTRL_MODE_SHIFT;
constexpr uint32_t DMA_SIZE_MASK          = 0x3FFFFu;
constexpr uint32_t DMA_FCS_MASK           = 0xFFFFFFu;

// Addressing modes (DMA_CTRL_MODE_*): both addresses advance; the destination stays (a FIFO);
// words go to the destination and the alternate destination by turns.
constexpr uint32_t DMA_MODE_NORMAL        = 0;
constexpr uint32_t DMA_MODE_CONST_ADDR    = 1;
constexpr uint32_t DMA_MODE_ALTERN_ADDR   = 2;
// The engine's speed: bytes moved per 104 MHz cycle (a word a cycle).
constexpr uint32_t DMA_BYTES_PER_CYCLE    = 4;
