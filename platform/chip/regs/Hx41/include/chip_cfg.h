// The chip configuration block: identity, analog audio controls and the thermal calibration.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_CHIP_CFG_T {
    Reg32 chipId;         // 0x00 r: product 31-20, sub 19-15, bond 14-12, metal 11-0
    Reg32 reserved04[5];  // 0x04
    Reg32 audioPower;     // 0x18 audio power up / status
    Reg32 audioPowerDown; // 0x1C
    Reg32 audioPath;      // 0x20
    Reg32 micCfg;         // 0x24
    Reg32 spkCfg;         // 0x28
    Reg32 rcvGain;        // 0x2C
    Reg32 headGain;       // 0x30
    Reg32 thermalCal;     // 0x34 r: bit 6 valid, bits 5-0 the calibration
};
static_assert(offsetof(HWP_CHIP_CFG_T, thermalCal) == 0x34);

#define hwp_chipCfg HX_BLOCK(HWP_CHIP_CFG_T, REG_CHIP_CFG_BASE)

constexpr uint32_t CHIP_CFG_THERMAL_VALID = 1u << 6;
constexpr uint32_t CHIP_CFG_THERMAL_MASK  = 0x3Fu;
