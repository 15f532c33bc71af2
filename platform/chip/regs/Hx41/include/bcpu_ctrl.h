// The BCPU's own peripherals: its interrupt controller, its side of the communication
// registers, the RF-input DMA that records the transceiver's samples, and the patch units with
// the version word at the end of its ROM. Reached by the BCPU program only (the main processor
// sees the communication registers through comregs.h).
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

constexpr uint32_t REG_BCPU_IRQ_BASE      = 0xA1940000u;
constexpr uint32_t REG_BCPU_COMREGS_BASE  = 0xA1941000u;
constexpr uint32_t REG_BB_RFIN_DMA_BASE   = 0xA1942000u;
constexpr uint32_t REG_BCPU_PATCH_BASE    = 0xA1943000u;
constexpr uint32_t REG_BCPU_DBG_BASE      = 0xA1944000u;

// ---- Interrupt controller. Sources: the TCU's two BCPU software interrupts (events 35 and 36)
// and the frame start (TCU wrap) are pulses latched until cleared; the RF-input DMA is a level,
// high while its status holds a completion.
struct HWP_BCPU_IRQ_T {
    Reg32 cause;          // 0x00 r: pending sources that are unmasked
    Reg32 maskSet;        // 0x04 w: 1 unmasks the source; r: the mask
    Reg32 maskClr;        // 0x08 w: 1 masks the source
    Reg32 pulseClear;     // 0x0C w: 1 clears a latched pulse (bits 0-2)
    Reg32 sc;             // 0x10 critical section: a read disables the BCPU's interrupt and
                          //      returns the previous state; a write restores it (1 enables)
    Reg32 sleep;          // 0x14 w 1: the BCPU sleeps until an unmasked source is pending,
                          //      whether its interrupt is enabled or not
    Reg32 status;         // 0x18 the processor's status word (bit 0: interrupt enable)
};
static_assert(offsetof(HWP_BCPU_IRQ_T, status) == 0x18);
#define hwp_bcpuIrq HX_BLOCK(HWP_BCPU_IRQ_T, REG_BCPU_IRQ_BASE)

constexpr uint32_t BCPU_IRQ_TCU0       = 1u << 0;
constexpr uint32_t BCPU_IRQ_TCU1       = 1u << 1;
constexpr uint32_t BCPU_IRQ_FRAME      = 1u << 2;
constexpr uint32_t BCPU_IRQ_RFIN_DMA   = 1u << 8;
constexpr uint32_t BCPU_IRQ_PULSES     = BCPU_IRQ_TCU0 | BCPU_IRQ_TCU1 | BCPU_IRQ_FRAME;
constexpr uint32_t BCPU_IRQ_SC_ENABLED = 1u;
constexpr uint32_t BCPU_STATUS_IE      = 1u << 0;

// ---- Communication registers, BCPU side: the causes it raises towards the main processor and
// the frame snapshot counter both sides read.
struct HWP_BCPU_COMREGS_T {
    Reg32 snapshot;       // 0x00 r: frame snapshot counter (0-2 in trio mode)
    Reg32 causeSet;       // 0x04 w: 1 raises the cause bit, slot 0 in bits 7-0, slot 1 in bits 15-8
};
static_assert(offsetof(HWP_BCPU_COMREGS_T, causeSet) == 0x04);
#define hwp_bcpuComregs HX_BLOCK(HWP_BCPU_COMREGS_T, REG_BCPU_COMREGS_BASE)

// ---- RF-input DMA. Armed by the BCPU, it records while the TCU's START_RFIN_RECORD (21) has
// opened the sample input and STOP_RFIN_RECORD (20) has not closed it; armed while the input is
// open, it starts at the next sample. It fills `parts` parts of `size` samples one after the
// other, the first at `addr`, the second at `addr2` when that is not 0, the others following
// the first; each filled part sets a completion: BB_RFIN_STATUS_HALF for every part but the
// last, BB_RFIN_STATUS_DONE for the last. A circular transfer starts over with the first part
// after the last, until stopped. One sample is a word, I in the low half-word, Q in the high
// one; one per symbol, or two with the RF interface's two-samples bit.
struct HWP_BB_RFIN_DMA_T {
    Reg32 ctrl;           // 0x00 w: BB_RFIN_* mode bits, BB_RFIN_ENABLE arms; 0 stops
    Reg32 status;         // 0x04 r: completions and BB_RFIN_STATUS_RUNNING; w: 1 clears a completion
    Reg32 addr;           // 0x08 first part
    Reg32 addr2;          // 0x0C second part, 0: after the first
    Reg32 size;           // 0x10 samples per part
    Reg32 parts;          // 0x14 parts of the transfer (1-8)
    Reg32 lastSize;       // 0x18 samples of the last part, 0: as the others
};
static_assert(offsetof(HWP_BB_RFIN_DMA_T, lastSize) == 0x18);
#define hwp_bbRfinDma HX_BLOCK(HWP_BB_RFIN_DMA_T, REG_BB_RFIN_DMA_BASE)

constexpr uint32_t BB_RFIN_ENABLE          = 1u << 0;
constexpr uint32_t BB_RFIN_BURST_MODE      = 1u << 16;   // bus bursts: no effect on the samples
constexpr uint32_t BB_RFIN_CIRCULAR        = 1u << 17;
constexpr uint32_t BB_RFIN_STATUS_RUNNING  = 1u << 0;
constexpr uint32_t BB_RFIN_STATUS_DONE     = 1u << 8;
constexpr uint32_t BB_RFIN_STATUS_HALF     = 1u << 10;
constexpr uint32_t BB_RFIN_MAX_PARTS       = 8;

// The RF interface control register (hwp_bbRfIf->ctrl, bb_accel.h): bits of the receive side.
constexpr uint32_t BB_RF_IF_SWAP_IQ        = 1u << 6;
constexpr uint32_t BB_RF_IF_RX_ENABLE      = 1u << 10;
constexpr uint32_t BB_RF_IF_TWO_SAMPLES    = 1u << 24;   // two samples per symbol

// ---- Patch units: unit n redirects the 16-byte ROM code line it holds to patch slot n.
constexpr uint32_t BCPU_PATCH_UNIT_QTY = 16;
struct HWP_BCPU_PATCH_T {
    Reg32 unit[BCPU_PATCH_UNIT_QTY];   // 0x00 (ROM address & BCPU_PATCH_LINE_MASK) | BCPU_PATCH_ENABLE
    Reg32 romVersion;                  // 0x40 r: the version word at the end of the BCPU ROM
};
static_assert(offsetof(HWP_BCPU_PATCH_T, romVersion) == 0x40);
#define hwp_bcpuPatch HX_BLOCK(HWP_BCPU_PATCH_T, REG_BCPU_PATCH_BASE)

constexpr uint32_t BCPU_PATCH_ENABLE    = 0x80000000u;
constexpr uint32_t BCPU_PATCH_LINE_MASK = 0x1FFF0u;
constexpr uint32_t BCPU_PATCH_SLOT_BASE = 0x81D00000u;   // slot n at + 16 n
constexpr uint32_t BCPU_PATCH_SLOT_BYTES = 16;
constexpr uint32_t BCPU_ROM_VERSION     = 0x51608222u;   // the ROM this chip carries

// ---- Cache control and the debug stub's links. The stub stops the BCPU by making it sleep on a
// word of its own memory that the host writes (through the main processor's memory access); it
// wakes when the word is no longer 0. The system debug word tells the debug host that the BCPU
// stopped on a fault.
struct HWP_BCPU_DBG_T {
    Reg32 cacheInvalidate; // 0x00 w: BCPU_CACHE_* invalidate
    Reg32 sysDebug;        // 0x04 w: BCPU_SYS_DEBUG_FAULT signals the host
    Reg32 pollWord;        // 0x08 w: an address in the BCPU's memory; the BCPU sleeps until the
                           //      word there is not 0 (masked interrupts stay pending)
};
static_assert(offsetof(HWP_BCPU_DBG_T, pollWord) == 0x08);
#define hwp_bcpuDbg HX_BLOCK(HWP_BCPU_DBG_T, REG_BCPU_DBG_BASE)

constexpr uint32_t BCPU_CACHE_DATA        = 1u << 0;
constexpr uint32_t BCPU_CACHE_INSTRUCTION = 1u << 1;
constexpr uint32_t BCPU_SYS_DEBUG_FAULT   = 0x4000u;
