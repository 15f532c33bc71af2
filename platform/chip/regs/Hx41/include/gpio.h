// The GPIO block: a low bank (GPIO 0-31) and a high bank (GPIO 32-63), each with output-enable,
// input, output and edge/level interrupt registers.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_GPIO_T {
    Reg32 reserved00;     // 0x00
    Reg32 oenSetOut;      // 0x04 w: 1 makes the low pin an output
    Reg32 oenSetIn;       // 0x08 w: 1 makes the low pin an input
    Reg32 gpioVal;        // 0x0C r: low pin levels
    Reg32 gpioSet;        // 0x10 w: 1 drives the low output high
    Reg32 gpioClr;        // 0x14 w: 1 drives the low output low
    Reg32 reserved18[3];  // 0x18 - 0x20 interrupt set-up of the low bank
    Reg32 intStatus;      // 0x24
    Reg32 reserved28[2];  // 0x28
    Reg32 sleepSave[2];   // 0x30, 0x34 kept across deep sleep
    Reg32 reserved38;     // 0x38
    Reg32 oenSetOutH;     // 0x3C w: 1 makes the high pin an output
    Reg32 oenSetInH;      // 0x40
    Reg32 gpioValH;       // 0x44
    Reg32 gpioSetH;       // 0x48
    Reg32 gpioClrH;       // 0x4C
    Reg32 reserved50[14]; // 0x50 - 0x84 interrupt set-up
    Reg32 intStatusH;     // 0x88
    Reg32 intClrH;        // 0x8C
};
static_assert(offsetof(HWP_GPIO_T, gpioClr) == 0x14);
static_assert(offsetof(HWP_GPIO_T, oenSetOutH) == 0x3C);
static_assert(offsetof(HWP_GPIO_T, gpioClrH) == 0x4C);
static_assert(offsetof(HWP_GPIO_T, intClrH) == 0x8C);

#define hwp_gpio HX_BLOCK(HWP_GPIO_T, REG_GPIO_BASE)
