// The device manager's audio requests: the call's speech path on the current interface and
// levels, its recording, the microphone's recordings and the acoustic test modes, the volume,
// microphone gain and audio mode, and the tones. A caller's request travels to
// "BAL_DevMonitorTask", which does the work and posts the result to the caller's slot
// (dm_aud_sync.h).
#pragma once

#include "ars_m.h"
#include "aud_m.h"
#include "cos.h"
#include "cs_types.h"
#include "vois_m.h"

// The device-monitor task's audio events: nParam3 carries the caller's result slot.
#define DM_EV_AUDIO_ON_OFF     66u            // nParam1 1 on, 0 off; no slot
#define DM_EV_SET_VOLUME       67u            // nParam1 volume
#define DM_EV_SET_MIC_GAIN     68u            // nParam1 gain
#define DM_EV_SET_AUDIO_MODE   69u            // nParam1 mode
#define DM_EV_TONE             0xF000000Bu    // nParam1 ticks | type << 24, nParam2 volume | attenuation << 16
#define DM_EV_RING_TONE        0xF0000012u    // as DM_EV_TONE
#define DM_TONE_TIMER_ID       1027u          // OS-layer timer of the tone steps
#define DM_EV_SPEECH_STATE     65u            // to the application's main task: nParam1 1 on, 0 off

// Tone types of DM_PlayTone: 0-15 the keys (0-9, A-D, *, #), then the call-progress tones.
#define DM_TONE_TYPE_COUNT     28u
#define DM_TONE_RINGING        23u
#define DM_TONE_SETUP          26u            // sets the tone path up and applies the volume
#define DM_TONE_STOP           27u

#ifdef __cplusplus
extern "C" {
#endif

// The current interface and levels, read by the players and the recorder.
extern AUD_ITF_T audioItf;
extern AUD_LEVEL_T audio_cfg;
// The stream of the acoustic test loop.
extern HAL_AIF_STREAM_T audioStream;
// TRUE while a speech call's path runs.
extern BOOL Speeching;
// Whether a media player's music sounds, as the media layer tells it: tones and ring tones are
// refused meanwhile, and a tone's end leaves the speaker open for the music.
void DM_SetMusicPlaying(BOOL playing);
BOOL DM_MusicPlaying(void);

// Requests of any task; each but the first two waits for the device-monitor task's answer.
BOOL DM_StartAudio(void);
BOOL DM_StopAudio(void);
// Volume 0-15, gain 0-1 (larger values are limited), mode 0-3 (interfaces 1, 0, 2, 3).
BOOL DM_SetAudioVolume(UINT8 nVolume);
BOOL DM_SetMicGain(UINT8 nGain);
BOOL DM_SetAudioMode(UINT8 nAudioMode);
// A tone of type below DM_TONE_TYPE_COUNT for at least 100 ms, attenuation below 4, volume
// below 16 (0 plays nothing and succeeds); FALSE for other arguments and while music plays.
BOOL DM_PlayTone(UINT8 nToneType, UINT8 nToneAttenuation, UINT16 nDuration, UINT8 volume);
BOOL DM_StopTone(void);
// The ringing pattern for 100 ms at volume 6, attenuation 1; FALSE while music plays.
BOOL DM_StartRingTone(void);

// The device-monitor task's side.
BOOL DM_SetAudioVolumeEX(UINT8 nVolume);
BOOL DM_SetMicGainEX(UINT8 nGain);
BOOL DM_SetAudioModeEX(UINT8 nAudioMode);
// The tone path set up on the current interface, then the volume as DM_SetAudioVolumeEX sets it.
BOOL DM_SetToneVolumeEx(UINT8 nVolume);
// Gain 0 and back, the level kept meanwhile; the speaker's mute also holds later volumes back.
BOOL DM_MuteMic(void);
BOOL DM_ResumMic(void);
BOOL DM_MuteSpeaker(void);
BOOL DM_ResumSpeaker(void);
// Runs an audio event or the tone timer's; FALSE for any other event.
BOOL DM_AudioEventProc(const COS_EVENT* ev);
// TRUE while a tone pattern plays.
BOOL DM_TonePlaying(void);

// The speaker's and microphone's open states, each change followed by a short busy wait
// (Delay_for_audio: rounds of 600 empty loops); FALSE for opening an open device or closing a
// closed one. Mic_open is the microphone's open under its older name.
void Delay_for_audio(UINT32 rounds);
BOOL DM_MicOpen(void);
BOOL DM_MicClose(void);
BOOL DM_SpeakerOpen(void);
BOOL DM_SpeakerClose(void);
BOOL Mic_open(void);

// The speech path on audioItf with audio_cfg, the speaker and microphone opened, tried 11 times
// 5 ms apart; FALSE when the voice service refused each time. The application's main task gets
// DM_EV_SPEECH_STATE {1} once it runs. The stop (only while it runs) closes both devices and
// sends DM_EV_SPEECH_STATE {0}.
BOOL DM_StartAudioEX(void);
BOOL DM_StopAudioEX(void);
BOOL DM_VoisRecordStartEx(INT32* startAddress, INT32 length, VOIS_USER_HANDLER_T handler);
BOOL DM_VoisRecordStopEx(void);
// The record service on audioItf with audio_cfg's microphone and speaker levels; FALSE when it
// refused.
BOOL DM_ArsSetupEx(void);
BOOL DM_ArsRecordEx(const ARS_ENC_STREAM_T* stream, BOOL loop);
BOOL DM_ArsPauseEx(BOOL pause);
BOOL DM_ArsStopEx(void);
AUD_ERR_T DM_AudTestModeSetupEx(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_LEVEL_T* level, AUD_TEST_T mode);

#ifdef __cplusplus
}
#endif
