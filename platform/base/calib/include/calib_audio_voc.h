// The fields of one voice-processing set of the calibration area (716 bytes) and of the speech
// part of an audio interface's driver parameters (148 bytes), as the speech driver and the voice
// service read them. The calibration buffer keeps both as plain words; these records are their
// layout, checked below against the buffer's sizes.
#pragma once

#include "calib_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CALIB_VOC_FIR_TAP_QTY 62
#define CALIB_VOC_WEBRTC_AGC_WORD_QTY 12

// The echo canceller's main block: the VoC's copy is word for word the same (102 bytes; the two
// 32-bit fields are stored low word first and are not naturally aligned in the record).
typedef struct __attribute__((packed, aligned(2), may_alias)) {
    INT16 AecEnbleFlag;
    INT16 AgcEnbleFlag;
    INT16 ProcessMode;
    INT16 InitRegularFactor;
    INT16 AFUpdateFactor;
    INT16 AFCtrlSpeedUpFactor;
    INT16 AFFilterAmp;
    INT16 EchoEstMethod;
    INT16 NoiseUpdateFactor;
    INT16 SNRUpdateFactor;
    INT16 SNRLimit;
    INT16 NoiseOverEstFactor;
    INT16 NoiseGainLimit;
    INT16 EchoUpdateFactor;
    INT16 SERUpdateFactor;
    INT16 SERLimit;
    INT16 EchoOverEstFactor;
    INT16 EchoGainLimit;
    INT16 CNGFactor;
    INT16 AmpGain;
    INT32 NoiseMin;
    INT32 PFPrevEchoEstLimit;
    INT16 pPFEchoGainLimitAmp[9];
    INT16 NoiseGainLimitStep;
    INT16 AmpThr;
    INT16 PFCLDataSmoothFactor;
    INT16 PFCLNoiseUpdateFactor;
    INT16 PFCLThrSigDet;
    INT16 PFCLThrDT;
    INT16 DataSmoothFactor;
    INT16 PFCLChanlGain;
    INT16 PFCLThrNT;
    INT16 PFCLThrDTDiff;
    INT16 PFCLDTHoldTime;
    INT16 PFCLDTStartTime;
    INT16 PFCLDTDUpdateFactor;
    INT16 PFCLDTDThreshold;
    INT16 PFCLDTD2ndThreshold;
    INT16 StrongEchoFlag;
    INT16 PFCLDTDThrRatio;
    INT16 reserved;
} CALIB_AUDIO_VOC_AEC_INIT_T;

typedef struct __attribute__((may_alias)) {
    INT16 DelaySampleNum;
    INT16 FrameCntLimitNum[3];
    INT16 NoiseCntLimitNum[4];
    INT16 NoiseWeightSNRLimitMax;
    INT16 NoiseWeightSNRLimitMin;
    INT16 NoiseWeightSNRTh1;
    INT16 NoiseWeightSNRTh2;
    INT16 NoiseWeightSNRLimitStep;
    INT16 NoiseWeightSub1DecayFactor;
    INT16 ResidualEchoEnable;
    INT16 AGCRrrSpkRelation;
    INT16 AddAttDB;
    INT16 MinAttDB;
    INT16 MaxAttDB;
    INT16 NPowRiseFactor;
    INT16 WorkFactFactor;
    INT16 AttExtFactor;
    INT16 AttRiseFactor;
    INT16 AttDecayFactor;
    INT16 Log2LinFactor;
} CALIB_AUDIO_VOC_AEC_EXTRA_T;

typedef struct __attribute__((may_alias)) {
    CALIB_AUDIO_VOC_AEC_INIT_T init;     // bytes 0-101
    CALIB_AUDIO_VOC_AEC_EXTRA_T extra;   // bytes 102-151
} CALIB_AUDIO_VOC_AEC_T;

typedef struct {
    INT16 flag;
    INT16 noise_suppress_default;
    INT16 noise_probe_range[4];
} CALIB_AUDIO_VOC_SPEEX_PATH_T;
typedef struct __attribute__((may_alias)) {
    CALIB_AUDIO_VOC_SPEEX_PATH_T tx;   // microphone
    CALIB_AUDIO_VOC_SPEEX_PATH_T rx;   // receiver
} CALIB_AUDIO_VOC_SPEEX_T;

typedef struct {
    INT16 flag;
    INT16 smooth_threshold;
    INT16 noise_threshold;
    INT16 gain;                        // dB: the input gain (tx) or the output gain (rx)
} CALIB_AUDIO_VOC_AGC_PATH_T;
typedef struct __attribute__((may_alias)) {
    CALIB_AUDIO_VOC_AGC_PATH_T tx;
    CALIB_AUDIO_VOC_AGC_PATH_T rx;
} CALIB_AUDIO_VOC_AGC_T;

typedef struct __attribute__((may_alias)) {
    INT16 tx[CALIB_VOC_WEBRTC_AGC_WORD_QTY];
    INT16 rx[CALIB_VOC_WEBRTC_AGC_WORD_QTY];
} CALIB_AUDIO_VOC_WEBRTC_AGC_T;

typedef struct __attribute__((may_alias)) {
    INT16 in_enable;
    INT16 out_enable;
    INT16 scal_in;
    INT16 scal_out;
} CALIB_AUDIO_VOC_DigGain_T;

typedef struct __attribute__((may_alias)) {
    INT16 flag;
    INT16 reserved;
    CALIB_AUDIO_IIR_EQ_BAND_T band;
} CALIB_AUDIO_IIR_HPF_T;

typedef struct __attribute__((may_alias)) {
    INT16 mdfflag;
    INT16 sdfflag;
    INT16 mdfFilter[CALIB_VOC_FIR_TAP_QTY];   // microphone side
    INT16 sdfFilter[CALIB_VOC_FIR_TAP_QTY];   // speaker side
    INT16 reserved[2];
} CALIB_AUDIO_VOC_FILTERS_T;

// The echo suppressor of the VoC's audio configuration.
typedef struct {
    INT16 esOn;
    INT16 esVad;
    INT16 esDtd;
    INT16 ecRel;
    INT16 ecMu;      // speaker level from which the echo step is used; 0 never
    INT16 ecMin;
} CALIB_AUDIO_VOC_EC_T;

typedef struct __attribute__((may_alias)) {
    CALIB_AUDIO_VOC_SPEEX_T speex;
    CALIB_AUDIO_VOC_AGC_T agc;
    CALIB_AUDIO_VOC_AEC_T aec;
    CALIB_AUDIO_VOC_DigGain_T gain;
    CALIB_AUDIO_IIR_HPF_T hpf;
    CALIB_AUDIO_IIR_EQ_T eq;
    CALIB_AUDIO_VOC_WEBRTC_AGC_T webrtcagc;
    CALIB_AUDIO_VOC_EC_T vocEc;
    CALIB_AUDIO_VOC_FILTERS_T fir;
} CALIB_AUDIO_VOC_SET_T;

// The speech flags among an audio interface's driver parameters; the rest is the drivers'.
typedef struct __attribute__((may_alias)) {
    INT8 AecEnbleFlag;
    INT8 AgcEnbleFlag;
    INT8 StrongEchoFlag;
    INT8 NoiseGainLimit;
    INT8 NoiseMin;
    INT8 NoiseGainLimitStep;
    INT8 AmpThr;
    INT8 HighPassFilterFlag;
    INT8 NotchFilterFlag;
    INT8 NoiseSuppresserFlag;
    INT8 NoiseSuppresserWithoutSpeechFlag;
    UINT8 reserved[137];
} CALIB_AUDIO_PARAMS_T;

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(CALIB_AUDIO_VOC_AEC_INIT_T) == 102 && offsetof(CALIB_AUDIO_VOC_AEC_INIT_T, NoiseMin) == 40,
              "the echo canceller's block is the VoC's");
static_assert(sizeof(CALIB_AUDIO_VOC_AEC_EXTRA_T) == 50 && sizeof(CALIB_AUDIO_VOC_AEC_T) == 152, "calibration area layout");
static_assert(sizeof(CALIB_AUDIO_VOC_SET_T) == sizeof(CALIB_AUD_VOC_ITF_T), "calibration area layout");
static_assert(offsetof(CALIB_AUDIO_VOC_SET_T, fir) % 4 == 0 && offsetof(CALIB_AUDIO_VOC_FILTERS_T, sdfFilter) % 4 == 0,
              "the filters are whole DMA words");
static_assert(sizeof(CALIB_AUDIO_PARAMS_T) == sizeof(((CALIB_AUDIO_ITF_T*)nullptr)->audioParams), "calibration area layout");

// The typed views of the buffer's words.
inline const CALIB_AUDIO_VOC_SET_T* calib_VocSet(const CALIB_AUD_VOC_ITF_T* set)
{
    return reinterpret_cast<const CALIB_AUDIO_VOC_SET_T*>(set);
}
inline const CALIB_AUDIO_PARAMS_T* calib_AudioParams(const CALIB_AUDIO_ITF_T* itf)
{
    return reinterpret_cast<const CALIB_AUDIO_PARAMS_T*>(itf->audioParams);
}
#endif
