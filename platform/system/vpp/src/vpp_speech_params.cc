// The processing parameters: each setter copies one calibration group into the VoC words the
// program reads at its next frame.
#include <initializer_list>

#include "calib_area.h"
#include "vpp_speech.h"
#include "vpp_speech_voc.h"

namespace {

using namespace vpp;

// Turns calibration records into the parameter words of the speech program, one setter for each
// group, keeping no state of its own. vpp_SpeechSetEncDecPocessingParams ties them together: it
// picks the calibration set of an interface, runs the group setters and, if processing is to be
// off, clears the enable words afterwards. Some words are written by more than one setter, so the
// last call decides. The setters write directly to VoC memory, which must therefore hold the
// speech program when they are called.
void SetNoiseSuppressPath(const CALIB_AUDIO_VOC_SPEEX_PATH_T& path, UINT32 enable, UINT32 level, UINT32 probes)
{
    SetWord(enable, path.flag);
    SetWord(level, path.noise_suppress_default);
    CopyWords(probes, path.noise_probe_range, sizeof path.noise_probe_range);
}

void SetNonClipPath(const CALIB_AUDIO_VOC_AGC_PATH_T& path, UINT32 flag, UINT32 thresholds)
{
    SetWord(flag, path.flag);
    SetWord(thresholds, path.smooth_threshold);
    SetWord(thresholds + 1, path.noise_threshold);
}

// The program gets the flag itself in the echo canceller's record and, from here, two values
// derived from it: 16 and 32767 when set, 1 and 8192 when clear.
void SetStrongEcho(INT16 strongEchoFlag)
{
    SetWord(kStrongEcho, strongEchoFlag != 0 ? 16 : 1);
    SetWord(kStrongEcho + 1, strongEchoFlag != 0 ? 32767 : 8192);
}

// Turns a byte offset in the record into a VoC word: offset 2 gives 0x4241. This holds only while
// the record's layout matches the program's.
constexpr UINT32 AecWord(std::size_t offset) { return kAecInit + static_cast<UINT32>(offset / 2); }

}  // namespace

extern "C" {

void vpp_SpeechSetNoiseSuppressParaTX(const CALIB_AUDIO_VOC_SPEEX_PATH_T* path)
{
    SetNoiseSuppressPath(*path, kNsMicEnable, kNsDefaultMic, kNsProbeMic);
}
void vpp_SpeechSetNoiseSuppressParaRX(const CALIB_AUDIO_VOC_SPEEX_PATH_T* path)
{
    SetNoiseSuppressPath(*path, kNsRcvEnable, kNsDefaultRcv, kNsProbeRcv);
}
void vpp_SpeechSetNoiseSuppressParaAll(const CALIB_AUDIO_VOC_SPEEX_T* speex)
{
    vpp_SpeechSetNoiseSuppressParaTX(&speex->tx);
    vpp_SpeechSetNoiseSuppressParaRX(&speex->rx);
}

// The microphone path's gain goes to the input gain, the receiver path's to the output gain;
// SetNonClipPath itself leaves gains alone.
void vpp_SpeechSetNonClipParaTX(const CALIB_AUDIO_VOC_AGC_PATH_T* path)
{
    SetNonClipPath(*path, kNonClipMic, kNonClipMicThresholds);
    vpp_SpeechSetInAlgGain(path->gain);
}
void vpp_SpeechSetNonClipParaRX(const CALIB_AUDIO_VOC_AGC_PATH_T* path)
{
    SetNonClipPath(*path, kNonClipRcv, kNonClipRcvThresholds);
    vpp_SpeechSetOutAlgGain(path->gain);
}
void vpp_SpeechSetNonClipParaAll(const CALIB_AUDIO_VOC_AGC_T* agc)
{
    vpp_SpeechSetNonClipParaTX(&agc->tx);
    vpp_SpeechSetNonClipParaRX(&agc->rx);
}

void vpp_SpeechSetWebRtcAgcParaTx(const INT16* words) { CopyWords(kWebRtcTx, words, CALIB_VOC_WEBRTC_AGC_WORD_QTY * 2); }
void vpp_SpeechSetWebRtcAgcParaRx(const INT16* words) { CopyWords(kWebRtcRx, words, CALIB_VOC_WEBRTC_AGC_WORD_QTY * 2); }
void vpp_SpeechSetWebRtcAgcParaAll(const CALIB_AUDIO_VOC_WEBRTC_AGC_T* agc)
{
    vpp_SpeechSetWebRtcAgcParaTx(agc->tx);
    vpp_SpeechSetWebRtcAgcParaRx(agc->rx);
}
void vpp_SpeechSetWebRtcAgcReloadFlag(INT16 tx, INT16 rx)
{
    SetWord(kWebRtcReloadTx, tx);
    SetWord(kWebRtcReloadRx, rx);
}

// A band takes six words, three of num and then three of den, so band 1 starts at 0x4190 with its
// den at 0x4193. Seven bands fill the space up to kEqFlag at 0x41B4.
void vpp_SpeechSetEQPara(const CALIB_AUDIO_IIR_EQ_T* eq)
{
    SetWord(kEqFlag, eq->flag);
    for (UINT32 band = 0; band < CALIB_AUDIO_EQ_BAND_QTY; ++band) {
        CopyWords(kEq + 6 * band, eq->band[band].num, sizeof eq->band[band].num);
        CopyWords(kEq + 6 * band + 3, eq->band[band].den, sizeof eq->band[band].den);
    }
}

// Sends only coefficients 1 and 2 of num and den; those at index 0 are not passed on.
void vpp_SpeechSetHpfPara(const CALIB_AUDIO_IIR_HPF_T* hpf)
{
    SetWord(kHpfEnable, hpf->flag);
    SetWord(kHpf, hpf->band.num[1]);
    SetWord(kHpf + 1, hpf->band.num[2]);
    SetWord(kHpf + 2, hpf->band.den[1]);
    SetWord(kHpf + 3, hpf->band.den[2]);
}

// Writes the flags only. The coefficients travel through vpp_SpeechAudioCfg, and the reload
// request is a separate call.
void vpp_SpeechSetMSDFPara(const CALIB_AUDIO_VOC_FILTERS_T* fir)
{
    SetWord(kMdfFlag, fir->mdfflag);
    SetWord(kSdfFlag, fir->sdfflag);
}
void vpp_SpeechMSDFReload(void) { SetWord(kMsdfReload, 1); }

void vpp_SpeechSetAecAllPara(const CALIB_AUDIO_VOC_AEC_T* aec)
{
    const CALIB_AUDIO_VOC_AEC_INIT_T& init = aec->init;
    // Field by field: the two long fields go as 32-bit values, the rest as words.
    CopyWords(kAecInit, &init, offsetof(CALIB_AUDIO_VOC_AEC_INIT_T, NoiseMin));
    SetLong(AecWord(offsetof(CALIB_AUDIO_VOC_AEC_INIT_T, NoiseMin)), static_cast<UINT32>(init.NoiseMin));
    SetLong(AecWord(offsetof(CALIB_AUDIO_VOC_AEC_INIT_T, PFPrevEchoEstLimit)), static_cast<UINT32>(init.PFPrevEchoEstLimit));
    constexpr std::size_t kTail = offsetof(CALIB_AUDIO_VOC_AEC_INIT_T, pPFEchoGainLimitAmp);
    CopyWords(AecWord(kTail), reinterpret_cast<const UINT8*>(&init) + kTail, sizeof init - kTail);
    CopyWords(kAecExtra, &aec->extra, sizeof aec->extra);
    SetStrongEcho(init.StrongEchoFlag);
}

void vpp_SpeechSetAecEnableFlag(INT8 aec, INT8 agc)
{
    SetWord(AecWord(offsetof(CALIB_AUDIO_VOC_AEC_INIT_T, AecEnbleFlag)), aec);
    SetWord(AecWord(offsetof(CALIB_AUDIO_VOC_AEC_INIT_T, AgcEnbleFlag)), agc);
}

// Changes part of the record and leaves the other fields as they were. The fixed numbers equal the
// defaults of the open, except NoiseGainLimit, which becomes 127 instead of 40.
void vpp_SpeechSetAecPara(INT8, INT8 NoiseMin, INT8 NoiseGainLimitStep, INT8 AmpThr, INT8 StrongEchoFlag)
{
    using R = CALIB_AUDIO_VOC_AEC_INIT_T;
    SetWord(AecWord(offsetof(R, NoiseGainLimit)), 127);
    // Sign-extended to fill both words: -2 is stored as 0xFFFE, then 0xFFFF.
    SetLong(AecWord(offsetof(R, NoiseMin)), static_cast<UINT32>(static_cast<INT32>(NoiseMin)));
    SetWord(AecWord(offsetof(R, NoiseGainLimitStep)), NoiseGainLimitStep);
    SetWord(AecWord(offsetof(R, AmpThr)), AmpThr);
    SetWord(AecWord(offsetof(R, StrongEchoFlag)), StrongEchoFlag);
    SetWord(AecWord(offsetof(R, AFFilterAmp)), 32);
    SetWord(AecWord(offsetof(R, PFCLThrDT)), 4);
    SetWord(AecWord(offsetof(R, PFCLChanlGain)), 128);
    SetWord(AecWord(offsetof(R, PFCLDTStartTime)), 16);
    SetWord(AecWord(offsetof(R, PFCLDTDThreshold)), 115);
    SetWord(AecWord(offsetof(R, PFCLDTD2ndThreshold)), 64);
    SetWord(AecWord(offsetof(R, PFCLDTDThrRatio)), 71);
    SetStrongEcho(StrongEchoFlag);
}

void vpp_SpeechSetFilterPara(INT8 HighPassFilterFlag, INT8 NotchFilterFlag, INT8 MicNoiseSuppresserFlag,
                             INT8 ReceiverNoiseSuppresserFlag)
{
    SetWord(kHpfEnable, HighPassFilterFlag);
    SetWord(kNotchEnable, NotchFilterFlag);
    SetWord(kNsMicEnable, MicNoiseSuppresserFlag);
    SetWord(kNsRcvEnable, ReceiverNoiseSuppresserFlag);
}

void vpp_SpeechSetProcessMicEnableFlag(INT16 flag) { SetWord(kMicProcessEnable, flag); }
void vpp_SpeechSetReocrdSpeech(INT16 flag) { SetWord(kRecordSpeech, flag); }

// With no calibration or an interface out of range it returns silently, and the earlier parameters
// stay in force. The MDF and SDF flags are not part of what it applies.
void vpp_SpeechSetEncDecPocessingParams(INT16 itf, INT16 level, INT16 enabled)
{
    const CALIB_CALIBRATION_T* calib = calib_GetPointers();
    if (calib == nullptr || calib->audio_voc == nullptr || itf < 0 || itf >= CALIB_VOC_ITF_QTY) { return; }
    const CALIB_AUDIO_VOC_SET_T& set = *calib_VocSet(&calib->audio_voc->itf[itf]);
    vpp_SpeechSetNoiseSuppressParaAll(&set.speex);
    vpp_SpeechSetNonClipParaAll(&set.agc);
    vpp_SpeechSetAecAllPara(&set.aec);
    vpp_SpeechSetScaleDigitalGainPara(&set.gain, static_cast<SND_SPK_LEVEL_T>(level));
    vpp_SpeechSetHpfPara(&set.hpf);
    vpp_SpeechSetEQPara(&set.eq);
    vpp_SpeechSetWebRtcAgcParaAll(&set.webrtcagc);
    if (enabled != 0) { return; }
    // Has to come after the setters, which write these same words from the calibration. Only the
    // enable words are cleared, the first word of the record in the case of kAecInit, kWebRtcTx
    // and kWebRtcRx; the tuning values stay loaded.
    for (const UINT32 w : {UINT32 {kNsMicEnable}, UINT32 {kNsRcvEnable}, UINT32 {kNonClipMic}, UINT32 {kNonClipRcv},
                           UINT32 {kAecInit}, UINT32 {kHpfEnable}, UINT32 {kEqFlag}, UINT32 {kWebRtcTx},
                           UINT32 {kWebRtcRx}}) {
        SetWord(w, 0);
    }
    vpp_SpeechSetWebRtcAgcReloadFlag(0, 0);
}

}  // extern "C"
