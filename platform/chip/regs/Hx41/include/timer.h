// The timer block: the OS timer (a one-shot countdown of 16384 Hz ticks), the watchdog (counts
// 32768 Hz periods) and the free-running 16384 Hz up-time counter.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_TIMER_T {
    Reg32 osTimerCtrl;    // 0x00 w: OS_TIMER_START | count (24 bits) loads and starts; 0 stops
    Reg32 osTimerValue;   // 0x04 r: ticks left before the OS timer expires
    Reg32 wdCtrl;         // 0x08 w: WD_START, WD_RELOAD or WD_STOP; r: WD_RUNNING while it runs
    Reg32 wdPeriod;       // 0x0C 24 bits, in 32768 Hz periods
    Reg32 reserved10;     // 0x10
    Reg32 upTime;         // 0x14 r: free-running 16384 Hz counter; wraps after about 72 hours
    Reg32 irqMaskSet;     // 0x18 w: 1 unmasks (bit 0 OS timer); r: the mask
    Reg32 irqMaskClr;     // 0x1C w: 1 masks
    Reg32 irqClr;         // 0x20 w: 1 clears the cause bit
    Reg32 irqCause;       // 0x24 r: bit 0 OS timer, bits 1-2 the other timers
};
static_assert(offsetof(HWP_TIMER_T, upTime) == 0x14);
static_assert(offsetof(HWP_TIMER_T, irqCause) == 0x24);

#define hwp_timer HX_BLOCK(HWP_TIMER_T, REG_TIMER_BASE)

constexpr uint32_t OS_TIMER_START       = 0x61000000u;  // load, enable, one-shot
constexpr uint32_t OS_TIMER_MAX_COUNT   = 0x00FFFFFFu;
constexpr uint32_t WD_START             = 1u;
constexpr uint32_t WD_STOP              = 16u;
constexpr uint32_t WD_RELOAD            = 0x10000u;
constexpr uint32_t WD_RUNNING           = 1u << 3;
constexpr uint32_t WD_MAX_PERIOD        = 0x00FFFFFFu;
constexpr uint32_t TIMER_IRQ_OS         = 1u << 0;
constexpr uint32_t TIMER_IRQ_OTHERS     = 6u;           // bits 1-2
