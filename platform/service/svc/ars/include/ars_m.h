// The audio record stream service: records the microphone into a circular buffer that its caller
// drains, as 16-bit PCM, as the speech frames the VoC's speech program encodes, or as MP3 frames
// of the VoC's encoder program. Whole frames are written; the caller hears when the middle and the
// end of the buffer are reached, and frames are dropped (and counted) while the reader is too
// slow.
#pragma once

#include "aud_m.h"
#include "cs_types.h"
#include "hal_aif.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ARS_REC_MODE_AMR475 = 0,
    ARS_REC_MODE_AMR515 = 1,
    ARS_REC_MODE_AMR59 = 2,
    ARS_REC_MODE_AMR67 = 3,
    ARS_REC_MODE_AMR74 = 4,
    ARS_REC_MODE_AMR795 = 5,
    ARS_REC_MODE_AMR102 = 6,
    ARS_REC_MODE_AMR122 = 7,
    ARS_REC_MODE_FR = 8,
    ARS_REC_MODE_HR = 9,
    ARS_REC_MODE_EFR = 10,
    ARS_REC_MODE_AMR_RING = 11,
    ARS_REC_MODE_PCM = 12,
    ARS_REC_MODE_DAF = 13,   // MP3
    ARS_REC_MODE_INVALID = 14,
} ARS_REC_MODE_T;

typedef enum {
    ARS_ERR_NO = 0,
    ARS_ERR_RESOURCE_BUSY = 1,
    ARS_ERR_ALREADY_OPENED = 2,
    ARS_ERR_RESOURCE_TIMEOUT = 3,
    ARS_ERR_BAD_PARAMETER = 4,
    ARS_ERR_NO_ITF = 5,
    ARS_ERR_UNKNOWN = 6,
    ARS_ERR_QTY = 7,
} ARS_ERR_T;

typedef enum {
    ARS_STATUS_MID_BUFFER_REACHED = 0,
    ARS_STATUS_END_BUFFER_REACHED = 1,
    ARS_STATUS_NO_MORE_DATA = 2,
    ARS_STATUS_ERR = 3,
} ARS_STATUS_T;

// Called in interrupt context.
typedef void (*ARS_USER_HANDLER_T)(ARS_STATUS_T status);

typedef struct {
    UINT32 startAddress;   // buffer start
    UINT32 length;         // bytes
    ARS_REC_MODE_T mode;
    HAL_AIF_FREQ_T sampleRate;
    HAL_AIF_CH_NB_T channelNb;
    BOOL voiceQuality;
    ARS_USER_HANDLER_T handler;
} ARS_ENC_STREAM_T;

typedef struct {
    SND_MIC_LEVEL_T micLevel;
    SND_SPK_LEVEL_T spkLevel;
    const VOID* filter;   // not read
} ARS_AUDIO_CFG_T;

// A buffer must hold two frames of its mode. An MP3 stream's `length` also counts, after the ring
// the service writes in, the room that one output of the encoder may run past the ring's top
// (ars_Mp3FrameRoom); its buffer starts on a 32-bit word, and the microphone runs at the stream's
// rate and channels.
ARS_ERR_T ars_Record(AUD_ITF_T itf, const ARS_ENC_STREAM_T* stream, const ARS_AUDIO_CFG_T* cfg, BOOL loop);
ARS_ERR_T ars_Stop(void);
ARS_ERR_T ars_Pause(BOOL pause);
ARS_ERR_T ars_Setup(AUD_ITF_T itf, const ARS_AUDIO_CFG_T* cfg);
// The reader consumed `bytes` of the recorded data.
ARS_ERR_T ars_ReadData(UINT32 bytes);
UINT32 ars_AvailableData(void);
// With the FM record path the PCM is stored without gain or clipping.
void ars_EnFMRecNewPath(BOOL on);
void ars_RegisterYourself(void);
// The bytes an MP3 stream's buffer keeps after its ring at a sample rate; 0 for no rate.
UINT32 ars_Mp3FrameRoom(HAL_AIF_FREQ_T sampleRate);

#ifdef __cplusplus
}
#endif
