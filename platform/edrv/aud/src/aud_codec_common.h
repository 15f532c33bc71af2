// The back end shared by the codec and FM drivers: it opens the analog front end and the audio
// interface, selects the analog paths and turns calibrated dB gains into register values.
#pragma once

#include "aud_m.h"
#include "hal_aif.h"
#include "hal_aud.h"

typedef struct {
    HAL_AUD_USER_T user;                  // of the analog front end, HAL_AUD_USER_NULL none
    const HAL_AIF_CONFIG_T* aifCfg;       // NULL: no AIF (the FM play path)
    BOOL aifOpened;
    BOOL codecOpened;
    BOOL playing;
    BOOL recording;
    BOOL tonePlaying;
    UINT32 firstOpen;                     // 0 never, 1 first open done, 2 later
    HAL_AIF_FREQ_T sampleRate;
    BOOL voiceQuality;
    BOOL micInput;                        // a parallel codec interface without the FM record path
    BOOL fmRecNewPath;
    AUD_DEVICE_CFG_T latestCfg;
    AUD_LEVEL_T latestLevel;
    INT16 outAlgGain;                     // Q14
} AUD_CODEC_COMMON_T;

extern AUD_CODEC_COMMON_T g_audCodec;
#define AUD_CODEC_COMMON_AT_START                                                                            \
    {HAL_AUD_USER_NULL, NULL, FALSE, FALSE, FALSE, FALSE, FALSE, 0, HAL_AIF_FREQ_8000HZ, FALSE, FALSE, FALSE, \
     {AUD_SPK_DISABLE, AUD_SPEAKER_STEREO_NA, AUD_MIC_DISABLE, NULL}, {0, 0, 0, 0}, 0x4000}

AUD_ERR_T aud_CodecCommonOpen(HAL_AIF_FREQ_T rate, BOOL voice, BOOL mono);
void aud_CodecCommonClose(void);
BOOL aud_CodecCommonSetConfig(BOOL isRecording, HAL_AUD_USER_T user, const HAL_AIF_CONFIG_T* cfg);
void aud_CodecCommonSetup(SND_ITF_T itf, const AUD_DEVICE_CFG_T* cfg);
AUD_ERR_T aud_CodecCommonStreamStart(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg);
AUD_ERR_T aud_CodecCommonStreamRecord(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg);
AUD_ERR_T aud_CodecCommonStreamStop(SND_ITF_T itf);
AUD_ERR_T aud_CodecCommonStreamPause(SND_ITF_T itf, BOOL pause);
AUD_ERR_T aud_CodecCommonTone(SND_ITF_T itf, SND_TONE_TYPE_T tone, const AUD_DEVICE_CFG_T* cfg, BOOL start);
AUD_ERR_T aud_CodecCommonTonePause(SND_ITF_T itf, BOOL pause);
void aud_CodecCommonMuteLatestOutput(void);
void aud_CodecCommonSetHeadGain(INT32 ana, INT32 dac);
void aud_CodecCommonSetSpkCfg(BOOL mute, INT32 ana, INT32 dac);
void aud_CodecCommonSetMicCfg(BOOL mute, INT32 ana, INT32 adc);
INT16 aud_CodecCommonOutAlgGainDb2Val(INT8 db);
// The core's interface variables back to nothing running (the driver's start).
void aud_CoreResetState(void);
