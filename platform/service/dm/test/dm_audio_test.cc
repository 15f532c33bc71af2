// The device manager's audio requests from a caller task through a stand-in for
// "BAL_DevMonitorTask" on the kernel, down to doubles of the audio driver and the voice service
// that note each call with its simulated time.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dm_audio.h"
#include "dm_monitor_run.h"

namespace {

// One value for each double that goes through Note; vois_Start keeps its own list of times
// instead, so repeated tries don't lengthen g_calls.
enum class Op { ToneStart, ToneStop, ToneSetup, AudSetup, VoisSetup };
// The tone is 0 except for ToneStart, and the levels are all zero for ToneStop and ToneSetup,
// which are given none.
struct Call {
    Op op;
    UINT32 itf;
    UINT32 tone;
    AUD_LEVEL_T levels;
    UINT32 tick;
};
std::vector<Call> g_calls;
// The tick of each vois_Start, refused ones included, so both the number of tries and their
// spacing can be checked.
std::vector<UINT32> g_voisStarts;
bool g_voisRefuses = false;
std::vector<COS_EVENT> g_mainEvents;   // what the application's main task received

void Note(Op op, UINT32 itf, UINT32 tone, const AUD_LEVEL_T& levels)
{
    g_calls.push_back({op, itf, tone, levels, COS_GetTickCount()});
}

// Copies the calls of one kind in the order they were made, so index i is the i-th such call.
// Order between different kinds shows only in g_calls itself.
std::vector<Call> Of(Op op)
{
    std::vector<Call> out;
    for (const Call& c : g_calls) {
        if (c.op == op) { out.push_back(c); }
    }
    return out;
}

void Monitor(void*)
{
    for (;;) {
        COS_EVENT ev{};
        // The handle is read anew each round, and a wait that fails just goes round again. An
        // event that DM_AudioEventProc does not take as its own fails the test.
        if (!COS_WaitEvent(g_BalTasks[2], &ev, COS_WAIT_FOREVER)) { continue; }
        EXPECT_TRUE(DM_AudioEventProc(&ev)) << ev.nEventId;
    }
}

// Runs the scenario as a caller task beside the monitor, from the default interface and levels.
void MainTask(void*)
{
    for (;;) {
        COS_EVENT ev{};
        if (COS_WaitEvent(g_hCosMmiTask, &ev, COS_WAIT_FOREVER)) { g_mainEvents.push_back(ev); }
    }
}

// Resets the records and the starting levels, then blocks until the simulated run is over. Checks
// after the call therefore see the final state, and a scenario may capture the test's locals by
// reference. The time given must outlast the longest tone in the scenario.
void RunMonitor(std::function<void()> scenario, int seconds = 2)
{
    g_calls.clear();
    g_voisStarts.clear();
    g_voisRefuses = false;
    g_mainEvents.clear();
    audioItf = AUD_ITF_RECEIVER;
    // Later checks rely on these values: speaker level 4 comes back after a tone, microphone level
    // 1 after a mute.
    audio_cfg = {4, 1, 0, 0};
    Speeching = FALSE;
    dm_test::RunBesideMonitor(Monitor, std::move(scenario), seconds, MainTask);
}

// Kernel ticks run at 16384 a second. The division rounds down: 200 ms gives 3276 and 5 ms gives
// 81. The product fits 32 bits up to 262143 ms.
constexpr UINT32 Ticks(UINT32 ms) { return ms * 16384 / 1000; }

}  // namespace

extern "C" {
AUD_ERR_T aud_ToneStart(SND_ITF_T itf, SND_TONE_TYPE_T tone, const AUD_LEVEL_T* level)
{
    Note(Op::ToneStart, itf, tone, *level);
    return AUD_ERR_NO;
}
AUD_ERR_T aud_ToneStop(SND_ITF_T itf)
{
    Note(Op::ToneStop, itf, 0, {});
    return AUD_ERR_NO;
}
AUD_ERR_T aud_ToneSetup(SND_ITF_T itf)
{
    Note(Op::ToneSetup, itf, 0, {});
    return AUD_ERR_NO;
}
AUD_ERR_T aud_Setup(SND_ITF_T itf, const AUD_LEVEL_T* level)
{
    Note(Op::AudSetup, itf, 0, *level);
    return AUD_ERR_NO;
}
VOIS_ERR_T vois_Setup(AUD_ITF_T itf, const VOIS_AUDIO_CFG_T* cfg)
{
    // Repacked in the order of AUD_LEVEL_T, so the voice path's levels are checked through the
    // same fields as the audio path's.
    Note(Op::VoisSetup, itf, 0, {cfg->spkLevel, cfg->micLevel, cfg->sideLevel, cfg->toneLevel});
    return VOIS_ERR_NO;
}
VOIS_ERR_T vois_Start(AUD_ITF_T, const VOIS_AUDIO_CFG_T*)
{
    // Noted before the answer is chosen, so a refused try counts as well.
    g_voisStarts.push_back(COS_GetTickCount());
    return g_voisRefuses ? VOIS_ERR_RESOURCE_BUSY : VOIS_ERR_NO;
}
VOIS_ERR_T vois_Stop(void) { return VOIS_ERR_NO; }
VOIS_ERR_T vois_RecordStart(INT32*, INT32, VOIS_USER_HANDLER_T) { return VOIS_ERR_NO; }
VOIS_ERR_T vois_RecordStop(void) { return VOIS_ERR_NO; }
AUD_ERR_T vois_TestModeSetup(SND_ITF_T, const HAL_AIF_STREAM_T*, const AUD_LEVEL_T*, AUD_TEST_T) { return AUD_ERR_NO; }
// The record service's requests, which share the file with the speech requests.
ARS_ERR_T ars_Record(AUD_ITF_T, const ARS_ENC_STREAM_T*, const ARS_AUDIO_CFG_T*, BOOL) { return ARS_ERR_NO; }
ARS_ERR_T ars_Stop(void) { return ARS_ERR_NO; }
ARS_ERR_T ars_Pause(BOOL) { return ARS_ERR_NO; }
ARS_ERR_T ars_Setup(AUD_ITF_T, const ARS_AUDIO_CFG_T*) { return ARS_ERR_NO; }
}

TEST(DmAudioSettings, VolumeGainAndModeReachTheAudioPathOrTheVoicePathInACall)
{
    std::vector<BOOL> results;
    RunMonitor([&] {
        results.push_back(DM_SetAudioVolume(20));   // limited to 15
        results.push_back(DM_SetMicGain(3));        // limited to 1
        for (UINT8 mode = 0; mode < 5; ++mode) { results.push_back(DM_SetAudioMode(mode)); }
        // Set directly rather than through DM_StartAudio: the flag alone must turn the next
        // setting from aud_Setup to vois_Setup.
        Speeching = TRUE;
        results.push_back(DM_SetAudioVolume(7));
    });
    // The only refusal is mode 4, the seventh result; modes 0 to 3 are valid.
    EXPECT_EQ(results, (std::vector<BOOL>{TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE}));
    const std::vector<Call> aud = Of(Op::AudSetup);
    // One setup each for the volume and the gain, then four for the valid modes. The refused mode
    // and the volume set during speech add none here.
    ASSERT_EQ(aud.size(), 6u);
    EXPECT_EQ(aud[0].levels.spkLevel, 15u);
    EXPECT_EQ(aud[1].levels.micLevel, 1u);
    const UINT32 modeItf[] = {AUD_ITF_EAR_PIECE, AUD_ITF_RECEIVER, AUD_ITF_LOUD_SPEAKER, AUD_ITF_BLUETOOTH};
    for (int mode = 0; mode < 4; ++mode) { EXPECT_EQ(aud[2 + mode].itf, modeItf[mode]) << mode; }
    const std::vector<Call> vois = Of(Op::VoisSetup);
    ASSERT_EQ(vois.size(), 1u);
    EXPECT_EQ(vois[0].levels.spkLevel, 7u);
    // Mode 3 was the last one accepted, so the refused mode 4 must have left the interface alone.
    EXPECT_EQ(vois[0].itf, static_cast<UINT32>(AUD_ITF_BLUETOOTH));
}

TEST(DmAudioSettings, AMutedSpeakerOnlyRemembersANewVolumeAndTheMicComesBackToItsGain)
{
    RunMonitor([] {
        EXPECT_TRUE(DM_MuteSpeaker());
        EXPECT_TRUE(DM_SetAudioVolume(9));
        EXPECT_TRUE(DM_MuteMic());
        // The second mute finds the gain already at 0. It must not remember that 0 as the gain to
        // restore, or the microphone would come back silent instead of at 1.
        EXPECT_TRUE(DM_MuteMic());
        // Still 0 although volume 9 was accepted above: the new value waits until the speaker is
        // resumed.
        EXPECT_EQ(audio_cfg.spkLevel, 0u);
        EXPECT_EQ(audio_cfg.micLevel, 0u);
        EXPECT_TRUE(DM_ResumSpeaker());
        EXPECT_TRUE(DM_ResumMic());
    });
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.back().levels.spkLevel, 9u);
    EXPECT_EQ(g_calls.back().levels.micLevel, 1u);
    EXPECT_EQ(audio_cfg.spkLevel, 9u);
}

TEST(DmTones, BadArgumentsAreRefusedAndVolumeZeroPlaysNothing)
{
    // Each of the first four rows has one value out of range: type 28, attenuation 4, 99 ms,
    // volume 16. The last row is valid but silent, so it succeeds without reaching the driver.
    const struct { UINT8 type, attenuation; UINT16 ms; UINT8 volume; BOOL result; } kCases[] = {
        {28, 0, 200, 5, FALSE}, {3, 4, 200, 5, FALSE}, {3, 0, 99, 5, FALSE}, {3, 0, 200, 16, FALSE}, {3, 0, 200, 0, TRUE},
    };
    RunMonitor([&] {
        for (const auto& c : kCases) {
            EXPECT_EQ(DM_PlayTone(c.type, c.attenuation, c.ms, c.volume), c.result) << +c.type << " " << c.ms;
        }
    });
    EXPECT_TRUE(g_calls.empty());
}

TEST(DmTones, AKeyToneSoundsOnceForItsTimeAndTheLevelsComeBack)
{
    UINT32 start = 0;
    RunMonitor([&] {
        start = COS_GetTickCount();
        EXPECT_TRUE(DM_PlayTone(3, 1, 200, 5));
        // Asked right after the request, so the tone must count as playing by the time DM_PlayTone
        // returns.
        EXPECT_TRUE(DM_TonePlaying());
    });
    const std::vector<Call> starts = Of(Op::ToneStart);
    const std::vector<Call> stops = Of(Op::ToneStop);
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(starts[0].tone, 3u);
    EXPECT_EQ(starts[0].levels.spkLevel, 5u);
    EXPECT_EQ(starts[0].levels.toneLevel, 1u);
    EXPECT_NEAR(stops[0].tick - start, Ticks(200), 2u);
    EXPECT_FALSE(DM_TonePlaying());
    // The last driver call must be the setup that restores the levels: the tone played at speaker
    // level 5, and 4 was set before it.
    EXPECT_EQ(g_calls.back().op, Op::AudSetup);
    EXPECT_EQ(g_calls.back().levels.spkLevel, 4u);
    EXPECT_EQ(audio_cfg.spkLevel, 4u);
}

TEST(DmTones, TheCallWaitingPatternRepeatsUntilItsTimeIsUp)
{
    UINT32 start = 0;
    RunMonitor([&] {
        start = COS_GetTickCount();
        // The run is given 12 seconds because the default 2 would end before the 10 second tone
        // does.
        EXPECT_TRUE(DM_PlayTone(22, 0, 10000, 5));
    }, 12);
    const std::vector<Call> starts = Of(Op::ToneStart);
    // 200 425 Hz, 600 pause, 200 425 Hz, 3000 pause, 600 425 Hz, 600 pause: 5.2 s a round, so
    // ten seconds play the pattern twice, the last pause cut to 200 ms.
    const UINT32 kTone[] = {HAL_AIF_COMFORT_425, HAL_AIF_SILENCE};
    // Indexes into kTone: 0 sounds, 1 is a pause. Six steps make a round, so two rounds give the
    // twelve starts.
    const UINT32 kSteps[] = {0, 1, 0, 1, 0, 1};
    ASSERT_EQ(starts.size(), 12u);
    for (size_t i = 0; i < starts.size(); ++i) { EXPECT_EQ(starts[i].tone, kTone[kSteps[i % 6]]) << i; }
    // Start 6 opens the second round. The tolerance grows with the steps timed one after another:
    // 6 ticks here, 12 at the end of the second round.
    EXPECT_NEAR(starts[6].tick - start, Ticks(5200), 6u);
    const std::vector<Call> stops = Of(Op::ToneStop);
    // A pause is played as a silent tone, not by stopping the driver, so only the end of the whole
    // pattern stops it.
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NEAR(stops[0].tick - start, Ticks(10000), 12u);
}

TEST(DmTones, StopEndsARingAndASettingMadeMeanwhileHoldsAfterwards)
{
    UINT32 start = 0;
    RunMonitor([&] {
        start = COS_GetTickCount();
        EXPECT_TRUE(DM_PlayTone(23, 0, 5000, 5));
        EXPECT_TRUE(DM_SetAudioVolume(11));
        // While the tone sounds, the configuration holds the tone's level 5; the 11 just accepted
        // appears once the tone has stopped.
        EXPECT_EQ(audio_cfg.spkLevel, 5u);
        (void)COS_Sleep(500);
        EXPECT_TRUE(DM_StopTone());
        EXPECT_FALSE(DM_TonePlaying());
        EXPECT_EQ(audio_cfg.spkLevel, 11u);
        EXPECT_TRUE(DM_StartRingTone());
    });
    const std::vector<Call> starts = Of(Op::ToneStart);
    const std::vector<Call> stops = Of(Op::ToneStop);
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_EQ(stops.size(), 2u);
    // Stopped after the 500 ms sleep, not at the 5000 ms asked for.
    EXPECT_NEAR(stops[0].tick - start, Ticks(500), 4u);
    // The ring tone: 425 Hz for 100 ms at volume 6, attenuation 1.
    EXPECT_EQ(starts[1].tone, static_cast<UINT32>(HAL_AIF_COMFORT_425));
    EXPECT_EQ(starts[1].levels.spkLevel, 6u);
    EXPECT_EQ(starts[1].levels.toneLevel, 1u);
    EXPECT_NEAR(stops[1].tick - starts[1].tick, Ticks(100), 2u);
}

TEST(DmAudioDevices, OpeningAnOpenDeviceOrClosingAClosedOneIsRefused)
{
    std::vector<BOOL> results;
    RunMonitor([&] {
        // Both devices start closed, and each answer depends on the calls before it. Mic_open and
        // DM_MicOpen act on the same microphone, so the second of them is refused.
        for (auto* f : {DM_SpeakerClose, DM_SpeakerOpen, DM_SpeakerOpen, DM_SpeakerClose, DM_MicClose, Mic_open, DM_MicOpen,
                        DM_MicClose}) {
            results.push_back(f());
        }
    });
    EXPECT_EQ(results, (std::vector<BOOL>{FALSE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, TRUE}));
}

TEST(DmAudioDevices, ACallsSpeechOpensBothDevicesTellsTheMainTaskAndItsStopClosesThem)
{
    std::vector<BOOL> whileOn, afterOff;
    RunMonitor([&] {
        EXPECT_TRUE(DM_StartAudio());
        (void)COS_Sleep(20);
        EXPECT_TRUE(Speeching);
        // Opening serves as a probe: a refusal shows that the device is already open. After the
        // stop, a refused close shows in the same way that it is closed.
        whileOn = {DM_SpeakerOpen(), DM_MicOpen()};
        EXPECT_TRUE(DM_StopAudio());
        EXPECT_TRUE(DM_StopAudio());   // a second stop finds no speech and does nothing
        (void)COS_Sleep(20);
        EXPECT_FALSE(Speeching);
        afterOff = {DM_SpeakerClose(), DM_MicClose()};
    });
    EXPECT_EQ(whileOn, (std::vector<BOOL>{FALSE, FALSE}));     // already open
    EXPECT_EQ(afterOff, (std::vector<BOOL>{FALSE, FALSE}));    // already closed
    // Two events for three requests: one when speech begins, with parameter 1, and one when it
    // ends, with 0. The repeated stop sends nothing.
    ASSERT_EQ(g_mainEvents.size(), 2u);
    EXPECT_EQ(g_mainEvents[0].nEventId, DM_EV_SPEECH_STATE);
    EXPECT_EQ(g_mainEvents[0].nParam1, 1u);
    EXPECT_EQ(g_mainEvents[1].nParam1, 0u);
}

TEST(DmAudioDevices, ARefusedSpeechPathIsTriedElevenTimesAndLeavesTheDevicesClosed)
{
    std::vector<BOOL> after;
    RunMonitor([&] {
        // Set inside the scenario because RunMonitor clears it before the run.
        g_voisRefuses = true;
        // TRUE says only that the request was taken; the refusal by the voice service shows later,
        // in Speeching staying FALSE.
        EXPECT_TRUE(DM_StartAudio());
        (void)COS_Sleep(200);
        EXPECT_FALSE(Speeching);
        after = {DM_SpeakerClose(), DM_MicClose()};
    });
    // The first try and ten more, hence ten gaps of at least 5 ms, or 81 ticks, each. The 200 ms
    // sleep leaves room for all of them.
    ASSERT_EQ(g_voisStarts.size(), 11u);
    EXPECT_GE(g_voisStarts.back() - g_voisStarts.front(), 10 * Ticks(5));
    EXPECT_EQ(after, (std::vector<BOOL>{FALSE, FALSE}));
    // The main task hears nothing, since speech never began.
    EXPECT_TRUE(g_mainEvents.empty());
}

TEST(DmAudioDevices, ATonesSpeakerClosesAtItsEndUnlessACallSpeaks)
{
    std::vector<BOOL> closedAfterTone, openAfterCallTone;
    RunMonitor([&] {
        EXPECT_TRUE(DM_PlayTone(3, 0, 200, 5));
        EXPECT_FALSE(DM_SpeakerOpen());   // the tone holds it
        (void)COS_Sleep(300);
        closedAfterTone = {DM_SpeakerClose()};
        EXPECT_TRUE(DM_StartAudio());
        EXPECT_TRUE(DM_PlayTone(3, 0, 200, 5));
        (void)COS_Sleep(300);
        // The same tone again, but now during a call: the refused open shows that the tone's end
        // left the speaker open.
        openAfterCallTone = {DM_SpeakerOpen()};
        EXPECT_TRUE(DM_StopAudio());
        (void)COS_Sleep(20);
    });
    EXPECT_EQ(closedAfterTone, (std::vector<BOOL>{FALSE}));
    EXPECT_EQ(openAfterCallTone, (std::vector<BOOL>{FALSE}));
}

// While a player's music sounds, tones and ring tones are refused before any work, and a tone
// that started before the music leaves the speaker open for it at its end.
TEST(DmTones, MusicRefusesTonesAndKeepsTheSpeakerOpen)
{
    std::vector<BOOL> refused, speakerOpenAfter;
    RunMonitor([&] {
        DM_SetMusicPlaying(TRUE);
        refused = {DM_PlayTone(3, 0, 200, 5), DM_StartRingTone()};
        DM_SetMusicPlaying(FALSE);
        EXPECT_TRUE(DM_PlayTone(3, 0, 200, 5));
        DM_SetMusicPlaying(TRUE);   // the player starts meanwhile
        (void)COS_Sleep(300);
        speakerOpenAfter = {DM_SpeakerOpen()};
        DM_SetMusicPlaying(FALSE);
    });
    EXPECT_EQ(refused, (std::vector<BOOL>{FALSE, FALSE}));
    // The one start belongs to the tone played between the two spells of music; the refused tone
    // and ring tone never reached the driver.
    EXPECT_EQ(Of(Op::ToneStart).size(), 1u);
    EXPECT_EQ(speakerOpenAfter, (std::vector<BOOL>{FALSE})) << "still open for the music";
}

TEST(DmTones, TheToneVolumeSetsTheTonePathUpFirst)
{
    RunMonitor([] { EXPECT_TRUE(DM_SetToneVolumeEx(20)); });
    // Exactly two calls, and their order matters: the tone path is set up before the levels are
    // applied, with 20 cut to 15.
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].op, Op::ToneSetup);
    EXPECT_EQ(g_calls[1].op, Op::AudSetup);
    EXPECT_EQ(g_calls[1].levels.spkLevel, 15u);   // limited
}
