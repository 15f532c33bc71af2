// A call's speech path on and off, as the call service asks for it: posted to the device-monitor
// task without waiting. In a file of its own, so that a program with the call service does not
// bring the tone and setting requests along.
#include "dm_audio_internal.h"

extern "C" {

BOOL DM_StartAudio(void) { return dm::PostToMonitor(DM_EV_AUDIO_ON_OFF, 1, 0, 0); }
BOOL DM_StopAudio(void) { return dm::PostToMonitor(DM_EV_AUDIO_ON_OFF, 0, 0, 0); }

}  // extern "C"
