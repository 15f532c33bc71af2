// The audio driver: the one entry for every sound the system plays or records. Its core keeps
// which interface plays, records and sounds a tone, refuses incompatible combinations, builds the
// device configuration from the board's interface table and forwards each request to the
// interface's driver functions. Requests from several tasks are serialised by the audio mutex.
#pragma once

#include "cs_types.h"
#include "hal_aif.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    AUD_ITF_RECEIVER = 0,
    AUD_ITF_EAR_PIECE = 1,      // the headset
    AUD_ITF_LOUD_SPEAKER = 2,
    AUD_ITF_BLUETOOTH = 3,
    AUD_ITF_FM = 4,
    AUD_ITF_TV = 5,
    AUD_ITF_QTY = 6,
    AUD_ITF_NONE = 255,
} AUD_ITF_T;
typedef UINT32 SND_ITF_T;      // the same numbering
#define SND_ITF_CLOSE 170

typedef enum {
    AUD_SPK_RECEIVER = 0,
    AUD_SPK_EAR_PIECE = 1,
    AUD_SPK_LOUD_SPEAKER = 2,
    AUD_SPK_LOUD_SPEAKER_EAR_PIECE = 3,
    AUD_SPK_DISABLE = 255,
} AUD_SPK_T;
typedef enum {
    AUD_SPEAKER_STEREO = 0,
    AUD_SPEAKER_MONO_RIGHT = 1,
    AUD_SPEAKER_MONO_LEFT = 2,
    AUD_SPEAKER_STEREO_NA = 3,
} AUD_SPEAKER_TYPE_T;
typedef enum {
    AUD_MIC_RECEIVER = 0,
    AUD_MIC_EAR_PIECE = 1,
    AUD_MIC_LOUD_SPEAKER = 2,
    AUD_MIC_DISABLE = 255,
} AUD_MIC_T;

typedef UINT32 SND_SPK_LEVEL_T;          // 0 mute, 1..15
typedef UINT32 SND_MIC_LEVEL_T;          // 0 mute, 1 call, 2 record, 3 FM
typedef UINT32 SND_SIDE_LEVEL_T;         // 0..15, SND_SIDE_VOL_TEST
#define SND_SIDE_VOL_TEST 16
typedef UINT32 SND_TONE_ATTENUATION_T;   // 0, -3, -9, -15 dB as 0..3
typedef HAL_AIF_TONE_TYPE_T SND_TONE_TYPE_T;

typedef struct {
    SND_SPK_LEVEL_T spkLevel;
    SND_MIC_LEVEL_T micLevel;
    SND_SIDE_LEVEL_T sideLevel;
    SND_TONE_ATTENUATION_T toneLevel;
} AUD_LEVEL_T;

typedef struct {
    AUD_SPK_T spkSel;
    AUD_SPEAKER_TYPE_T spkType;
    AUD_MIC_T micSel;
    const AUD_LEVEL_T* level;
} AUD_DEVICE_CFG_T;

typedef enum {
    AUD_ERR_NO = 0,
    AUD_ERR_RESOURCE_BUSY = 1,
    AUD_ERR_ALREADY_OPENED = 2,
    AUD_ERR_RESOURCE_TIMEOUT = 3,
    AUD_ERR_BAD_PARAMETER = 4,
    AUD_ERR_NO_ITF = 5,
    AUD_ERR_UNKNOWN = 6,
} AUD_ERR_T;

// One interface's driver functions; a NULL one fails its request with AUD_ERR_NO_ITF.
typedef AUD_ERR_T (*AUD_STREAM_PLAY_T)(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg);
typedef AUD_ERR_T (*AUD_STREAM_RECORD_T)(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg);
typedef AUD_ERR_T (*AUD_STREAM_STOP_T)(SND_ITF_T itf);
typedef AUD_ERR_T (*AUD_STREAM_PAUSE_T)(SND_ITF_T itf, BOOL pause);
typedef AUD_ERR_T (*AUD_SETUP_T)(SND_ITF_T itf, const AUD_DEVICE_CFG_T* cfg);
typedef AUD_ERR_T (*AUD_TONE_T)(SND_ITF_T itf, SND_TONE_TYPE_T tone, const AUD_DEVICE_CFG_T* cfg, BOOL start);
typedef AUD_ERR_T (*AUD_TONE_PAUSE_T)(SND_ITF_T itf, BOOL pause);
typedef AUD_ERR_T (*AUD_CALIB_UPDATE_T)(SND_ITF_T itf);

typedef struct {
    AUD_STREAM_PLAY_T play;
    AUD_STREAM_RECORD_T record;
    AUD_STREAM_STOP_T stop;
    AUD_STREAM_PAUSE_T pause;
    AUD_SETUP_T setup;
    AUD_TONE_T tone;
    AUD_TONE_PAUSE_T tonePause;
    AUD_CALIB_UPDATE_T calibUpdate;
    UINT32 parameter;
    AUD_SPK_T spkSel;
    AUD_SPEAKER_TYPE_T spkType;
    AUD_MIC_T micSel;
} AUD_ITF_CFG_T;

typedef VOID* (*AUD_TEST_MODE_MALLOC_FUNC_T)(UINT32 size);
typedef VOID (*AUD_TEST_MODE_FREE_FUNC_T)(VOID* buffer);

// Requests; an interface above 5 (other than 255 where allowed) is fatal.
AUD_ERR_T aud_StreamStart(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_LEVEL_T* level);
AUD_ERR_T aud_StreamRecord(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_LEVEL_T* level);
AUD_ERR_T aud_StreamStop(SND_ITF_T itf);
AUD_ERR_T aud_StreamPause(SND_ITF_T itf, BOOL pause);
// The audio player's clock vote, TRUE while a tone needs the fast system clock: the framework's
// resource vote, which sits above the driver, handed down by the framework's start.
typedef void (*AUD_CLOCK_VOTE_T)(BOOL fast);
void aud_RegisterClockVote(AUD_CLOCK_VOTE_T vote);

AUD_ERR_T aud_Setup(SND_ITF_T itf, const AUD_LEVEL_T* level);
AUD_ERR_T aud_ToneStart(SND_ITF_T itf, SND_TONE_TYPE_T tone, const AUD_LEVEL_T* level);
AUD_ERR_T aud_ToneStop(SND_ITF_T itf);
AUD_ERR_T aud_TonePause(SND_ITF_T itf, BOOL pause);
AUD_ERR_T aud_ToneSetup(SND_ITF_T itf);

void aud_SetCurOutputDevice(SND_ITF_T itf);   // 0..2 and 255 are taken, others ignored
SND_ITF_T aud_GetCurOutputDevice(void);
void aud_LoudspeakerWithEarpiece(BOOL on);
void aud_MuteOutputDevice(BOOL mute);
void aud_ForceReceiverMicSelection(BOOL on);
BOOL aud_GetForceReceiverMicSelectionFlag(void);
void aud_EnableEarpieceSetting(BOOL on);
void aud_InitEarpieceSetting(void);
void aud_EnFMRecNewPath(BOOL on);
INT16 aud_GetOutAlgGainDb2Val(void);   // Q14 factor of the current output's algorithm gain
BOOL aud_GetBtNRECFlag(void);
BOOL aud_GetMicMuteFlag(void);
BOOL aud_TestModeRegisterMallocFreeFunc(AUD_TEST_MODE_MALLOC_FUNC_T mallocFunc, AUD_TEST_MODE_FREE_FUNC_T freeFunc);
void aud_RegisterYourself(void);

// The two drivers of the board table.
AUD_ERR_T aud_CodecQuenlitStreamStart(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg);
AUD_ERR_T aud_CodecQuenlitStreamRecord(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg);
AUD_ERR_T aud_CodecQuenlitStreamStop(SND_ITF_T itf);
AUD_ERR_T aud_CodecQuenlitStreamPause(SND_ITF_T itf, BOOL pause);
AUD_ERR_T aud_CodecQuenlitSetup(SND_ITF_T itf, const AUD_DEVICE_CFG_T* cfg);
AUD_ERR_T aud_CodecQuenlitTone(SND_ITF_T itf, SND_TONE_TYPE_T tone, const AUD_DEVICE_CFG_T* cfg, BOOL start);
AUD_ERR_T aud_CodecQuenlitTonePause(SND_ITF_T itf, BOOL pause);
AUD_ERR_T aud_CodecQuenlitCalibUpdateValues(SND_ITF_T itf);
AUD_ERR_T aud_FmStreamStart(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg);
AUD_ERR_T aud_FmStreamRecord(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg);
AUD_ERR_T aud_FmStreamStop(SND_ITF_T itf);
AUD_ERR_T aud_FmStreamPause(SND_ITF_T itf, BOOL pause);
AUD_ERR_T aud_FmSetup(SND_ITF_T itf, const AUD_DEVICE_CFG_T* cfg);
AUD_ERR_T aud_FmTone(SND_ITF_T itf, SND_TONE_TYPE_T tone, const AUD_DEVICE_CFG_T* cfg, BOOL start);
AUD_ERR_T aud_FmTonePause(SND_ITF_T itf, BOOL pause);
AUD_ERR_T aud_FmCalibUpdateValues(SND_ITF_T itf);
void aud_FmEnRecNewPath(BOOL on);

#ifdef __cplusplus
}
#endif
