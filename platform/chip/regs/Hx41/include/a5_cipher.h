// The A5 cipher block. The main processor loads the key (Kc) while the block is idle; the BCPU
// loads the 22-bit COUNT of a frame, starts an algorithm and reads the frame's two 114-bit key
// streams (downlink for deciphering, uplink for ciphering) once the block is idle again.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_A5_CIPHER_T {
    Reg32 reserved00;     // 0x00
    Reg32 status;         // 0x04 r: A5_CIPHER_BUSY while the block computes the key streams
    Reg32 kcLow;          // 0x08 Kc bits 31-0 (key bytes 4-7, big-endian)
    Reg32 kcHigh;         // 0x0C Kc bits 63-32 (key bytes 0-3, big-endian)
    Reg32 count;          // 0x10 COUNT, 22 bits: T1 << 11 | T3 << 5 | T2 (TS 43.020)
    Reg32 command;        // 0x14 w: A5_CIPHER_START | algorithm (A5_CIPHER_ALGO_*)
    Reg32 reserved18[2];  // 0x18
    Reg32 dlStream[4];    // 0x20 r: downlink key stream, 114 bits, first in bit 0 of word 0
    Reg32 ulStream[4];    // 0x30 r: uplink key stream, same layout
};
static_assert(offsetof(HWP_A5_CIPHER_T, kcHigh) == 0x0C);
static_assert(offsetof(HWP_A5_CIPHER_T, dlStream) == 0x20);
static_assert(offsetof(HWP_A5_CIPHER_T, ulStream) == 0x30);

#define hwp_a5Cipher HX_BLOCK(HWP_A5_CIPHER_T, REG_A5_CIPHER_BASE)

constexpr uint32_t A5_CIPHER_BUSY       = 1u << 0;
constexpr uint32_t A5_CIPHER_START      = 1u << 8;
constexpr uint32_t A5_CIPHER_ALGO_MASK  = 0x3u;
constexpr uint32_t A5_CIPHER_ALGO_A51   = 0;
constexpr uint32_t A5_CIPHER_ALGO_A52   = 1;
constexpr uint32_t A5_CIPHER_ALGO_A53   = 2;   // KASUMI in GSM mode, key Kc || Kc (TS 55.216)
constexpr uint32_t A5_CIPHER_COUNT_MASK = 0x3FFFFFu;
