// The buzzer: notes of four octaves on the PWM tone generator, and the vibrator.
#pragma once

#include "cs_types.h"

#define DM_BUZZER_OCTAVES        4u
#define DM_BUZZER_NOTES_PER_OCTAVE 12u
#define DM_BUZZER_REST_OCTAVE    4u    // octave 4 or note 12: a rest (buzzer off)
#define DM_BUZZER_REST_NOTE      12u
#define DM_BUZZER_MAX_VOLUME     50u
#define DM_BUZZER_ERR_PARAM      4u

#ifdef __cplusplus
extern "C" {
#endif

// Tone values of the 48 notes, lowest octave first.
extern const UINT16 DM_Note_Table[DM_BUZZER_OCTAVES * DM_BUZZER_NOTES_PER_OCTAVE];

// Plays a note (octave < 5, note < 13, volume <= 50) until the next one or DM_BuzzerStop; a rest
// silences the buzzer. 0, or DM_BUZZER_ERR_PARAM with nothing changed.
UINT32 DM_BuzzerPlay(UINT8 octave, UINT8 note, UINT8 volume);
// Silences the buzzer and drives GPIO 20 low.
void DM_BuzzerStop(void);
// The vibrator's GPIO high or low; FALSE when the board has no vibrator.
BOOL DM_BuzzerVibratingOn(void);
BOOL DM_BuzzerVibratingOff(void);

#ifdef __cplusplus
}
#endif
