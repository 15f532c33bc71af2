// The A5 cipher block's key register, loaded with Kc when ciphering starts. The BCPU runs the
// cipher; the main processor only loads the key while the block is idle.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_A5_CIPHER_T {
    Reg32 reserved00;     // 0x00
    Reg32 status;         // 0x04 r: A5_CIPHER_BUSY while the BCPU ciphers
    Reg32 kcLow;          // 0x08 Kc bits 31-0
    Reg32 kcHigh;         // 0x0C Kc bits 63-32
};
static_assert(offsetof(HWP_A5_CIPHER_T, kcHigh) == 0x0C);

#define hwp_a5Cipher HX_BLOCK(HWP_A5_CIPHER_T, REG_A5_CIPHER_BASE)

constexpr uint32_t A5_CIPHER_BUSY = 1u << 0;
