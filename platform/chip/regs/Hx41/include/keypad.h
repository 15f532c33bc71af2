// The keypad: an 8 x 8 key matrix scanned by the block, the on/off key, and its interrupt.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_KEYPAD_T {
    Reg32 data[2];        // 0x00, 0x04 r: one bit per pressed key, keypad index 0-31 then 32-63
    Reg32 status;         // 0x08 r: KEYPAD_STATUS_ON_OFF while the on/off key is held
    Reg32 ctrl;           // 0x0C enable, debounce, repeat and the key in/out masks
    Reg32 irqMask;        // 0x10 interrupt enables
    Reg32 irqStatus;      // 0x14 r: pending interrupt causes
    Reg32 irqClr;         // 0x18 w: 1 clears the cause bit
};
static_assert(offsetof(HWP_KEYPAD_T, status) == 0x08);
static_assert(offsetof(HWP_KEYPAD_T, irqClr) == 0x18);

#define hwp_keypad HX_BLOCK(HWP_KEYPAD_T, REG_KEYPAD_BASE)

constexpr uint32_t KEYPAD_STATUS_ON_OFF   = 1u << 31;
constexpr uint32_t KEYPAD_INDEX_QTY       = 64;
// Scanning on with every line of the matrix in use: the boot-time set-up.
constexpr uint32_t KEYPAD_CTRL_BOOT_SCAN  = 0xFFFF0001u;
