// The buzzer's settings, shared by its notes and its melodies.
#pragma once

#include "cs_types.h"

namespace dm {

struct BuzzerSettings {
    BOOL enabled;          // the buzzer sounds
    BOOL flashMode;        // each note lights the backlight
    UINT8 vibratorGpio;    // DM_BUZZER_NO_VIBRATOR: none
};
extern BuzzerSettings g_buzzer;

}  // namespace dm
