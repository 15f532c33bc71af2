// The back end's opening, closing and set-up: the analog front end's user, the audio interface's
// configuration, the path selection word and the calibrated gains of each level.
#include "aud_codec_common.h"

#include "calib_area.h"
#include "hal_abb.h"
#include "hal_assert.h"

// Works from one shared record, g_audCodec, which holds the front end's user, the stream format
// and the last applied route and levels. A session calls aud_CodecCommonSetConfig to store the
// user and interface configuration, aud_CodecCommonOpen to start the hardware from them,
// aud_CodecCommonSetup for each change of route or level, and aud_CodecCommonClose to return the
// record to idle. Setup compares each request with the previous one, mutes what goes away,
// switches the path and only then applies the new gains. Nothing here takes a lock, so callers
// must not overlap.
AUD_CODEC_COMMON_T g_audCodec = AUD_CODEC_COMMON_AT_START;

namespace {
constexpr INT32 kMutedDb = -100;
// Also the number of AUD_ITF_FM, so tones and the FM interface read the same calibration set.
constexpr UINT32 kCalibToneSet = 4;
constexpr UINT32 kCalibEarpieceReceiverMicSet = 6;
constexpr UINT32 kCalibEarpieceSet = 1;
constexpr UINT32 kSideToneTestRegister = 10;

// Callers rely on this not returning: aud_CodecCommonSetup goes on to index the gain tables with
// the values it has just checked.
[[noreturn]] void Misuse() { hal_DbgAssert("View GDB"); }

bool HeadphoneGroup(AUD_SPK_T s) { return s == AUD_SPK_EAR_PIECE || s == AUD_SPK_LOUD_SPEAKER_EAR_PIECE; }
bool HasHead(AUD_SPK_T s) { return HeadphoneGroup(s); }
bool HasLoud(AUD_SPK_T s) { return s == AUD_SPK_LOUD_SPEAKER || s == AUD_SPK_LOUD_SPEAKER_EAR_PIECE; }

// The set number is not checked here; it must be a valid index of the calibration area's audio
// array.
const CALIB_AUDIO_GAINS_T& Gains(UINT32 set) { return calib_GetPointers()->bb->audio[set].audioGains; }

// Each calibrated level stores two gain triples. Which one applies depends on voice against music
// for ordinary interfaces, and on headset against loudspeaker for FM and TV.
struct OutGain { INT32 ana, dac, alg; };
OutGain VoiceOrEp(const CALIB_AUDIO_OUT_GAINS_T& g) { return {g.voiceOrEpAna, g.voiceOrEpDac, g.voiceOrEpAlg}; }
OutGain MusicOrLs(const CALIB_AUDIO_OUT_GAINS_T& g) { return {g.musicOrLsAna, g.musicOrLsDac, g.musicOrLsAlg}; }

// Mutes what the previous configuration drove.
void MuteOutput(AUD_SPK_T spk)
{
    // The combined output passes both tests and is muted on both sides; AUD_SPK_DISABLE passes
    // neither, so nothing is written.
    if (HasLoud(spk)) { aud_CodecCommonSetSpkCfg(TRUE, 0, kMutedDb); }
    if (HasHead(spk)) { aud_CodecCommonSetHeadGain(0, kMutedDb); }
}

// Handed to hal_AudOpen as a callback without arguments, so it can take the mode and rate only
// from g_audCodec; aud_CodecCommonOpen must store them first.
void CodecPrePowerOnConfig()
{
    hal_AudSetVoiceMode(g_audCodec.voiceQuality);
    hal_AudSetSampleRate(g_audCodec.user, g_audCodec.sampleRate);
}
}  // namespace

void aud_CodecCommonMuteLatestOutput(void) { MuteOutput(g_audCodec.latestCfg.spkSel); }

// The configuration is kept by pointer and read again in aud_CodecCommonOpen, so it must stay
// valid until then.
BOOL aud_CodecCommonSetConfig(BOOL isRecording, HAL_AUD_USER_T user, const HAL_AIF_CONFIG_T* cfg)
{
    // A recording that joins the stream its own user already has open succeeds and leaves the
    // stored configuration as it is.
    if (isRecording && g_audCodec.user == user && g_audCodec.aifOpened) { return TRUE; }
    // While the audio interface is open, any other request is refused; a user that runs without
    // the interface can be replaced.
    if (g_audCodec.user != HAL_AUD_USER_NULL && g_audCodec.aifOpened) { return FALSE; }
    if ((user == HAL_AUD_USER_CODEC || user == HAL_AUD_USER_LINEIN_WITH_CODEC || user == HAL_AUD_USER_AIF_ONLY) &&
        cfg == nullptr) {
        Misuse();
    }
    g_audCodec.aifCfg = cfg;
    g_audCodec.micInput = cfg != nullptr &&
                          (cfg->interface == HAL_AIF_IF_PARALLEL || cfg->interface == HAL_AIF_IF_PARALLEL_STEREO) &&
                          !g_audCodec.fmRecNewPath;
    g_audCodec.user = user;
    return TRUE;
}

AUD_ERR_T aud_CodecCommonOpen(HAL_AIF_FREQ_T rate, BOOL voice, BOOL mono)
{
    // Voice quality is accepted only as 8000 Hz mono; any other combination is a caller's error.
    if (voice && (rate != HAL_AIF_FREQ_8000HZ || !mono)) { Misuse(); }
    const HAL_AIF_FREQ_T oldRate = g_audCodec.sampleRate;
    const BOOL oldVoice = g_audCodec.voiceQuality;
    g_audCodec.sampleRate = rate;
    g_audCodec.voiceQuality = voice;
    HAL_AUD_CALLBACK_T callback = nullptr;
    switch (g_audCodec.user) {
    case HAL_AUD_USER_CODEC:
    case HAL_AUD_USER_FM:
    case HAL_AUD_USER_LINEIN_WITH_CODEC: callback = CodecPrePowerOnConfig; break;
    case HAL_AUD_USER_LINEIN:
    case HAL_AUD_USER_AIF_ONLY: break;
    default: Misuse();
    }
    if (!hal_AudOpen(g_audCodec.user, callback)) {
        g_audCodec.sampleRate = oldRate;
        g_audCodec.voiceQuality = oldVoice;
        aud_CodecCommonClose();
        return AUD_ERR_RESOURCE_BUSY;
    }
    if (g_audCodec.aifCfg != nullptr) {
        // aifOpened is set only after success, so on a failure here aud_CodecCommonClose closes
        // the front end but does not close an interface that never opened.
        if (hal_AifOpen(g_audCodec.aifCfg) != HAL_ERR_NO) {
            aud_CodecCommonClose();
            return AUD_ERR_RESOURCE_BUSY;
        }
        g_audCodec.aifOpened = TRUE;
        hal_AifEnFMRecNewPath(g_audCodec.fmRecNewPath);
    }
    g_audCodec.codecOpened = TRUE;
    // Becomes 1 on the first successful open and 2 on every later one; closing does not reset it.
    g_audCodec.firstOpen = g_audCodec.firstOpen == 0 ? 1 : 2;
    return AUD_ERR_NO;
}

// Also serves as the clean-up of a failed open, so each part is closed only if its state says it
// is in use. The user must be read before it is reset.
void aud_CodecCommonClose(void)
{
    if (g_audCodec.aifOpened) { hal_AifClose(); }
    if (g_audCodec.user != HAL_AUD_USER_NULL) { (void)hal_AudClose(g_audCodec.user); }
    g_audCodec.user = HAL_AUD_USER_NULL;
    g_audCodec.sampleRate = HAL_AIF_FREQ_8000HZ;
    g_audCodec.voiceQuality = FALSE;
    // With both devices disabled here, the next set-up that names a speaker or microphone sees a
    // change of route and writes the selection word again.
    g_audCodec.latestCfg = {AUD_SPK_DISABLE, AUD_SPEAKER_STEREO_NA, AUD_MIC_DISABLE, nullptr};
    g_audCodec.latestLevel = {0, 0, 0, 0};
    g_audCodec.codecOpened = FALSE;
    g_audCodec.aifOpened = FALSE;
}

void aud_CodecCommonSetHeadGain(INT32 ana, INT32 dac)
{
    hal_AudSetHeadGain(hal_AudHeadGainDb2Val(ana));
    // The loudspeaker path sets this same DAC volume, so when both outputs are set the later call
    // decides it.
    hal_AudSetDacVolume(hal_AudDacGainDb2Val(dac));
}

void aud_CodecCommonSetSpkCfg(BOOL mute, INT32 ana, INT32 dac)
{
    // Muting ignores the analog gain but still applies the DAC gain, which is why muting callers
    // also pass kMutedDb.
    hal_AudSetSpkCfg(mute ? 0 : (hal_AudSpkGainDb2Val(ana) | HAL_AUD_NO_MUTE));
    hal_AudSetDacVolume(hal_AudDacGainDb2Val(dac));
}

void aud_CodecCommonSetMicCfg(BOOL mute, INT32 ana, INT32 adc)
{
    hal_AudSetMicCfg(mute ? 0 : (hal_AudMicGainDb2Val(ana) | HAL_AUD_NO_MUTE));
    hal_AudSetAdcVolume(hal_AudAdcGainDb2Val(adc));
}

INT16 aud_CodecCommonOutAlgGainDb2Val(INT8 db)
{
    // -45 dB to -3 dB in 3 dB steps; any other value is unity.
    constexpr INT16 kFactors[] = {0, 130, 184, 260, 367, 518, 732, 1034, 1460, 2063, 2914, 4115, 5813, 8211, 11599};
    // For example, -6 dB gives index 13 and the factor 8211, about half of the Q14 unity 0x4000.
    // -45 dB gives 0, which is silence.
    if (db >= -45 && db <= -3 && (db + 45) % 3 == 0) { return kFactors[(db + 45) / 3]; }
    return 0x4000;
}

extern "C" INT16 aud_GetOutAlgGainDb2Val(void) { return g_audCodec.outAlgGain; }

void aud_CodecCommonSetup(SND_ITF_T itf, const AUD_DEVICE_CFG_T* cfg)
{
    // The receiver is driven through the loudspeaker path, and the interface number alone turns on
    // receiver mode. The mapped value is what gets remembered as the latest speaker.
    AUD_SPK_T spk = cfg->spkSel == AUD_SPK_RECEIVER ? AUD_SPK_LOUD_SPEAKER : cfg->spkSel;
    hal_AudEnableRecvMode(itf == AUD_ITF_RECEIVER);
    const AUD_LEVEL_T& lv = *cfg->level;
    // The speaker level indexes the gain tables, so it must be in range before the look-ups below.
    // Microphone level 3 (FM) is refused here.
    if ((spk > AUD_SPK_LOUD_SPEAKER_EAR_PIECE && spk != AUD_SPK_DISABLE) ||
        (cfg->micSel > AUD_MIC_LOUD_SPEAKER && cfg->micSel != AUD_MIC_DISABLE) || lv.spkLevel > 15 ||
        lv.micLevel > 2 || lv.sideLevel > SND_SIDE_VOL_TEST || lv.toneLevel > 3) {
        Misuse();
    }
    // The set is normally the interface number. A headset voice call with the receiver microphone
    // forced uses set 6 instead of 1, and a playing tone overrides either with set 4, so the tone
    // test must come last.
    UINT32 set = itf;
    if (g_audCodec.voiceQuality && itf == AUD_ITF_EAR_PIECE && hal_GetAudForceReceiverMicSelectionFlag()) {
        set = kCalibEarpieceReceiverMicSet;
    }
    if (g_audCodec.tonePlaying) { set = kCalibToneSet; }
    const CALIB_AUDIO_GAINS_T& gains = Gains(set);
    const UINT32 level = lv.spkLevel;
    const CALIB_AUDIO_OUT_GAINS_T& out = gains.outGains[level];
    const bool fmOrTv = itf == AUD_ITF_FM || itf == AUD_ITF_TV;
    // FM and TV have no output of their own, so the current output device picks their triple;
    // other interfaces go by voice quality.
    const bool voiceTriple = fmOrTv ? aud_GetCurOutputDevice() == AUD_ITF_EAR_PIECE : g_audCodec.voiceQuality != FALSE;
    const OutGain og = voiceTriple ? VoiceOrEp(out) : MusicOrLs(out);
    // Only stored here; aud_GetOutAlgGainDb2Val hands it to whoever scales the samples.
    g_audCodec.outAlgGain = aud_CodecCommonOutAlgGainDb2Val(static_cast<INT8>(og.alg));

    // This is a reference, so it shows the previous route only until latestCfg is overwritten at
    // the end; every comparison must come before that.
    const AUD_DEVICE_CFG_T& latest = g_audCodec.latestCfg;
    const UINT32 latestSpkLevel = g_audCodec.latestLevel.spkLevel;
    const UINT32 latestMicLevel = g_audCodec.latestLevel.micLevel;
    // Headphone mode changes only on entering or leaving the headset group; going from headset to
    // headset plus loudspeaker leaves it alone.
    if (HeadphoneGroup(spk) && !HeadphoneGroup(latest.spkSel)) { hal_AudSetHPMode(TRUE); }
    if (!HeadphoneGroup(spk) && HeadphoneGroup(latest.spkSel)) { hal_AudSetHPMode(FALSE); }
    // Mute what changes before it changes, so that no step is heard at the old path's gain.
    if (spk != latest.spkSel || (level == 0 && latestSpkLevel != 0)) { MuteOutput(latest.spkSel); }
    // If the new microphone is AUD_MIC_DISABLE, this is the only step that silences the old one,
    // since the gain step below skips it.
    if (cfg->micSel != latest.micSel || (lv.micLevel == 0 && latestMicLevel != 0)) {
        aud_CodecCommonSetMicCfg(TRUE, 0, kMutedDb);
    }
    if (!g_audCodec.playing && !g_audCodec.recording && !g_audCodec.tonePlaying) {
        if (HasHead(spk)) { hal_AudSetHeadGain(0); }
        if (HasLoud(spk)) { hal_AudSetSpkCfg(0); }
    }

    HAL_AUD_SEL_T sel = hal_AudGetSelCfg();
    if (g_audCodec.user == HAL_AUD_USER_FM) { sel |= HAL_AUD_FM_SEL; }
    const HAL_AUD_SEL_T loudBit = cfg->spkType == AUD_SPEAKER_STEREO ? HAL_AUD_SPK_SEL : HAL_AUD_SPK_MONO_SEL;
    if (spk == AUD_SPK_EAR_PIECE) {
        sel = level > 0 ? (sel | HAL_AUD_HEAD_SEL) : (sel & ~HAL_AUD_HEAD_SEL);
    } else if (spk == AUD_SPK_LOUD_SPEAKER) {
        sel = level > 0 ? (sel | loudBit) : (sel & ~HAL_AUD_SPK_SEL);
    } else if (spk == AUD_SPK_LOUD_SPEAKER_EAR_PIECE) {
        sel = level > 0 ? (sel | loudBit | HAL_AUD_HEAD_SEL) : (sel & ~(HAL_AUD_SPK_SEL | HAL_AUD_HEAD_SEL));
    }
    if (cfg->micSel == AUD_MIC_EAR_PIECE) { sel |= HAL_AUD_AUX_MIC_SEL; }
    const bool typeChanged = spk == AUD_SPK_LOUD_SPEAKER && cfg->spkType != latest.spkType;
    // Moving from level 5 to 9 on the same route changes only gains, while 0 to 5 also rewrites
    // the selection, because the output bits depend on the level being non-zero.
    if (spk != latest.spkSel || cfg->micSel != latest.micSel || typeChanged || ((level == 0) != (latestSpkLevel == 0))) {
        hal_AudSetSelCfg(sel);
    }

    if (spk == AUD_SPK_EAR_PIECE) {
        if (level > 0) { aud_CodecCommonSetHeadGain(og.ana, og.dac); } else { aud_CodecCommonSetHeadGain(0, kMutedDb); }
    } else if (spk == AUD_SPK_LOUD_SPEAKER) {
        if (level > 0) { aud_CodecCommonSetSpkCfg(FALSE, og.ana, og.dac); } else { aud_CodecCommonSetSpkCfg(TRUE, 0, kMutedDb); }
    } else if (spk == AUD_SPK_LOUD_SPEAKER_EAR_PIECE) {
        if (level > 0) {
            aud_CodecCommonSetSpkCfg(FALSE, og.ana, og.dac);
            // With both outputs on, the headset side takes its gains from the headset's own set at
            // the same level; for FM and TV it uses the other triple of the record already chosen.
            const OutGain head = fmOrTv ? VoiceOrEp(out)
                                        : (g_audCodec.voiceQuality ? VoiceOrEp(Gains(kCalibEarpieceSet).outGains[level])
                                                                   : MusicOrLs(Gains(kCalibEarpieceSet).outGains[level]));
            aud_CodecCommonSetHeadGain(head.ana, head.dac);
        } else {
            aud_CodecCommonSetSpkCfg(TRUE, 0, kMutedDb);
            aud_CodecCommonSetHeadGain(0, kMutedDb);
        }
    }

    if (cfg->micSel <= AUD_MIC_LOUD_SPEAKER) {
        if (lv.micLevel == 0) {
            aud_CodecCommonSetMicCfg(TRUE, 0, kMutedDb);
        } else {
            const CALIB_AUDIO_IN_GAINS_T& in = lv.micLevel == 1 ? gains.inGainsCall : gains.inGainsRecord;
            aud_CodecCommonSetMicCfg(FALSE, in.ana, in.adc);
        }
    }

    if (g_audCodec.user == HAL_AUD_USER_CODEC || g_audCodec.user == HAL_AUD_USER_LINEIN_WITH_CODEC) {
        // The test value replaces the microphone gain set just above with fixed gains, so it must
        // run after that step.
        if (lv.sideLevel == SND_SIDE_VOL_TEST) {
            aud_CodecCommonSetMicCfg(FALSE, 18, 9);
            hal_AifSetSideTone(kSideToneTestRegister);
        } else {
            hal_AifSetSideTone(hal_AifSideToneGainDb2Val(gains.sideTone[level]));
        }
    }

    // The level pointer belongs to the caller and is not kept; the levels themselves are copied
    // for the next comparison.
    g_audCodec.latestCfg = {spk, cfg->spkType, cfg->micSel, nullptr};
    g_audCodec.latestLevel = lv;
}
