// The PWM block's drivers: the two pulse-width lights (PWL), one of which the board may use for
// glowing, and the buzzer's tone generator (PWT). The PWM clock runs only while one of them needs
// it.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { HAL_PWL_INVALID = 0, HAL_PWL_NONE = 1, HAL_PWL_0 = 2, HAL_PWL_1 = 3 } HAL_PWL_ID_T;

// Looks the PWM clock up in the clock tree; fatal when it is missing. Run by the clock tree's
// start.
void clkInitPWM(void);
// Level 0 forces the light off, 255 fully on; others light it at that duty. HAL_PWL_NONE does
// nothing; the glowing light and unknown ids are fatal.
void hal_PwlSelLevel(HAL_PWL_ID_T id, UINT8 level);
// The glowing light: glowing between the two levels when pulse, else lit at levelMin.
void hal_PwlGlow(UINT8 levelMin, UINT8 levelMax, UINT8 pulsePeriod, BOOL pulse);
// A tone of noteFreq Hz at level percent (0 silences it); fatal when the level is above 100 or
// the tone does not fit the generator's dividers.
void hal_BuzzStart(UINT16 noteFreq, UINT16 level);
void hal_BuzzStop(void);
// Holds the PWM clock while a light or the buzzer runs and releases it otherwise; TRUE when on.
BOOL hal_PwmResourceMgmt(void);

#ifdef __cplusplus
}
#endif
