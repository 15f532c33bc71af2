// What the device manager's audio files share: the levels as the voice service takes them, their
// application, and the interface and levels a playing tone restores at its end.
#pragma once

#include "bal.h"
#include "dm_audio.h"

namespace dm {

// An audio event to "BAL_DevMonitorTask"; FALSE when it could not be sent.
inline BOOL PostToMonitor(UINT32 id, UINT32 p1, UINT32 p2, UINT32 p3)
{
    COS_EVENT ev{.nEventId = id, .nParam1 = p1, .nParam2 = p2, .nParam3 = p3};
    return COS_SendEvent(bal_GetTaskHandle(BAL_TASK_DEV_MONITOR), &ev, COS_WAIT_FOREVER, 0);
}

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
