// System control: resets, clock selection and dividers, clock outputs, reset cause and the
// power-on hold. Writes are accepted only between the unlock word and the lock word written to
// regLock, inside a critical section.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_SYS_CTRL_T {
    Reg32 regLock;        // 0x00 w: SYS_CTRL_UNLOCK / SYS_CTRL_LOCK; r: 1 while unlocked
    Reg32 softReset;      // 0x04 w: SYS_CTRL_SOFT_RESET resets the whole chip
    Reg32 reserved08;     // 0x08
    Reg32 resetSet;       // 0x0C bit 0 VoC, bit 1 AIF held in reset
    Reg32 resetClr;       // 0x10 releases resets (SYS_CTRL_BCPU_RUN releases the BCPU)
    Reg32 clkEnable;      // 0x14 module clock enables
    Reg32 clkSet;         // 0x18
    Reg32 clkClr;         // 0x1C
    Reg32 padCfg20;       // 0x20
    Reg32 reserved24;     // 0x24
    Reg32 padCfg28;       // 0x28
    Reg32 clkCfg2C;       // 0x2C clock and reset setting written at HAL open
    Reg32 bcpuStart;      // 0x30 1: the BCPU fetches from its start words
    Reg32 reserved34;     // 0x34
    Reg32 clkCfg38;       // 0x38 clock setting written at HAL open
    Reg32 clkOtherSet;    // 0x3C
    Reg32 clkOtherClr;    // 0x40
    Reg32 pllCtrl;        // 0x44
    Reg32 selClock;       // 0x48 clock source select; bit 8 reads 1 when the PLL is locked
    Reg32 cfgClkSys;      // 0x4C system clock divider index (0 = 26 MHz ... 13 = 312 MHz)
    Reg32 cfgClkMem;      // 0x50 memory clock index
    Reg32 cfgClkVoc;      // 0x54 VoC clock index
    Reg32 clk32kOut;      // 0x58 32 kHz clock output
    Reg32 cfgClkBb;       // 0x5C baseband (BCPU) clock index
    Reg32 cfgClkAifBclk;  // 0x60
    Reg32 cfgClkAifStrobe;// 0x64
    Reg32 romCfg68;       // 0x68 set by the boot ROM's monitor
    Reg32 reserved6C[2];  // 0x6C
    Reg32 cfgClkPwm;      // 0x74
    Reg32 auxClkOut;      // 0x78 auxiliary clock output
    Reg32 reserved7C;     // 0x7C
    Reg32 camClkOut;      // 0x80
    Reg32 reserved84[7];  // 0x84
    Reg32 resetCause;     // 0xA0 r: SYS_CTRL_RESET_CAUSE_* (low half), boot mode (upper half)
    Reg32 wakeup;         // 0xA4 power-on hold: 0 lets the chip switch off
    Reg32 reservedA8;     // 0xA8
    Reg32 spiFlashCfg;    // 0xAC
    Reg32 cfgClkUart[2];  // 0xB0 the UARTs' bit-rate dividers (UART_DIVIDERS), UART 1 first
    Reg32 reservedB8[6];  // 0xB8
    Reg32 pllCfg;         // 0xD0 PLL configuration / crystal divider
    Reg32 reservedD4[10]; // 0xD4
    Reg32 cfgFC;          // 0xFC
};
static_assert(offsetof(HWP_SYS_CTRL_T, selClock) == 0x48);
static_assert(offsetof(HWP_SYS_CTRL_T, cfgClkBb) == 0x5C);
static_assert(offsetof(HWP_SYS_CTRL_T, auxClkOut) == 0x78);
static_assert(offsetof(HWP_SYS_CTRL_T, resetCause) == 0xA0);
static_assert(offsetof(HWP_SYS_CTRL_T, pllCfg) == 0xD0);
static_assert(offsetof(HWP_SYS_CTRL_T, cfgFC) == 0xFC);

#define hwp_sysCtrl HX_BLOCK(HWP_SYS_CTRL_T, REG_SYS_CTRL_BASE)

constexpr uint32_t SYS_CTRL_UNLOCK                = 0x00A50001u;
constexpr uint32_t SYS_CTRL_LOCK                  = 0x00A50000u;
constexpr uint32_t SYS_CTRL_SOFT_RESET            = 0x80000000u;
constexpr uint32_t SYS_CTRL_BCPU_RUN              = 64u;
constexpr uint32_t SYS_CTRL_PLL_LOCKED            = 1u << 8;
constexpr uint32_t SYS_CTRL_RESET_CAUSE_WATCHDOG  = 1u << 0;
constexpr uint32_t SYS_CTRL_RESET_CAUSE_RESTART   = 1u << 4;
constexpr uint32_t SYS_CTRL_RESET_CAUSE_HOST_DEBUG= 1u << 8;
constexpr uint32_t SYS_CTRL_RESET_CAUSE_ALARM     = 1u << 12;
constexpr uint32_t SYS_CTRL_RESET_CAUSE_BOOT_SECTOR = 1u << 22;
constexpr uint32_t SYS_CTRL_RESET_CAUSE_SPECIAL  = 1u << 31;
// Low half of resetCause: causes, cleared by writing ones. Upper half: the boot mode, set by
// writing ones and kept across a soft reset.
constexpr uint32_t SYS_CTRL_BOOT_MODE_SHIFT       = 16;
constexpr uint32_t SYS_CTRL_CLK_INDEX_QTY         = 14;
// Clock select (+0x48): bit 1 runs the system from the slow clock, bit 0 with it the 32 kHz one.
constexpr uint32_t SYS_CTRL_SEL_SLOW              = 1u << 1;
constexpr uint32_t SYS_CTRL_SEL_32K               = 1u << 0;
constexpr uint32_t SYS_CTRL_SEL_SLOW_XTAL         = 0x5C02u;
constexpr uint32_t SYS_CTRL_PLL_ENABLE            = 0x11u;      // pllCtrl: power up and lock
constexpr uint32_t SYS_CTRL_PLL_OUTPUT            = 1u << 12;   // pllCtrl: PLL output enable
constexpr uint32_t SYS_CTRL_PLL_CFG_MASK          = 0x1Fu;      // pllCfg: crystal divider

// The 14 rates of the 624 MHz PLL's divider indices, in Hz.
constexpr uint32_t SYS_CTRL_CLK_RATES[SYS_CTRL_CLK_INDEX_QTY] = {
    26000000, 39000000, 52000000, 78000000, 89142857, 104000000, 113454545,
    124800000, 138666667, 156000000, 178285714, 208000000, 249600000, 312000000,
};
