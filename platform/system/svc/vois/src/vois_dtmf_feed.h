// The DTMF detector's side of the voice path: armed at the start, fed every decoded frame,
// stopped with the path. The detector runs on the device-monitor task.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif
void DTMF_DetectRun(UINT8 type);
void DTMF_DetectPushVoiceData(INT16* data, UINT16 len);
void DTMF_DetectStop(void);
#ifdef __cplusplus
}
#endif
