// The device manager's audio state: the current interface and levels, which every audio request
// reads, and whether a call's speech runs. In a file of its own, so that a reader of the state
// does not bring the voice service along.
#include "dm_audio_internal.h"

extern "C" {

AUD_ITF_T audioItf = AUD_ITF_RECEIVER;
AUD_LEVEL_T audio_cfg = {4, 1, 0, 0};
BOOL Speeching = FALSE;
HAL_AIF_STREAM_T audioStream = {};

}  // extern "C"

VOIS_AUDIO_CFG_T dm::VoisLevels()
{
    return {audio_cfg.spkLevel, audio_cfg.micLevel, audio_cfg.sideLevel, audio_cfg.toneLevel, 0, 0};
}
