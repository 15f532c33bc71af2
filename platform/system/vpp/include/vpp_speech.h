// VoC speech processing control: loads the speech program into the VoC, tells it where its code
// and constant images and its work buffers lie in main memory, writes the processing parameters
// into the VoC words the program reads at each frame and wakes it once per 20 ms frame. What the
// program computes is its own; the VoC words below are the interface.
#pragma once

#include "aud_m.h"
#include "calib_audio_voc.h"
#include "cs_types.h"
#include "hal_error.h"
#include "hal_speech.h"
#include "hal_voc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VPP_SPEECH_WAKEUP_NO = 0,
    VPP_SPEECH_WAKEUP_SW_ENC = 1,
    VPP_SPEECH_WAKEUP_SW_DEC = 2,
    VPP_SPEECH_WAKEUP_SW_DECENC = 3,
    VPP_SPEECH_WAKEUP_HW_ENC = 4,
    VPP_SPEECH_WAKEUP_HW_DEC = 5,
    VPP_SPEECH_WAKEUP_HW_DECENC = 6,
} VPP_SPEECH_WAKEUP_MODE_T;

// VoC words 4038-4045.
typedef struct {
    INT16 echoEsOn;
    INT16 echoEsVad;
    INT16 echoEsDtd;
    INT16 echoExpRel;
    INT16 echoExpMu;
    INT16 echoExpMin;
    INT16 encMute;   // uplink mute word
    INT16 decMute;   // downlink mute word
    INT16* sdf;      // speaker-side FIR coefficients; a DMA word in the VoC's copy
    INT16* mdf;      // microphone-side FIR coefficients
    INT16 if1;
    INT16 reserved;
} VPP_SPEECH_AUDIO_CFG_T;

// VoC words 4000-4037.
#define VPP_SPEECH_CODE_IMAGE_QTY 21
#define VPP_SPEECH_CONST_IMAGE_QTY 4
typedef struct {
    INT16 codeStateTab[4];
    INT32* codePtrTab[VPP_SPEECH_CODE_IMAGE_QTY];
    INT32* constPtrTab[VPP_SPEECH_CONST_IMAGE_QTY];
    INT16 reset;
    INT16 irqgen;
} VPP_SPEECH_INIT_T;

typedef CALIB_AUDIO_VOC_AEC_INIT_T VPP_SPEECH_AEC_INIT_T;     // VoC words 4240-4272
typedef CALIB_AUDIO_VOC_AEC_EXTRA_T VPP_SPEECH_AEC_EXTRA_T;   // VoC words 41B6-41CE

// The value of the status word (62EC) when the decode half of a frame is done.
#define VPP_SPEECH_STATUS_DEC_DONE 1
#define VPP_SPEECH_GAIN_MUTE_DB (-128)

HAL_ERR_T vpp_SpeechOpen(HAL_VOC_IRQ_HANDLER_T vocIrqHandler, VPP_SPEECH_WAKEUP_MODE_T wakeupMode);
void vpp_SpeechClose(void);
HAL_ERR_T vpp_SpeechScheduleOneFrame(VPP_SPEECH_WAKEUP_MODE_T wakeupMode);
void vpp_SpeechAudioCfg(const VPP_SPEECH_AUDIO_CFG_T* cfg);
void vpp_SpeechReset(void);

HAL_SPEECH_DEC_IN_T* vpp_SpeechGetRxCodBuffer(void);
HAL_SPEECH_ENC_OUT_T* vpp_SpeechGetTxCodBuffer(void);
HAL_SPEECH_PCM_BUF_T* vpp_SpeechGetRxPcmBuffer(void);
HAL_SPEECH_PCM_BUF_T* vpp_SpeechGetTxPcmBuffer(void);
INT16 vpp_SpeechGetType(void);
// The wake-up mode of the open program; VPP_SPEECH_WAKEUP_NO while closed.
VPP_SPEECH_WAKEUP_MODE_T vpp_SpeechGetWakeupMode(void);

void vpp_SpeechSetAecAllPara(const CALIB_AUDIO_VOC_AEC_T* aec);
void vpp_SpeechSetNoiseSuppressParaAll(const CALIB_AUDIO_VOC_SPEEX_T* speex);
void vpp_SpeechSetNoiseSuppressParaTX(const CALIB_AUDIO_VOC_SPEEX_PATH_T* path);
void vpp_SpeechSetNoiseSuppressParaRX(const CALIB_AUDIO_VOC_SPEEX_PATH_T* path);
void vpp_SpeechSetNonClipParaAll(const CALIB_AUDIO_VOC_AGC_T* agc);
void vpp_SpeechSetNonClipParaTX(const CALIB_AUDIO_VOC_AGC_PATH_T* path);
void vpp_SpeechSetNonClipParaRX(const CALIB_AUDIO_VOC_AGC_PATH_T* path);
void vpp_SpeechSetWebRtcAgcParaAll(const CALIB_AUDIO_VOC_WEBRTC_AGC_T* agc);
void vpp_SpeechSetWebRtcAgcParaTx(const INT16* words);   // 12 words
void vpp_SpeechSetWebRtcAgcParaRx(const INT16* words);
void vpp_SpeechSetWebRtcAgcReloadFlag(INT16 tx, INT16 rx);
void vpp_SpeechSetEQPara(const CALIB_AUDIO_IIR_EQ_T* eq);
void vpp_SpeechSetHpfPara(const CALIB_AUDIO_IIR_HPF_T* hpf);
void vpp_SpeechSetMSDFPara(const CALIB_AUDIO_VOC_FILTERS_T* fir);
void vpp_SpeechMSDFReload(void);
void vpp_SpeechSetScaleDigitalGainPara(const CALIB_AUDIO_VOC_DigGain_T* gain, SND_SPK_LEVEL_T level);
void vpp_SpeechSetAecEnableFlag(INT8 aec, INT8 agc);
void vpp_SpeechSetAecPara(INT8 NoiseGainLimit, INT8 NoiseMin, INT8 NoiseGainLimitStep, INT8 AmpThr, INT8 StrongEchoFlag);
void vpp_SpeechSetFilterPara(INT8 HighPassFilterFlag, INT8 NotchFilterFlag, INT8 MicNoiseSuppresserFlag,
                             INT8 ReceiverNoiseSuppresserFlag);
void vpp_SpeechSetProcessMicEnableFlag(INT16 flag);
void vpp_SpeechSetReocrdSpeech(INT16 flag);
void vpp_SpeechSetInAlgGain(INT32 dB);
void vpp_SpeechSetOutAlgGain(INT32 dB);
void vpp_SpeechSetEncDecPocessingParams(INT16 itf, INT16 level, INT16 enabled);

// dB -> the input gain (256 = unity, 0 muted) and the output gain's table index (0 = unity).
INT32 vpp_SpeechInAlgGainDb2Val(INT32 dB);
INT32 vpp_SpeechOutAlgGainDb2Val(INT32 dB);

void vpp_RegisterYourself(void);

#ifdef __cplusplus
}
#endif
