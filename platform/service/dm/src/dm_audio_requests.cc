// The audio requests of any task: each goes to the device-monitor task as an event carrying the
// caller's result slot, and the caller sleeps until the task has done the work. The tone requests
// check their arguments here, so that a bad one costs no trip.
#include "dm_aud_sync.h"
#include "dm_audio_internal.h"

namespace {

constexpr UINT16 kMinToneMs = 100;
constexpr UINT8 kAttenuations = 4;
constexpr UINT8 kVolumes = 16;
constexpr UINT32 kTicksPerSecond = 16384;
constexpr UINT32 kRingTone = DM_TONE_RINGING << 24 | 0x666u;   // 100 ms
constexpr UINT32 kRingLevels = 1u << 16 | 6u;                  // attenuation 1, volume 6

BOOL Request(UINT32 id, UINT32 p1, UINT32 p2)
{
    const UINT8 slot = DM_GetAudSyncSlot();
    if (!dm::PostToMonitor(id, p1, p2, slot)) {
        DM_SendAudOperResult(slot, FALSE);   // frees the slot through the wait below
    }
    return DM_WaitAudOperResult(slot) != 0 ? TRUE : FALSE;
}

}  // namespace

extern "C" {

BOOL DM_SetAudioVolume(UINT8 nVolume) { return Request(DM_EV_SET_VOLUME, nVolume, 0); }
BOOL DM_SetMicGain(UINT8 nGain) { return Request(DM_EV_SET_MIC_GAIN, nGain, 0); }
BOOL DM_SetAudioMode(UINT8 nAudioMode) { return Request(DM_EV_SET_AUDIO_MODE, nAudioMode, 0); }

BOOL DM_PlayTone(UINT8 nToneType, UINT8 nToneAttenuation, UINT16 nDuration, UINT8 volume)
{
    if (nToneType >= DM_TONE_TYPE_COUNT || nDuration < kMinToneMs || nToneAttenuation >= kAttenuations ||
        volume >= kVolumes) {
        return FALSE;
    }
    if (DM_MusicPlaying()) { return FALSE; }
    if (volume == 0) { return TRUE; }
    (void)DM_SpeakerOpen();   // open already while another tone or a call sounds
    const UINT32 ticks = static_cast<UINT32>(nDuration) * kTicksPerSecond / 1000;
    return Request(DM_EV_TONE, ticks | static_cast<UINT32>(nToneType) << 24,
                   volume | static_cast<UINT32>(nToneAttenuation) << 16);
}

BOOL DM_StopTone(void) { return Request(DM_EV_TONE, static_cast<UINT32>(DM_TONE_STOP) << 24, 0); }

BOOL DM_StartRingTone(void)
{
    if (DM_MusicPlaying()) { return FALSE; }
    (void)DM_SpeakerOpen();
    return Request(DM_EV_RING_TONE, kRingTone, kRingLevels);
}

}  // extern "C"
