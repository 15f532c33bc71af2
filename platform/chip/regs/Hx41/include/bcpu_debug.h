// The BCPU's debug-interrupt trigger, in the BCPU's control block: a write of
// BCPU_DEBUG_IRQ_TRIGGER stops the BCPU in its debug handler (done when the main processor hits
// a fatal error, so both processors stop together).
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_BCPU_DEBUG_T {
    Reg32 reserved00[4];  // 0x00
    Reg32 debugIrq;       // 0x10 w: BCPU_DEBUG_IRQ_TRIGGER raises the BCPU's debug interrupt
};
static_assert(offsetof(HWP_BCPU_DEBUG_T, debugIrq) == 0x10);

#define hwp_bcpuDebug HX_BLOCK(HWP_BCPU_DEBUG_T, REG_BCPU_DEBUG_BASE)

constexpr uint32_t BCPU_DEBUG_IRQ_TRIGGER = 0x4000u;
