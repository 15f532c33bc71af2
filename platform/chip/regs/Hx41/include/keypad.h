// The keypad: an 8 x 8 key matrix scanned by the block, the on/off key, and its interrupt.
// Key index i sits on input line i % 8 and output line i / 8. The scanner drives each output
// line of the control's mask for 5 ticks (1/16384 s), so a full scan of n lines takes 5 n ticks;
// a change is taken once it held for (debounce count + 1) full scans, and while keys are held
// the repeat cause comes every (repeat interval + 1) debounce periods.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_KEYPAD_T {
    Reg32 data[2];        // 0x00, 0x04 r: one bit per pressed key, keypad index 0-31 then 32-63
    Reg32 status;         // 0x08 r: KEYPAD_STATUS_ON_OFF while the on/off key is held
    Reg32 ctrl;           // 0x0C KEYPAD_CTRL_*: enable, debounce, repeat and the key in/out masks
    Reg32 irqMask;        // 0x10 KEYPAD_IRQ_* causes that raise the interrupt
    Reg32 irqStatus;      // 0x14 r: pending KEYPAD_IRQ_* causes
    Reg32 irqClr;         // 0x18 w: 1 clears the cause bit
};
static_assert(offsetof(HWP_KEYPAD_T, status) == 0x08);
static_assert(offsetof(HWP_KEYPAD_T, irqClr) == 0x18);

#define hwp_keypad HX_BLOCK(HWP_KEYPAD_T, REG_KEYPAD_BASE)

constexpr uint32_t KEYPAD_STATUS_ON_OFF   = 1u << 31;
constexpr uint32_t KEYPAD_INDEX_QTY       = 64;
// Scanning on with every line of the matrix in use: the boot-time set-up.
constexpr uint32_t KEYPAD_CTRL_BOOT_SCAN  = 0xFFFF0001u;
constexpr uint32_t KEYPAD_CTRL_ENABLE     = 1u << 0;
constexpr uint32_t KEYPAD_CTRL_DEBOUNCE_SHIFT = 2;    // 8 bits
constexpr uint32_t KEYPAD_CTRL_REPEAT_SHIFT   = 10;   // 6 bits
constexpr uint32_t KEYPAD_CTRL_IN_SHIFT       = 16;   // 8 bits
constexpr uint32_t KEYPAD_CTRL_OUT_SHIFT      = 24;   // 8 bits
constexpr uint32_t KEYPAD_SCAN_TICKS_PER_LINE = 5;
constexpr uint32_t KEYPAD_IRQ_KEY_CHANGE  = 1u << 0;
constexpr uint32_t KEYPAD_IRQ_ALL_UP      = 1u << 1;
constexpr uint32_t KEYPAD_IRQ_REPEAT      = 1u << 2;
