// DTMF detection in the downlink speech of a call. The voice service pushes each frame of decoded
// speaker PCM (8 kHz) into a ring; "BAL_DevMonitorTask" is woken with event DTMF_EV_PROCESS and
// analyses the ring in blocks of 205 samples; a debounce turns the per-block results into
// characters handed to the callback: the DTMF keys "0"-"9", "A"-"D", "*", "#", and "E", "F", "G"
// for the single signalling tones of 1400, 2300 and 1900 Hz.
#pragma once

#include "cs_types.h"

// The device-monitor task's event that runs one processing step.
#define DTMF_EV_PROCESS 100u

// Detection modes of DTMF_DetectStart.
#define DTMF_MODE_ALL        0u   // signalling tones and DTMF
#define DTMF_MODE_DTMF_ONLY  1u
#define DTMF_MODE_TONES_ONLY 2u

// Persistence times handed with a character: a DTMF key, then a signalling tone heard for at
// least 3 blocks (about 77 ms) and for at least 14 blocks (about 359 ms).
#define DTMF_PERSIST_KEY        0u
#define DTMF_PERSIST_TONE_SHORT 100u
#define DTMF_PERSIST_TONE_LONG  400u

#ifdef __cplusplus
extern "C" {
#endif

// Called in "BAL_DevMonitorTask" with a character and its persistence time.
typedef void (*DTMF_CALLBACK_T)(char c, UINT32 persistence);

// Arms detection for a call (dialled or answered); ignored unless idle. A NULL callback takes the
// default, which does nothing. When the voice path is already up, detection runs at once.
void DTMF_DetectStart(DTMF_CALLBACK_T callback, UINT8 state, UINT8 mode);
// The voice path has started: the ring restarts empty and an armed detector runs.
void DTMF_DetectRun(UINT8 type);
// One frame of decoded downlink samples, from the VoC interrupt handler; kept only while
// detection runs. Samples that find the ring full are dropped.
void DTMF_DetectPushVoiceData(INT16* data, UINT16 len);
// One processing step, run by the device-monitor task: every whole block in the ring analysed.
// -1 when detection does not run, 1 otherwise.
char DTMF_Detect_Process(void);
// The voice path has stopped.
void DTMF_DetectStop(void);
// The call has ended: back to idle with the default callback.
void DTMF_DetectFinish(void);
// The default callback.
void reportDTMFChar(char c, UINT32 persistence);

#ifdef __cplusplus
}
#endif
