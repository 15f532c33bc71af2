// The communication registers, XCPU side: two interrupt slots by which the BCPU signals the
// main processor (slot 0 on line 3, slot 1 on line 4), each with 8 cause bits and a mask, and
// the frame snapshot counter.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_COMREGS_T {
    Reg32 snapshot;       // 0x00 r: frame snapshot counter
    Reg32 snapshotCfg;    // 0x04 1: the snapshot counts in trios
    Reg32 cause;          // 0x08 r: unmasked causes, slot 0 in bits 7-0, slot 1 in bits 15-8
    Reg32 maskSet;        // 0x0C w: 1 unmasks; r: the mask
    Reg32 maskClr;        // 0x10 w: 1 masks
    Reg32 reserved14;     // 0x14
    Reg32 causeClr;       // 0x18 w: 1 clears the cause bit; r: 0
};
static_assert(offsetof(HWP_COMREGS_T, causeClr) == 0x18);

#define hwp_comregs HX_BLOCK(HWP_COMREGS_T, REG_COMREGS_BASE)

constexpr uint32_t COMREGS_SLOT1_SHIFT   = 8;
constexpr uint32_t COMREGS_SLOT_BITS     = 0xFFu;
constexpr uint32_t COMREGS_SLOT0_LINE    = 3;
constexpr uint32_t COMREGS_SLOT1_LINE    = 4;
