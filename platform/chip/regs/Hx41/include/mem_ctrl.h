// The PSRAM memory controller: runs the external PSRAM in its double-data-rate burst mode.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_MEM_CTRL_T {
    Reg32 cre;            // 0x00 configuration-register-enable line of the PSRAM (1 = set)
    Reg32 reserved04[2];  // 0x04
    Reg32 dqsCtrl;        // 0x0C data-strobe delays
    Reg32 clkCtrl;        // 0x10 clock control
    Reg32 calib;          // 0x14 w: MEM_CTRL_CALIB_START; r: MEM_CTRL_CALIB_DONE once calibrated
    Reg32 reserved18[7];  // 0x18
    Reg32 cfg34;          // 0x34 written MEM_CTRL_CFG34_OPEN at open
};
static_assert(offsetof(HWP_MEM_CTRL_T, dqsCtrl) == 0x0C);
static_assert(offsetof(HWP_MEM_CTRL_T, cfg34) == 0x34);

#define hwp_memCtrl HX_BLOCK(HWP_MEM_CTRL_T, REG_MEM_CTRL_BASE)

constexpr uint32_t MEM_CTRL_CALIB_START  = 16u;
constexpr uint32_t MEM_CTRL_CALIB_DONE   = 1u << 8;
constexpr uint32_t MEM_CTRL_CFG34_OPEN   = 0x7FFFFu;
