// The codec driver: the receiver, headset and loudspeaker interfaces on the chip's own codec,
// through the audio interface's parallel stereo port at the stream's rate.
#include "aud_codec_common.h"

namespace {
HAL_AIF_CONFIG_T g_codecAifCfg;

const HAL_AIF_CONFIG_T* AifCfgOf(const HAL_AIF_STREAM_T* stream)
{
    g_codecAifCfg = {HAL_AIF_IF_PARALLEL_STEREO, stream->sampleRate, stream->channelNb, nullptr, HAL_AIF_TX_STB_SEL_CODEC};
    return &g_codecAifCfg;
}
}  // namespace

extern "C" AUD_ERR_T aud_CodecQuenlitStreamStart(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg)
{
    if (!aud_CodecCommonSetConfig(FALSE, HAL_AUD_USER_CODEC, AifCfgOf(stream))) { return AUD_ERR_RESOURCE_BUSY; }
    return aud_CodecCommonStreamStart(itf, stream, cfg);
}

extern "C" AUD_ERR_T aud_CodecQuenlitStreamRecord(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg)
{
    const HAL_AIF_CONFIG_T* aif = g_audCodec.aifOpened ? g_audCodec.aifCfg : AifCfgOf(stream);
    if (!aud_CodecCommonSetConfig(TRUE, HAL_AUD_USER_CODEC, aif)) { return AUD_ERR_RESOURCE_BUSY; }
    return aud_CodecCommonStreamRecord(itf, stream, cfg);
}

extern "C" AUD_ERR_T aud_CodecQuenlitStreamStop(SND_ITF_T itf) { return aud_CodecCommonStreamStop(itf); }
extern "C" AUD_ERR_T aud_CodecQuenlitStreamPause(SND_ITF_T itf, BOOL pause) { return aud_CodecCommonStreamPause(itf, pause); }

extern "C" AUD_ERR_T aud_CodecQuenlitSetup(SND_ITF_T itf, const AUD_DEVICE_CFG_T* cfg)
{
    aud_CodecCommonSetup(itf, cfg);
    return AUD_ERR_NO;
}

extern "C" AUD_ERR_T aud_CodecQuenlitTone(SND_ITF_T itf, SND_TONE_TYPE_T tone, const AUD_DEVICE_CFG_T* cfg, BOOL start)
{
    return aud_CodecCommonTone(itf, tone, cfg, start);
}

extern "C" AUD_ERR_T aud_CodecQuenlitTonePause(SND_ITF_T itf, BOOL pause) { return aud_CodecCommonTonePause(itf, pause); }

// New calibration values: the latest configuration again, at its levels, while the codec runs.
extern "C" AUD_ERR_T aud_CodecQuenlitCalibUpdateValues(SND_ITF_T itf)
{
    if (!g_audCodec.codecOpened) { return AUD_ERR_NO; }
    const AUD_LEVEL_T level = g_audCodec.latestLevel;
    AUD_DEVICE_CFG_T cfg = g_audCodec.latestCfg;
    cfg.level = &level;
    g_audCodec.latestCfg.spkSel = AUD_SPK_DISABLE;   // forces the path and gains out again
    aud_CodecCommonSetup(itf, &cfg);
    return AUD_ERR_NO;
}
