// The back end's streams and tones: the codec opened by the first of them and closed after the
// last, the set-up applied with zero levels around each change so that nothing clicks.
#include "aud_codec_common.h"
#include "hal_abb.h"
#include "hal_timers.h"
#include "pmd_m.h"

namespace {
constexpr UINT32 kFirstEarpieceOpenTicks = 819;   // 50 ms for the headset's amplifier
// Tones use the internal codec at 8000 Hz, mono.
constexpr HAL_AIF_CONFIG_T kToneAifCfg = {HAL_AIF_IF_PARALLEL_STEREO, HAL_AIF_FREQ_8000HZ, HAL_AIF_MONO, nullptr,
                                          HAL_AIF_TX_STB_SEL_CODEC};

void SetupWithLevels(SND_ITF_T itf, const AUD_DEVICE_CFG_T* cfg, const AUD_LEVEL_T* level)
{
    AUD_DEVICE_CFG_T c = *cfg;
    c.level = level;
    aud_CodecCommonSetup(itf, &c);
}

void SetupSilent(SND_ITF_T itf, const AUD_DEVICE_CFG_T* cfg)
{
    static constexpr AUD_LEVEL_T kZero = {0, 0, 0, 0};
    SetupWithLevels(itf, cfg, &kZero);
}

// The device configuration the latest set-up left, at zero levels.
void SetupLatestSilent(SND_ITF_T itf)
{
    const AUD_DEVICE_CFG_T latest = g_audCodec.latestCfg;
    SetupSilent(itf, &latest);
}
}  // namespace

AUD_ERR_T aud_CodecCommonStreamStart(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg)
{
    if (g_audCodec.playing) { return AUD_ERR_RESOURCE_BUSY; }
    const bool openedHere = !g_audCodec.codecOpened;
    if (openedHere) {
        if (g_audCodec.firstOpen == 0 && cfg->spkSel == AUD_SPK_EAR_PIECE) { hal_TimDelay(kFirstEarpieceOpenTicks); }
        const AUD_ERR_T err = aud_CodecCommonOpen(stream->sampleRate, stream->voiceQuality, stream->channelNb == HAL_AIF_MONO);
        if (err != AUD_ERR_NO) { return err; }
    }
    SetupSilent(itf, cfg);
    if (g_audCodec.aifCfg != nullptr) {
        if (hal_AifPlayStream(stream) != HAL_ERR_NO) {
            if (openedHere) { aud_CodecCommonClose(); }
            return AUD_ERR_RESOURCE_BUSY;
        }
        aud_CodecCommonSetup(itf, cfg);
    }
    g_audCodec.playing = TRUE;
    return AUD_ERR_NO;
}

AUD_ERR_T aud_CodecCommonStreamRecord(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_DEVICE_CFG_T* cfg)
{
    if (g_audCodec.recording) { return AUD_ERR_RESOURCE_BUSY; }
    const bool openedHere = !g_audCodec.codecOpened;
    if (openedHere) {
        const AUD_ERR_T err = aud_CodecCommonOpen(stream->sampleRate, stream->voiceQuality, stream->channelNb == HAL_AIF_MONO);
        if (err != AUD_ERR_NO) { return err; }
    } else if (!g_audCodec.aifOpened && g_audCodec.aifCfg != nullptr) {
        if (hal_AifOpen(g_audCodec.aifCfg) != HAL_ERR_NO) { return AUD_ERR_RESOURCE_BUSY; }
        g_audCodec.aifOpened = TRUE;
    }
    hal_AudSetAdcSampleRate(g_audCodec.sampleRate, stream->sampleRate, g_audCodec.playing);
    if (g_audCodec.playing) { hal_AIFSetTxStb(g_audCodec.sampleRate); }
    aud_CodecCommonSetup(itf, cfg);
    if (hal_AifRecordStream(stream) != HAL_ERR_NO) {
        if (openedHere) { aud_CodecCommonClose(); }
        return AUD_ERR_RESOURCE_BUSY;
    }
    if (g_audCodec.micInput) { pmd_EnablePower(PMD_POWER_MIC, TRUE); }
    g_audCodec.recording = TRUE;
    return AUD_ERR_NO;
}

AUD_ERR_T aud_CodecCommonStreamStop(SND_ITF_T itf)
{
    if (g_audCodec.playing && g_audCodec.codecOpened) { aud_CodecCommonMuteLatestOutput(); }
    if (g_audCodec.playing && g_audCodec.aifCfg != nullptr) { hal_AifStopPlay(); }
    if (g_audCodec.recording) {
        hal_AifStopRecord();
        if (g_audCodec.micInput) { pmd_EnablePower(PMD_POWER_MIC, FALSE); }
    }
    g_audCodec.playing = FALSE;
    g_audCodec.recording = FALSE;
    if (g_audCodec.codecOpened) {
        SetupLatestSilent(itf);
        aud_CodecCommonClose();
    }
    return AUD_ERR_NO;
}

AUD_ERR_T aud_CodecCommonStreamPause(SND_ITF_T, BOOL pause)
{
    if (g_audCodec.aifCfg != nullptr) { hal_AifPause(pause); }
    return AUD_ERR_NO;
}

AUD_ERR_T aud_CodecCommonTone(SND_ITF_T itf, SND_TONE_TYPE_T tone, const AUD_DEVICE_CFG_T* cfg, BOOL start)
{
    const HAL_AUD_USER_T user = g_audCodec.user;
    if (user != HAL_AUD_USER_NULL && user != HAL_AUD_USER_CODEC && user != HAL_AUD_USER_LINEIN_WITH_CODEC &&
        user != HAL_AUD_USER_AIF_ONLY && (itf == AUD_ITF_BLUETOOTH || itf == AUD_ITF_FM)) {
        return AUD_ERR_NO;
    }
    if (start) {
        const bool openedHere = !g_audCodec.codecOpened;
        if (openedHere) {
            if (!aud_CodecCommonSetConfig(FALSE, HAL_AUD_USER_CODEC, &kToneAifCfg)) { return AUD_ERR_RESOURCE_BUSY; }
            if (const AUD_ERR_T err = aud_CodecCommonOpen(HAL_AIF_FREQ_8000HZ, TRUE, TRUE); err != AUD_ERR_NO) { return err; }
        }
        g_audCodec.tonePlaying = TRUE;
        aud_CodecCommonSetup(itf, cfg);
        const HAL_AIF_TONE_ATTENUATION_T attenuation = static_cast<HAL_AIF_TONE_ATTENUATION_T>(cfg->level->toneLevel);
        if (hal_AifTone(tone, attenuation, TRUE) != HAL_ERR_NO) {
            g_audCodec.tonePlaying = FALSE;
            if (openedHere) { aud_CodecCommonClose(); }
            return AUD_ERR_RESOURCE_BUSY;
        }
        return AUD_ERR_NO;
    }
    (void)hal_AifTone(HAL_AIF_SILENCE, HAL_AIF_TONE_0DB, FALSE);
    g_audCodec.tonePlaying = FALSE;
    if (!g_audCodec.playing && !g_audCodec.recording && g_audCodec.codecOpened) {
        SetupLatestSilent(itf);
        aud_CodecCommonClose();
    }
    return AUD_ERR_NO;
}

AUD_ERR_T aud_CodecCommonTonePause(SND_ITF_T, BOOL pause)
{
    hal_AifTonePause(pause);
    return AUD_ERR_NO;
}
