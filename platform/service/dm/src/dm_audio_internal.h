// What the device manager's audio files share: the levels as the voice service takes them, their
// application, and the interface and levels a playing tone restores at its end.
#pragma once

#include "dm_audio.h"

namespace dm {

VOIS_AUDIO_CFG_T VoisLevels();
// audio_cfg on audioItf: through the voice path during a call, else the audio path; a refused
// setup is tried once more after a short wait.
BOOL ApplyLevels();

// While a tone plays: what its end restores, which a new setting changes instead of the
// current one. NULL while no tone plays.
struct ToneSaved {
    AUD_ITF_T itf;
    AUD_LEVEL_T levels;
};
ToneSaved* ToneSavedState();

// The tone requests (their verdicts posted to the callers' slots) and the step timer; false for
// any other event.
bool ToneEventProc(const COS_EVENT& ev);

}  // namespace dm
