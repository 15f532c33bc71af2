// The playback stream's set-up for the device manager, which mutes and restores the speaker of
// the stream that plays through it.
#pragma once

#include "aud_m.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    APBS_ERR_NO = 0,
    APBS_ERR_UNKNOWN = 7,   // the audio driver refused
} APBS_ERR_T;

typedef struct {
    SND_SPK_LEVEL_T spkLevel;
} APBS_AUDIO_CFG_T;

// Applies cfg's speaker level on itf, without microphone, side tone or tone levels.
APBS_ERR_T apbs_Setup(AUD_ITF_T itf, const APBS_AUDIO_CFG_T* cfg);

#ifdef __cplusplus
}
#endif
