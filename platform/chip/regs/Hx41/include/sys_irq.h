// The main processor's interrupt controller: 32 module lines, of which lines 0, 1 and 2 (TCU
// events 0 and 1, frame interrupt) are pulses latched in a status register of their own.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_SYS_IRQ_T {
    Reg32 cause;          // 0x00 r: pending lines that are unmasked
    Reg32 pulseStatus;    // 0x04 r: latched pulses, raw (bit 0 TCU0, bit 1 TCU1, bit 2 FINT)
    Reg32 maskSet;        // 0x08 w: 1 unmasks the line; r: the current mask
    Reg32 maskClr;        // 0x0C w: 1 masks the line
    Reg32 reserved10;     // 0x10
    Reg32 sc;             // 0x14 critical section: a read disables the processor interrupt and
                          //      returns the previous state; a write restores it (1 enables)
    Reg32 wakeupMask;     // 0x18 lines that end a halt
    Reg32 cpuSleep;       // 0x1C w 1: halt the processor until a line is pending; r: 1 halted
    Reg32 pulseMaskSet;   // 0x20 w: 1 lets the pulse reach the cause
    Reg32 pulseMaskClr;   // 0x24 w: 1 keeps the pulse out of the cause
    Reg32 pulseClear;     // 0x28 w: 1 << line clears the latched pulse
};
static_assert(offsetof(HWP_SYS_IRQ_T, sc) == 0x14);
static_assert(offsetof(HWP_SYS_IRQ_T, pulseClear) == 0x28);

#define hwp_sysIrq HX_BLOCK(HWP_SYS_IRQ_T, REG_SYS_IRQ_BASE)

constexpr uint32_t SYS_IRQ_SC_ENABLED   = 1u;   // value of sc with the interrupt enabled
constexpr uint32_t SYS_IRQ_PULSE_TCU0   = 1u << 0;
constexpr uint32_t SYS_IRQ_PULSE_TCU1   = 1u << 1;
constexpr uint32_t SYS_IRQ_PULSE_FINT   = 1u << 2;
constexpr uint32_t SYS_IRQ_ALL_LINES    = 0xFFFFFFFFu;
constexpr uint32_t SYS_IRQ_LINE_OS_TIMER = 10;
// High while the debug-host UART's receive FIFO holds bytes. No handler serves it: the idle task
// adds it to the wake mask before halting, so that a host's command frame ends the halt and is
// read by the idle task's host-link work.
constexpr uint32_t SYS_IRQ_LINE_DEBUG_UART = 15;
// The general UARTs' lines: high while a cause the port's mask lets through is pending.
constexpr uint32_t SYS_IRQ_LINE_UART1 = 16;
constexpr uint32_t SYS_IRQ_LINE_UART2 = 17;
constexpr uint32_t SYS_IRQ_LINE_LPS = 23;         // the low-power synchroniser, never preempted
