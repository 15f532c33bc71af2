// The GPIO block: a low bank (GPIO 0-31) and a high bank (GPIO 32-63). Every register holds one
// bit per pin; the set and clear registers act on the pins whose bits are written as 1. Only
// GPIO 32-36 of the high bank can interrupt (its interrupt registers have 5 bits).
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_GPIO_T {
    Reg32 reserved00;     // 0x00
    Reg32 oenSetOut;      // 0x04 w: 1 makes the low pin an output; r: the low outputs
    Reg32 oenSetIn;       // 0x08 w: 1 makes the low pin an input
    Reg32 gpioVal;        // 0x0C r: low pin levels (an output reads what it drives)
    Reg32 gpioSet;        // 0x10 w: 1 drives the low output high
    Reg32 gpioClr;        // 0x14 w: 1 drives the low output low
    Reg32 riseSet;        // 0x18 w: 1 enables the low pin's rising-edge (or high-level) interrupt; r: enables
    Reg32 riseSetH;       // 0x1C the same for the high bank
    Reg32 intClr;         // 0x20 w: 1 clears the low pin's pending cause
    Reg32 intStatus;      // 0x24 r: low pending causes
    Reg32 reserved28[2];  // 0x28
    Reg32 sleepSave[2];   // 0x30, 0x34 kept across deep sleep
    Reg32 reserved38;     // 0x38
    Reg32 oenSetOutH;     // 0x3C w: 1 makes the high pin an output; r: the high outputs
    Reg32 oenSetInH;      // 0x40
    Reg32 gpioValH;       // 0x44
    Reg32 gpioSetH;       // 0x48
    Reg32 gpioClrH;       // 0x4C
    Reg32 riseClr;        // 0x50 w: 1 disables the rising-edge interrupt
    Reg32 riseClrH;       // 0x54
    Reg32 fallSet;        // 0x58 w: 1 enables the falling-edge (or low-level) interrupt; r: enables
    Reg32 fallSetH;       // 0x5C
    Reg32 fallClr;        // 0x60
    Reg32 fallClrH;       // 0x64
    Reg32 dbnSet;         // 0x68 w: 1 debounces the pin's interrupt input; r: enables
    Reg32 dbnSetH;        // 0x6C
    Reg32 dbnClr;         // 0x70
    Reg32 dbnClrH;        // 0x74
    Reg32 levelSet;       // 0x78 w: 1 makes the interrupt level-sensitive; r: enables
    Reg32 levelSetH;      // 0x7C
    Reg32 levelClr;       // 0x80
    Reg32 levelClrH;      // 0x84
    Reg32 intStatusH;     // 0x88 r: high pending causes
    Reg32 intClrH;        // 0x8C
};
static_assert(offsetof(HWP_GPIO_T, gpioClr) == 0x14);
static_assert(offsetof(HWP_GPIO_T, intStatus) == 0x24);
static_assert(offsetof(HWP_GPIO_T, oenSetOutH) == 0x3C);
static_assert(offsetof(HWP_GPIO_T, gpioClrH) == 0x4C);
static_assert(offsetof(HWP_GPIO_T, dbnSet) == 0x68);
static_assert(offsetof(HWP_GPIO_T, levelClrH) == 0x84);
static_assert(offsetof(HWP_GPIO_T, intClrH) == 0x8C);

#define hwp_gpio HX_BLOCK(HWP_GPIO_T, REG_GPIO_BASE)

constexpr uint32_t GPIO_PIN_QTY          = 64;
constexpr uint32_t GPIO_BANK_PINS        = 32;
constexpr uint32_t GPIO_HIGH_IRQ_MASK    = 0x1Fu;   // interrupt-capable pins of the high bank
// A debounced interrupt input takes a change only once the pin has held it this long.
constexpr uint32_t GPIO_DEBOUNCE_US      = 10000;
