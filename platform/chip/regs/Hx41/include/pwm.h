// The PWM block: the buzzer's tone generator (PWT), the two pulse-width lights (PWL), and the
// data register of the general-purpose ADC, whose channel the power-management die selects.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_PWM_T {
    Reg32 pwtConfig;      // 0x00 PWT_* tone word; 0 is silent
    Reg32 reserved04;     // 0x04
    Reg32 pwlConfig[2];   // 0x08, 0x0C PWL_* word of each light
    Reg32 reserved10;     // 0x10
    Reg32 gpadcData;      // 0x14 r: GPADC_DATA_READY and the 10-bit result of the selected channel
};
static_assert(offsetof(HWP_PWM_T, pwlConfig[1]) == 0x0C);
static_assert(offsetof(HWP_PWM_T, gpadcData) == 0x14);

#define hwp_pwm HX_BLOCK(HWP_PWM_T, REG_PWM_BASE)

// PWL words: bit 16 runs the light's PWM, which needs the PWM clock.
constexpr uint32_t PWL_ENABLE        = 1u << 16;
constexpr uint32_t PWL_LIT           = 0x110000u;   // | level: lit at that duty
constexpr uint32_t PWL_FORCED_OFF    = 0x120000u;
constexpr uint32_t PWL_FORCED_ON     = 0x140000u;
constexpr uint32_t PWL_GLOW          = 0x190000u;   // | period << 24 | max << 8 | min
// PWT word: (note divider & 0x7FF) << 16 | (duty compare & 0x3FF) << 4 | PWT_ENABLE.
constexpr uint32_t PWT_ENABLE        = 1u << 0;
constexpr uint32_t PWT_NOTE_DIV_MAX  = 0x7FFu;
constexpr uint32_t PWT_DUTY_MAX      = 0x3FFu;
constexpr uint32_t PWT_CLOCK_HZ      = 1300000;     // the PWM clock's rate

constexpr uint32_t GPADC_DATA_MASK   = 0x3FFu;
constexpr uint32_t GPADC_DATA_READY  = 1u << 10;
