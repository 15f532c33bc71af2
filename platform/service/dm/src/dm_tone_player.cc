// The device-monitor task's tone player: a tone type's pattern of steps on the audio driver, one
// OS-layer timer per step. A short request (100 to 300 ms, a key press) sounds the first step for
// the whole time; a longer one repeats the pattern until its time is used. The interface and
// levels in force before the tone are restored at its end.
#include <algorithm>
#include <array>

#include "bal.h"
#include "dm_aud_sync.h"
#include "dm_audio_internal.h"

namespace {

constexpr UINT32 kTicksPerSecond = 16384;
constexpr UINT32 kShortMinTicks = 1638;   // 100 ms
constexpr UINT32 kShortMaxTicks = 4915;   // 300 ms
constexpr int kMaxRepeats = 100;
constexpr int kStopAttempts = 11;
constexpr UINT32 kRestartWaitMs = 2;
constexpr UINT32 kStopWaitMs = 1;
constexpr UINT8 kPause = HAL_AIF_SILENCE;
constexpr size_t kMaxSteps = 6;

struct Step {
    UINT8 tone;
    UINT16 ms;
};
struct Pattern {
    UINT8 steps;
    std::array<Step, kMaxSteps> step;
};

constexpr Pattern Single(UINT8 tone, UINT16 ms) { return {1, {{{tone, ms}}}}; }
constexpr Pattern kNoStep = {0, {}};
constexpr UINT8 kComfort = HAL_AIF_COMFORT_425;

// Indexed by tone type; the stop (27) has no pattern.
constexpr std::array<Pattern, DM_TONE_STOP> kPatterns = {
    Single(0, 330), Single(1, 330), Single(2, 330), Single(3, 330), Single(4, 330), Single(5, 330),
    Single(6, 330), Single(7, 330), Single(8, 330), Single(9, 330),
    Single(0, 330),                                     // 10 "A"
    Single(11, 330), Single(12, 330), Single(13, 330),  // "B" "C" "D"
    Single(14, 330), Single(15, 330),                   // "*" "#"
    kNoStep,                                            // 16 dial
    Single(kComfort, 500),                              // 17 subscriber busy
    Single(kComfort, 200),                              // 18 congestion
    kNoStep,                                            // 19 radio path acknowledgement
    Single(kComfort, 200),                              // 20 call dropped
    Pattern{3, {{{HAL_AIF_COMFORT_950, 330}, {HAL_AIF_COMFORT_1400, 330}, {HAL_AIF_COMFORT_1800, 330}}}},  // 21
    Pattern{6, {{{kComfort, 200}, {kPause, 600}, {kComfort, 200}, {kPause, 3000}, {kComfort, 600}, {kPause, 600}}}},  // 22
    Single(kComfort, 1000),                             // 23 ringing
    Single(kComfort, 330),                              // 24 user-defined
    Single(1, 2000),                                    // 25 test tone
    kNoStep,                                            // 26 set-up (handled apart)
};

struct Player {
    BOOL playing;
    const Pattern* pattern;
    UINT8 step;
    int repeats;
    UINT32 leftTicks;      // of the whole request
    UINT32 stepTicks;      // of the step sounding now
    BOOL shortTone;
    dm::ToneSaved saved;
};
Player g_player = {};

HANDLE Task() { return bal_GetTaskHandle(BAL_TASK_DEV_MONITOR); }

UINT32 MsToTicks(UINT32 ms) { return ms * kTicksPerSecond / 1000; }

void SoundStep()
{
    const Step& s = g_player.pattern->step[g_player.step];
    const auto tone = static_cast<SND_TONE_TYPE_T>(s.tone);
    if (aud_ToneStart(audioItf, tone, &audio_cfg) != AUD_ERR_NO) {
        (void)aud_ToneStop(audioItf);
        (void)COS_Sleep(kRestartWaitMs);
        (void)aud_ToneStart(audioItf, tone, &audio_cfg);
    }
    const UINT32 ticks = g_player.shortTone ? g_player.leftTicks : MsToTicks(s.ms);
    g_player.stepTicks = std::min(ticks, g_player.leftTicks);
    (void)COS_SetTimerEX(Task(), DM_TONE_TIMER_ID, 0, g_player.stepTicks);
}

void End()
{
    (void)COS_KillTimerEX(Task(), DM_TONE_TIMER_ID);
    for (int attempt = 0; attempt < kStopAttempts; ++attempt) {
        if (attempt > 0) { (void)COS_Sleep(kStopWaitMs); }
        if (aud_ToneStop(audioItf) == AUD_ERR_NO) { break; }
    }
    g_player.playing = FALSE;
    audioItf = g_player.saved.itf;
    audio_cfg = g_player.saved.levels;
    (void)dm::ApplyLevels();
    if (!Speeching && !DM_MusicPlaying()) { (void)DM_SpeakerClose(); }
}

void Start(UINT8 type, UINT32 ticks, UINT8 attenuation, UINT8 volume)
{
    if (g_player.playing) {
        (void)COS_KillTimerEX(Task(), DM_TONE_TIMER_ID);
    } else {
        g_player.saved = {audioItf, audio_cfg};
    }
    const Pattern& pattern = kPatterns[type];
    if (pattern.steps == 0 || ticks == 0) {
        if (g_player.playing) {
            End();
        } else if (!Speeching && !DM_MusicPlaying()) {
            (void)DM_SpeakerClose();   // opened for a tone that does not sound
        }
        return;
    }
    g_player.playing = TRUE;
    g_player.pattern = &pattern;
    g_player.step = 0;
    g_player.repeats = 0;
    g_player.leftTicks = ticks;
    g_player.shortTone = ticks >= kShortMinTicks && ticks <= kShortMaxTicks ? TRUE : FALSE;
    audio_cfg.spkLevel = volume;
    audio_cfg.toneLevel = attenuation;
    SoundStep();
}

// A tone request's verdict: FALSE for a type the player does not know.
BOOL Request(const COS_EVENT& ev)
{
    const UINT8 type = static_cast<UINT8>(ev.nParam1 >> 24);
    const UINT32 ticks = ev.nParam1 & 0xFFFFFFu;
    const UINT8 volume = static_cast<UINT8>(ev.nParam2 & 0xFFu);
    const UINT8 attenuation = static_cast<UINT8>((ev.nParam2 >> 16) & 0xFFu);
    if (type == DM_TONE_STOP) {
        if (g_player.playing) { End(); }
        return TRUE;
    }
    if (type == DM_TONE_SETUP) { return DM_SetToneVolumeEx(volume); }
    if (type >= DM_TONE_STOP) { return FALSE; }
    Start(type, ticks, attenuation, volume);
    return TRUE;
}

void NextStep()
{
    if (!g_player.playing) { return; }
    g_player.leftTicks -= std::min(g_player.stepTicks, g_player.leftTicks);
    if (g_player.leftTicks == 0 || g_player.shortTone) {
        End();
        return;
    }
    if (++g_player.step == g_player.pattern->steps) {
        g_player.step = 0;
        if (++g_player.repeats >= kMaxRepeats) {
            End();
            return;
        }
    }
    SoundStep();
}

}  // namespace

dm::ToneSaved* dm::ToneSavedState() { return g_player.playing ? &g_player.saved : nullptr; }

extern "C" BOOL DM_TonePlaying(void) { return g_player.playing; }

bool dm::ToneEventProc(const COS_EVENT& ev)
{
    if (ev.nEventId == EV_TIMER && ev.nParam1 == DM_TONE_TIMER_ID) {
        NextStep();
        return true;
    }
    if (ev.nEventId != DM_EV_TONE && ev.nEventId != DM_EV_RING_TONE) { return false; }
    DM_SendAudOperResult(static_cast<UINT8>(ev.nParam3), Request(ev));
    return true;
}
