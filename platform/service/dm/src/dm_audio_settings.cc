// The device-monitor task's volume, microphone gain, audio mode and mutes. A setting made while a
// tone plays changes what the tone's end restores; the speaker's mute holds new volumes back.
#include <algorithm>
#include <array>

#include "dm_audio_internal.h"

namespace {

constexpr UINT8 kMaxVolume = 15;
constexpr UINT8 kMaxMicGain = 1;
constexpr UINT32 kRetryWaitMs = 1;
constexpr int kModeAttempts = 11;
// Audio modes 0-3 select these interfaces.
constexpr std::array<AUD_ITF_T, 4> kModeItf = {AUD_ITF_EAR_PIECE, AUD_ITF_RECEIVER, AUD_ITF_LOUD_SPEAKER, AUD_ITF_BLUETOOTH};

// A muted level is 0 and its own value waits here.
struct Mute {
    BOOL on;
    UINT32 saved;
};
Mute g_speakerMute = {FALSE, 0};
Mute g_micMute = {FALSE, 0};

BOOL ApplyOnce()
{
    if (Speeching) {
        const VOIS_AUDIO_CFG_T cfg = dm::VoisLevels();
        return vois_Setup(audioItf, &cfg) == VOIS_ERR_NO ? TRUE : FALSE;
    }
    return aud_Setup(audioItf, &audio_cfg) == AUD_ERR_NO ? TRUE : FALSE;
}

BOOL SetMute(Mute& mute, UINT32 AUD_LEVEL_T::*level, bool on)
{
    if (on) {
        // A second mute keeps the level saved by the first.
        if (!mute.on) { mute.saved = audio_cfg.*level; }
        mute.on = TRUE;
        audio_cfg.*level = 0;
    } else {
        if (!mute.on) { return TRUE; }
        mute.on = FALSE;
        audio_cfg.*level = mute.saved;
    }
    return dm::ApplyLevels();
}

}  // namespace

BOOL dm::ApplyLevels()
{
    if (ApplyOnce()) { return TRUE; }
    (void)COS_Sleep(kRetryWaitMs);
    return ApplyOnce();
}

extern "C" {

BOOL DM_SetAudioVolumeEX(UINT8 nVolume)
{
    const UINT8 volume = std::min(nVolume, kMaxVolume);
    if (g_speakerMute.on) {
        g_speakerMute.saved = volume;
        return TRUE;
    }
    if (dm::ToneSaved* saved = dm::ToneSavedState()) {
        saved->levels.spkLevel = volume;
        return TRUE;
    }
    audio_cfg.spkLevel = volume;
    return dm::ApplyLevels();
}

BOOL DM_SetMicGainEX(UINT8 nGain)
{
    const UINT8 gain = std::min(nGain, kMaxMicGain);
    if (dm::ToneSaved* saved = dm::ToneSavedState()) {
        saved->levels.micLevel = gain;
        return TRUE;
    }
    audio_cfg.micLevel = gain;
    return dm::ApplyLevels();
}

BOOL DM_SetAudioModeEX(UINT8 nAudioMode)
{
    if (nAudioMode >= kModeItf.size()) { return FALSE; }
    const AUD_ITF_T itf = kModeItf[nAudioMode];
    if (dm::ToneSaved* saved = dm::ToneSavedState()) {
        saved->itf = itf;
        return TRUE;
    }
    audioItf = itf;
    for (int attempt = 0; attempt < kModeAttempts; ++attempt) {
        if (attempt > 0) { (void)COS_Sleep(kRetryWaitMs); }
        if (ApplyOnce()) { return TRUE; }
    }
    return FALSE;
}

BOOL DM_SetToneVolumeEx(UINT8 nVolume)
{
    if (aud_ToneSetup(audioItf) != AUD_ERR_NO) { return FALSE; }
    return DM_SetAudioVolumeEX(nVolume);
}

BOOL DM_MuteMic(void) { return SetMute(g_micMute, &AUD_LEVEL_T::micLevel, true); }
BOOL DM_ResumMic(void) { return SetMute(g_micMute, &AUD_LEVEL_T::micLevel, false); }
BOOL DM_MuteSpeaker(void) { return SetMute(g_speakerMute, &AUD_LEVEL_T::spkLevel, true); }
BOOL DM_ResumSpeaker(void) { return SetMute(g_speakerMute, &AUD_LEVEL_T::spkLevel, false); }

}  // extern "C"
