// The in-call voice service: runs a call's speech path between the speech FIFO of the physical
// layer, the VoC's speech program and the audio interface's PCM streams, paced by the
// microphone's 20 ms halves. It also records the call's microphone speech into a user buffer,
// loops downlink speech back for network loop tests and runs the acoustic test modes.
#pragma once

#include "aud_m.h"
#include "cs_types.h"
#include "hal_aif.h"
#include "hal_speech.h"
#include "vpp_speech.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    SND_SPK_LEVEL_T spkLevel;
    SND_MIC_LEVEL_T micLevel;
    SND_SIDE_LEVEL_T sideLevel;
    SND_TONE_ATTENUATION_T toneLevel;
    INT16 encMute;
    INT16 decMute;
} VOIS_AUDIO_CFG_T;

typedef enum {
    VOIS_ERR_NO = 0,
    VOIS_ERR_RESOURCE_BUSY = 1,
    VOIS_ERR_ALREADY_OPENED = 2,
    VOIS_ERR_RESOURCE_TIMEOUT = 3,
    VOIS_ERR_BAD_PARAMETER = 4,
    VOIS_ERR_NO_ITF = 5,
    VOIS_ERR_UNKNOWN = 6,
} VOIS_ERR_T;

typedef enum {
    VOIS_STATUS_MID_BUFFER_REACHED = 0,
    VOIS_STATUS_END_BUFFER_REACHED = 1,
    VOIS_STATUS_NO_MORE_DATA = 2,
    VOIS_STATUS_ERR = 3,
} VOIS_STATUS_T;
typedef void (*VOIS_USER_HANDLER_T)(VOIS_STATUS_T status);

typedef enum {
    AUD_TEST_NO = 0,
    AUD_TEST_LOOP_ACOUSTIC = 1,
    AUD_TEST_LOOP_RF_DAI = 2,
    AUD_TEST_LOOP_RF_ANALOG = 3,
    AUD_TEST_SIDE_TEST = 4,
    AUD_TEST_LOOP_VOC = 5,
    AUD_TEST_RECVMIC_IN_EARPIECE_OUT = 6,
} AUD_TEST_T;

typedef struct {
    UINT32 spkLevel;
    UINT32 micLevel;
    UINT32 sideLevel;
    UINT32 toneLevel;
} AUD_MAP_LEVEL_T;

typedef struct {
    UINT32 spkSel;
    UINT32 micSel;
    UINT32 spkLevel;
    UINT32 micLevel;
    UINT32 sideLevel;
    UINT32 toneLevel;
    INT16 encMute;
    INT16 decMute;
} VOIS_MAP_AUDIO_CFG_T;

// Read by the host tools through the map engine.
typedef struct {
    BOOL voisStarted;
    HAL_SPEECH_ENC_OUT_T* voisEncOutput;   // the VoC's uplink frame, uncached
    HAL_SPEECH_DEC_IN_T* voisDecInput;     // the VoC's downlink frame, uncached
    UINT32 voisTramePlayedNb;
    AUD_MAP_LEVEL_T voisAudioCfg;
    VPP_SPEECH_AUDIO_CFG_T voisVppCfg;
    UINT32 voisItf;                        // AUD_ITF_NONE when stopped
    VOIS_MAP_AUDIO_CFG_T voisLatestCfg;
    UINT32 mode;                           // codec mode word of the loop test's frames
    UINT32 bufferSize;                     // bytes of a coded frame in the loop test
} VOIS_CONTEXT_T;

extern VOIS_CONTEXT_T g_voisCtx;

VOIS_ERR_T vois_Start(AUD_ITF_T itf, const VOIS_AUDIO_CFG_T* cfg);
VOIS_ERR_T vois_Stop(void);
VOIS_ERR_T vois_Setup(AUD_ITF_T itf, const VOIS_AUDIO_CFG_T* cfg);
VOIS_ERR_T vois_RecordStart(INT32* startAddress, INT32 length, VOIS_USER_HANDLER_T handler);
VOIS_ERR_T vois_RecordStop(void);
void vois_SetRxToTxLoopFlag(BOOL on);
AUD_ERR_T vois_TestModeSetup(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_LEVEL_T* cfg, AUD_TEST_T mode);
void vois_RegisterYourself(void);

#ifdef __cplusplus
}
#endif
