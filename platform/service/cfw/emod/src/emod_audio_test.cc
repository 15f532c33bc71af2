// The engineering mode's audio loop test on the device manager's interface and levels: any tone
// is stopped, the type's levels and audio mode are set, and after a short settling wait the voice
// service loops the microphone into the speaker. The end switches the loop off and puts back the
// audio mode that belonged to the interface at the start.
#include "cfw_emod.h"
#include "dm_audio.h"
#include "sxs_io.h"

namespace {

constexpr UINT32 kSettleMs = 200;
constexpr UINT32 kSampleRate = 8000;

struct TypeSetting {
    AUD_LEVEL_T levels;   // the tone level is kept
    UINT8 audioMode;
};
constexpr TypeSetting kTypes[] = {
    {{15, 1, SND_SIDE_VOL_TEST, 0}, 1},
    {{15, 1, SND_SIDE_VOL_TEST, 0}, 0},
    {{12, 1, 14, 0}, 2},
};

// The audio mode that selects an interface (the reverse of the device manager's mode table).
UINT8 AudioModeOf(AUD_ITF_T itf)
{
    switch (itf) {
    case AUD_ITF_EAR_PIECE: return 0;
    case AUD_ITF_LOUD_SPEAKER: return 2;
    default: return 1;
    }
}

struct LoopTest {
    BOOL running;
    UINT8 AudioMod;   // restored at the end
};
LoopTest g_loop = {FALSE, 1};

}  // namespace

extern "C" void CFW_EmodAudioTestStart(UINT8 type)
{
    audioStream = {};
    audioStream.sampleRate = static_cast<HAL_AIF_FREQ_T>(kSampleRate);
    audioStream.channelNb = HAL_AIF_MONO;
    audioStream.voiceQuality = TRUE;
    (void)DM_StopTone();
    g_loop.AudioMod = AudioModeOf(audioItf);
    if (type < sizeof kTypes / sizeof kTypes[0]) {
        const TypeSetting& t = kTypes[type];
        audio_cfg.spkLevel = t.levels.spkLevel;
        audio_cfg.micLevel = t.levels.micLevel;
        audio_cfg.sideLevel = t.levels.sideLevel;
        (void)DM_SetAudioMode(t.audioMode);
    }
    (void)COS_Sleep(kSettleMs);
    const AUD_ERR_T err = vois_TestModeSetup(audioItf, &audioStream, &audio_cfg, AUD_TEST_SIDE_TEST);
    if (err != AUD_ERR_NO) { sxs_fprintf(SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(2), "EMOD: audio loop test refused (%d)", err); }
    g_loop.running = TRUE;
}

extern "C" void CFW_EmodAudioTestEnd(void)
{
    if (!g_loop.running) { return; }
    g_loop.running = FALSE;
    audio_cfg.sideLevel = 0;
    (void)vois_TestModeSetup(audioItf, &audioStream, &audio_cfg, AUD_TEST_NO);
    (void)DM_SetAudioMode(g_loop.AudioMod);
    (void)COS_Sleep(kSettleMs);
}
