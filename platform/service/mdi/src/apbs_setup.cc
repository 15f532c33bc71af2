// The playback stream's set-up.
#include "apbs_m.h"

// Passes only the speaker level to aud_Setup; a null configuration or any failure gives
// APBS_ERR_UNKNOWN.
extern "C" APBS_ERR_T apbs_Setup(AUD_ITF_T itf, const APBS_AUDIO_CFG_T* cfg)
{
    if (cfg == nullptr) { return APBS_ERR_UNKNOWN; }
    const AUD_LEVEL_T level {cfg->spkLevel, 0, 0, 0};
    return aud_Setup(itf, &level) == AUD_ERR_NO ? APBS_ERR_NO : APBS_ERR_UNKNOWN;
}
