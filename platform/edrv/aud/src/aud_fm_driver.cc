// The FM driver: the FM radio's audio reaches the codec directly when playing (no audio interface
// stream); recording goes through the audio interface at the stream's rate.
#include "aud_codec_common.h"
#include "hal_timers.h"

namespace {
constexpr UINT32 kSettleTicks = 1474;   // about 90 ms
HAL_AIF_CONFIG_T g_fmRecordAifCfg;
}  // namespace

extern "C" AUD_ERR_T aud_FmStreamStart(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg)
{
    if (!aud_CodecCommonSetConfig(FALSE, HAL_AUD_USER_FM, nullptr)) { return AUD_ERR_RESOURCE_BUSY; }
    const AUD_ERR_T err = aud_CodecCommonStreamStart(itf, stream, cfg);
    if (err == AUD_ERR_NO) { hal_TimDelay(kSettleTicks); }
    return err;
}

extern "C" AUD_ERR_T aud_FmStreamRecord(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg)
{
    g_fmRecordAifCfg = {HAL_AIF_IF_PARALLEL_STEREO, stream->sampleRate, stream->channelNb, nullptr, HAL_AIF_TX_STB_SEL_CODEC};
    if (!aud_CodecCommonSetConfig(TRUE, HAL_AUD_USER_FM, &g_fmRecordAifCfg)) { return AUD_ERR_RESOURCE_BUSY; }
    if (g_audCodec.aifCfg == nullptr) { g_audCodec.aifCfg = &g_fmRecordAifCfg; }
    const AUD_ERR_T err = aud_CodecCommonStreamRecord(itf, stream, cfg);
    if (err == AUD_ERR_NO) { hal_TimDelay(kSettleTicks); }
    return err;
}

extern "C" AUD_ERR_T aud_FmStreamStop(SND_ITF_T itf) { return aud_CodecCommonStreamStop(itf); }
extern "C" AUD_ERR_T aud_FmStreamPause(SND_ITF_T itf, BOOL pause) { return aud_CodecCommonStreamPause(itf, pause); }

extern "C" AUD_ERR_T aud_FmSetup(SND_ITF_T itf, const AUD_DEVICE_CFG_T* cfg)
{
    aud_CodecCommonSetup(itf, cfg);
    return AUD_ERR_NO;
}

extern "C" AUD_ERR_T aud_FmTone(SND_ITF_T itf, SND_TONE_TYPE_T tone, const AUD_DEVICE_CFG_T* cfg, BOOL start)
{
    return aud_CodecCommonTone(itf, tone, cfg, start);
}

extern "C" AUD_ERR_T aud_FmTonePause(SND_ITF_T itf, BOOL pause) { return aud_CodecCommonTonePause(itf, pause); }
extern "C" AUD_ERR_T aud_FmCalibUpdateValues(SND_ITF_T itf) { return aud_CodecQuenlitCalibUpdateValues(itf); }
extern "C" void aud_FmEnRecNewPath(BOOL on) { g_audCodec.fmRecNewPath = on; }
