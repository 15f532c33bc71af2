// The buzzer: notes of four octaves on the PWM tone generator, melodies played by
// "BAL_DevMonitorTask" one step per tick of its timer, the backlight's flash mode that lights
// with each note, and the vibrator on the board's GPIO.
#pragma once

#include "cos.h"
#include "cs_types.h"

#define DM_BUZZER_OCTAVES        4u
#define DM_BUZZER_NOTES_PER_OCTAVE 12u
#define DM_BUZZER_REST_OCTAVE    4u    // octave 4 or note 12: a rest (buzzer off)
#define DM_BUZZER_REST_NOTE      12u
#define DM_BUZZER_MAX_VOLUME     50u
#define DM_BUZZER_ERR_PARAM      4u
#define DM_BUZZER_NO_VIBRATOR    255u
#define DM_BUZZER_GPIO           20u

// The melody message: nParam1 the notes (a DM_BUZZER_NOTE_T block the task frees), nParam2 their
// count | the repetitions << 16, nParam3 the completion callback.
#define DM_EV_BUZZER_SONG        0xF000000Au
#define DM_BUZZER_TIMER_ID       1030u         // OS-layer timer of the melody's steps
#define DM_BUZZER_SONG_MAX_NOTES 128u

#ifdef __cplusplus
extern "C" {
#endif

// One note of a melody (4 bytes): as DM_BuzzerPlay takes it, sounding for `duration` x 10 ms and
// followed by a silence as long.
typedef struct {
    UINT8 octave;
    UINT8 note;
    UINT8 volume;
    UINT8 duration;
} DM_BUZZER_NOTE_T;

// Tone values of the 48 notes, lowest octave first.
extern const UINT16 DM_Note_Table[DM_BUZZER_OCTAVES * DM_BUZZER_NOTES_PER_OCTAVE];

// Plays a note (octave < 5, note < 13, volume <= 50) until the next one or DM_BuzzerStop; a rest
// silences the buzzer. In flash mode a note also sets the backlight's PWM level to
// octave x 60 + note x 5 + 10; with the buzzer disabled it sounds nothing. 0, or
// DM_BUZZER_ERR_PARAM with nothing changed.
UINT32 DM_BuzzerPlay(UINT8 octave, UINT8 note, UINT8 volume);
// Silences the buzzer and drives GPIO 20 low.
void DM_BuzzerStop(void);
// The board's vibrator GPIO (DM_BUZZER_NO_VIBRATOR: none, the default), made an output driven
// low; FALSE, with no vibrator kept, for a number the GPIO wrapper refuses.
BOOL DM_BuzzerOpen(UINT8 vibratorGpio);
// The vibrator's GPIO high or low; FALSE when the board has no vibrator.
BOOL DM_BuzzerVibratingOn(void);
BOOL DM_BuzzerVibratingOff(void);
// The buzzer's sound (on by default) and the backlight's flash mode (off by default).
void DM_BuzzerEnable(BOOL enable);
void DM_BuzzerSetFlashMode(BOOL on);

// A melody of `count` notes (1 to DM_BUZZER_SONG_MAX_NOTES, copied), played `repetitions` times
// (0 counts as 1) 1 s apart, replacing one that plays. At its end the backlight is back at its
// levels, the vibrator off, and 100 ms later `done` (may be NULL) is called in the device-monitor
// task; a step timer the OS layer refuses ends the melody the same way, with a trace. FALSE for a
// bad melody or when the request cannot be sent.
BOOL DM_BuzzerPlaySong(const DM_BUZZER_NOTE_T* notes, UINT16 count, UINT8 repetitions, void (*done)(void));
// The device-monitor task's side: the melody message (DM_BuzzerSongMsg) and the step timer;
// FALSE for any other event.
void DM_BuzzerSongMsg(const COS_EVENT* ev);
BOOL DM_BuzzerEventProc(const COS_EVENT* ev);

#ifdef __cplusplus
}
#endif
