// The device-monitor task's audio events: the speech path on and off, the settings and the tones,
// each setting's verdict posted to its caller's slot.
#include "dm_aud_sync.h"
#include "dm_audio_internal.h"

extern "C" {

// The device-monitor task's side of the audio events.
BOOL DM_AudioEventProc(const COS_EVENT* ev)
{
    if (dm::ToneEventProc(*ev)) { return TRUE; }
    const auto value = static_cast<UINT8>(ev->nParam1 > 0xFFu ? 0xFFu : ev->nParam1);
    BOOL ok = FALSE;
    switch (ev->nEventId) {
    case DM_EV_AUDIO_ON_OFF:
        (void)(ev->nParam1 != 0 ? DM_StartAudioEX() : DM_StopAudioEX());
        return TRUE;
    case DM_EV_SET_VOLUME:
        ok = DM_SetAudioVolumeEX(value);
        break;
    case DM_EV_SET_MIC_GAIN:
        ok = DM_SetMicGainEX(value);
        break;
    case DM_EV_SET_AUDIO_MODE:
        ok = DM_SetAudioModeEX(value);
        break;
    default:
        return FALSE;
    }
    DM_SendAudOperResult(static_cast<UINT8>(ev->nParam3), ok);
    return TRUE;
}

}  // extern "C"
