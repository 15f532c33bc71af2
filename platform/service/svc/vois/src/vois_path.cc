// The parts of the speech path that the start, the set-up, the test modes and the frame cycle
// share: the levels, the calibrated processing parameters, the streams and the resources.
#include <cstring>

#include "calib_area.h"
#include "hal_overlay.h"
#include "hal_sys.h"
#include "vois_state.h"

namespace vois {

// Shared with the frame cycle, which runs in interrupt context and updates it while a path is
// active.
State g_state;
// Slot 0 holds the newest coded frame and the last slot the oldest; the loop test shifts the line
// by one slot per frame.
UINT8 g_delayLine[kDelaySlots * kDelaySlotBytes];

// The interface number is also the index of its calibration set, except for the earpiece with the
// receiver microphone forced, which uses set 6. The result is not range-checked here; the users do
// that.
UINT32 CalibSetOf(AUD_ITF_T itf)
{
    if (itf == AUD_ITF_EAR_PIECE && aud_GetForceReceiverMicSelectionFlag()) { return 6; }
    return static_cast<UINT32>(itf);
}

// Leaves `cfg` as it was when there is no calibration or the set is out of range. Reads
// g_state.spkLevel, so the level must be stored first.
void SetCalibratedVppCfg(UINT32 set, VPP_SPEECH_AUDIO_CFG_T& cfg)
{
    const CALIB_CALIBRATION_T* calib = calib_GetPointers();
    if (calib == nullptr || calib->audio_voc == nullptr || set >= CALIB_VOC_ITF_QTY) { return; }
    const CALIB_AUDIO_VOC_SET_T& voc = *calib_VocSet(&calib->audio_voc->itf[set]);
    cfg.echoEsOn = voc.vocEc.esOn;
    cfg.echoEsVad = voc.vocEc.esVad;
    cfg.echoEsDtd = voc.vocEc.esDtd;
    cfg.echoExpRel = voc.vocEc.ecRel;
    // ecMu acts as a speaker-level threshold, and 0 switches the feature off. With ecMu 5, level 4
    // gives FALSE and level 5 gives TRUE.
    cfg.echoExpMu = voc.vocEc.ecMu != 0 && g_state.spkLevel >= static_cast<UINT32>(voc.vocEc.ecMu) ? TRUE : FALSE;
    cfg.echoExpMin = voc.vocEc.ecMin;
    // The filters are passed as pointers into the calibration data, not copied, so that data must
    // outlive the configuration.
    cfg.sdf = const_cast<INT16*>(voc.fir.sdfFilter);
    cfg.mdf = const_cast<INT16*>(voc.fir.mdfFilter);
}

// g_state.calibSet must already belong to `itf`, because the last step picks the calibration by
// it.
void KeepLevels(AUD_ITF_T itf, const VOIS_AUDIO_CFG_T& cfg)
{
    g_state.spkLevel = cfg.spkLevel;
    g_state.levels = {cfg.spkLevel, cfg.micLevel, cfg.sideLevel, cfg.toneLevel};
    g_voisCtx.voisLatestCfg = {static_cast<UINT32>(itf), static_cast<UINT32>(itf), cfg.spkLevel, cfg.micLevel,
                               cfg.sideLevel, cfg.toneLevel, cfg.encMute, cfg.decMute};
    g_voisCtx.voisVppCfg.encMute = cfg.encMute;
    g_voisCtx.voisVppCfg.decMute = cfg.decMute;
    g_voisCtx.voisVppCfg.if1 = 0;
    g_voisCtx.voisAudioCfg = {cfg.spkLevel, cfg.micLevel, cfg.sideLevel, cfg.toneLevel};
    SetCalibratedVppCfg(g_state.calibSet, g_voisCtx.voisVppCfg);
}

// The frame handler calls this with false at every frame, so it runs in interrupt context; the
// input gain is set only when `withGains` is true.
void ApplyCalibratedParams(bool withGains)
{
    const CALIB_CALIBRATION_T* calib = calib_GetPointers();
    const UINT32 s = g_state.calibSet;
    if (calib == nullptr || calib->bb == nullptr || calib->audio_voc == nullptr || s >= CALIB_AUDIO_ITF_QTY) { return; }
    const CALIB_AUDIO_ITF_T& audio = calib->bb->audio[s];
    if (withGains) {
        // Microphone level 1 selects the call gains; any other level selects the recording gains.
        const CALIB_AUDIO_IN_GAINS_T& in = g_state.levels.micLevel == 1 ? audio.audioGains.inGainsCall
                                                                         : audio.audioGains.inGainsRecord;
        vpp_SpeechSetInAlgGain(in.alg);
    }
    const CALIB_AUDIO_PARAMS_T& p = *calib_AudioParams(&audio);
    vpp_SpeechSetAecEnableFlag(p.AecEnbleFlag, p.AgcEnbleFlag);
    vpp_SpeechSetAecPara(p.NoiseGainLimit, p.NoiseMin, p.NoiseGainLimitStep, p.AmpThr, p.StrongEchoFlag);
    vpp_SpeechSetFilterPara(p.HighPassFilterFlag, p.NotchFilterFlag, p.NoiseSuppresserFlag, p.NoiseSuppresserWithoutSpeechFlag);
    vpp_SpeechSetProcessMicEnableFlag(1);
    // The non-clip groups carry the gains that stay in force: the same words at every frame.
    const CALIB_AUDIO_VOC_SET_T& voc = *calib_VocSet(&calib->audio_voc->itf[s]);
    vpp_SpeechSetNoiseSuppressParaAll(&voc.speex);
    vpp_SpeechSetNonClipParaAll(&voc.agc);
    vpp_SpeechSetAecAllPara(&voc.aec);
    vpp_SpeechSetScaleDigitalGainPara(&voc.gain, g_state.spkLevel);
    vpp_SpeechSetHpfPara(&voc.hpf);
    vpp_SpeechSetEQPara(&voc.eq);
    vpp_SpeechSetMSDFPara(&voc.fir);
    vpp_SpeechSetWebRtcAgcParaAll(&voc.webrtcagc);
}

void TakeBuffers()
{
    g_state.rxPcm = vpp_SpeechGetRxPcmBuffer();
    g_state.txPcm = vpp_SpeechGetTxPcmBuffer();
    g_voisCtx.voisEncOutput = vpp_SpeechGetTxCodBuffer();
    g_voisCtx.voisDecInput = vpp_SpeechGetRxCodBuffer();
}

namespace {
HAL_AIF_STREAM_T Stream(HAL_SPEECH_PCM_BUF_T* buffer, HAL_AIF_HANDLER_T half, HAL_AIF_HANDLER_T end)
{
    return {reinterpret_cast<UINT32*>(buffer), static_cast<UINT16>(buffer != nullptr ? kPcmBufferBytes : 0),
            HAL_AIF_FREQ_8000HZ, HAL_AIF_MONO, TRUE, TRUE, half, end};
}
}  // namespace

// Call TakeBuffers first, as the streams are built from the buffers it stores. Only the recording
// stream gets handlers: the microphone's halves pace playback too.
void PrepareStreams(HAL_AIF_HANDLER_T half, HAL_AIF_HANDLER_T end)
{
    g_state.playStream = Stream(g_state.rxPcm, nullptr, nullptr);
    g_state.recordStream = Stream(g_state.txPcm, half, end);
}

void ResetStreams()
{
    g_state.playStream = Stream(nullptr, nullptr, nullptr);
    g_state.recordStream = Stream(nullptr, nullptr, nullptr);
}

// Unmutes a copy, so the requested mutes stay in voisVppCfg. The frame cycle applies that
// configuration once voisTramePlayedNb has reached 2.
void GiveOpenConfig()
{
    VPP_SPEECH_AUDIO_CFG_T open = g_voisCtx.voisVppCfg;
    open.encMute = 0;
    open.decMute = 0;
    vpp_SpeechAudioCfg(&open);
}

// The overlay comes first because it is the step that can fail: on false, no clock has been
// requested and nothing needs undoing.
bool TakeResources()
{
    if (hal_OverlayLoad(HAL_OVERLAY_INT_SRAM_ID_5) != HAL_ERR_NO) { return false; }
    g_state.overlayLoaded = true;
    (void)hal_SwRequestClk(kClockUser, HAL_SYS_FREQ_104M);
    (void)hal_SysSetVocClock(HAL_SYS_FREQ_178M);
    hal_SpeechFifoReset();
    return true;
}

void ReleaseResources()
{
    (void)hal_SysSetVocClock(HAL_SYS_FREQ_78M);
    // The flag prevents unloading an overlay that was never loaded, or unloading it twice.
    if (g_state.overlayLoaded) { (void)hal_OverlayUnload(HAL_OVERLAY_INT_SRAM_ID_5); }
    g_state.overlayLoaded = false;
    (void)hal_SwReleaseClk(kClockUser);
}

// The stream stops first, while voisItf still names the interface and before the buffers' owner
// and the clocks go away. Clearing the loop-back flag and frame count gives the next call a fresh
// start.
void StopPath()
{
    (void)aud_StreamStop(g_voisCtx.voisItf);
    vpp_SpeechClose();
    ReleaseResources();
    g_state.vocRun = false;
    g_loopBack = false;
    g_voisCtx.voisItf = AUD_ITF_NONE;
    g_voisCtx.voisTramePlayedNb = 0;
    g_voisCtx.voisAudioCfg = {};
    hal_SpeechFifoReset();
    g_voisCtx.voisStarted = FALSE;
    ResetStreams();
}

}  // namespace vois
