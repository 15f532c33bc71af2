// The buzzer's notes as handed to the tone generator's driver (its own tests check the words it
// writes from them), the buzzer's and the vibrator's pins through the GPIO wrapper, the flash
// mode's backlight, and the melodies through a stand-in for the device-monitor task.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dm_buzzer.h"
#include "dm_monitor_run.h"
#include "drv_gpio.h"
#include "hal_pwm.h"
#include "pmd_m.h"

PMD_MAP_ACCESS_T g_pmdMapAccess;

namespace {

struct Tone { UINT16 freq, level; };
std::vector<Tone> g_tones;   // level 0: stopped
std::vector<UINT32> g_lowPins;
// What the drivers were told, in order, with the simulated time: "tone", "quiet", "vib on",
// "vib off", "pwl <level>", "level <id> <level>".
struct Seen { std::string what; UINT32 tick; };
std::vector<Seen> g_seen;
bool g_ticking = false;   // the kernel runs: stamp with its time
void See(std::string what) { g_seen.push_back({std::move(what), g_ticking ? COS_GetTickCount() : 0}); }

// The generator's divider for a tone, as the driver computes it.
UINT32 DividerOf(UINT16 freq) { return 1300000u / (8u * freq); }

}  // namespace

extern "C" {
void hal_BuzzStart(UINT16 noteFreq, UINT16 level)
{
    ASSERT_LE(level, 100u) << "the driver stops the system above 100";
    ASSERT_LT(DividerOf(noteFreq), 2048u) << "the driver stops the system for a divider that does not fit";
    g_tones.push_back({noteFreq, level});
    See("tone");
}
void hal_BuzzStop(void)
{
    g_tones.push_back({0, 0});
    See("quiet");
}
void hal_PwlSelLevel(HAL_PWL_ID_T id, UINT8 level)
{
    EXPECT_EQ(id, HAL_PWL_0);
    See("pwl " + std::to_string(level));
}
void pmd_SetLevel(PMD_LEVEL_ID_T id, UINT32 level) { See("level " + std::to_string(id) + " " + std::to_string(level)); }
UINT32 DRV_GpioSetMode(UINT8, UINT8) { return 0; }
UINT32 DRV_GpioSetDirection(UINT8 gpio, UINT8) { return gpio > 32 ? DRV_GPIO_ERR_BAD_GPIO : 0; }
UINT32 DRV_GpioSetLevel(UINT8 gpio, UINT8 level)
{
    if (gpio > 32) { return DRV_GPIO_ERR_BAD_GPIO; }
    if (level == 0) { g_lowPins.push_back(gpio); }
    if (gpio != DM_BUZZER_GPIO) { See(level == 1 ? "vib on" : "vib off"); }
    return 0;
}
}

TEST(DmBuzzer, EveryNoteSoundsItsDividerAndThePitchRisesAlongTheTable)
{
    g_tones.clear();
    UINT32 previousDiv = 0xFFFF;
    for (UINT8 octave = 0; octave < DM_BUZZER_OCTAVES; ++octave) {
        for (UINT8 note = 0; note < DM_BUZZER_NOTES_PER_OCTAVE; ++note) {
            SCOPED_TRACE(testing::Message() << "octave " << +octave << " note " << +note);
            ASSERT_EQ(DM_BuzzerPlay(octave, note, DM_BUZZER_MAX_VOLUME), 0u);
            ASSERT_FALSE(g_tones.empty());
            const Tone t = g_tones.back();
            const UINT32 wanted = DM_Note_Table[octave * DM_BUZZER_NOTES_PER_OCTAVE + note];
            // The generator gets the table's divider, give or take the rounding of the frequency
            // in between (under 0.5%), and a higher note never sounds lower; the volume is the
            // share of the period the pulse takes (50: half).
            EXPECT_NEAR(DividerOf(t.freq), wanted, wanted / 200 + 1);
            EXPECT_LT(DividerOf(t.freq), previousDiv);
            EXPECT_EQ(t.level, DM_BUZZER_MAX_VOLUME);
            previousDiv = DividerOf(t.freq);
        }
    }
    EXPECT_EQ(g_tones.size(), 48u);
}

TEST(DmBuzzer, RestsStopAndBadNotesChangeNothing)
{
    g_tones.clear();
    const struct { UINT8 octave, note, volume; } kBad[] = {{5, 0, 10}, {0, 13, 10}, {0, 0, 51}, {255, 255, 255}};
    for (const auto& b : kBad) { EXPECT_EQ(DM_BuzzerPlay(b.octave, b.note, b.volume), DM_BUZZER_ERR_PARAM); }
    EXPECT_TRUE(g_tones.empty());

    const struct { UINT8 octave, note; } kRests[] = {{4, 0}, {2, 12}, {4, 12}};
    for (const auto& rest : kRests) {
        g_tones.clear();
        EXPECT_EQ(DM_BuzzerPlay(rest.octave, rest.note, 10), 0u);
        ASSERT_EQ(g_tones.size(), 1u);
        EXPECT_EQ(g_tones[0].level, 0u);
    }

    g_tones.clear();
    g_lowPins.clear();
    DM_BuzzerStop();
    ASSERT_EQ(g_tones.size(), 1u);
    EXPECT_EQ(g_tones[0].level, 0u);
    EXPECT_EQ(g_lowPins, std::vector<UINT32>{20u});

    EXPECT_FALSE(DM_BuzzerVibratingOn());                 // the board has no vibrator
    EXPECT_FALSE(DM_BuzzerVibratingOff());
}

// The vibrator pin a board gives, the flash mode's backlight level and the buzzer's switch.
TEST(DmBuzzer, TheVibratorPinTheFlashModeAndTheSwitch)
{
    g_seen.clear();
    EXPECT_FALSE(DM_BuzzerOpen(40));                      // the wrapper refuses it
    EXPECT_FALSE(DM_BuzzerVibratingOn());
    ASSERT_TRUE(DM_BuzzerOpen(7));
    EXPECT_TRUE(DM_BuzzerVibratingOn());
    EXPECT_TRUE(DM_BuzzerVibratingOff());
    DM_BuzzerSetFlashMode(TRUE);
    DM_BuzzerEnable(FALSE);
    EXPECT_EQ(DM_BuzzerPlay(3, 11, 20), 0u);              // lit at 3 x 60 + 11 x 5 + 10, silent
    EXPECT_EQ(DM_BuzzerPlay(0, 0, 20), 0u);
    DM_BuzzerEnable(TRUE);
    EXPECT_EQ(DM_BuzzerPlay(1, 2, 20), 0u);
    DM_BuzzerSetFlashMode(FALSE);
    EXPECT_EQ(DM_BuzzerPlay(1, 2, 20), 0u);
    std::vector<std::string> what;
    for (const Seen& s : g_seen) { what.push_back(s.what); }
    EXPECT_EQ(what, (std::vector<std::string>{"vib off", "vib on", "vib off", "pwl 245", "pwl 10", "pwl 80", "tone", "tone"}));
    EXPECT_TRUE(DM_BuzzerOpen(DM_BUZZER_NO_VIBRATOR));
}

namespace {

int g_done = 0;

void Monitor(void*)
{
    for (;;) {
        COS_EVENT ev{};
        if (!COS_WaitEvent(g_BalTasks[2], &ev, COS_WAIT_FOREVER)) { continue; }
        EXPECT_TRUE(DM_BuzzerEventProc(&ev)) << ev.nEventId;
    }
}

void RunMonitor(std::function<void()> scenario)
{
    g_seen.clear();
    g_done = 0;
    g_ticking = true;
    dm_test::RunBesideMonitor(Monitor, std::move(scenario), 5);
    g_ticking = false;
}

}  // namespace

// Two notes, twice: note, silence (the vibrator's turn), note, silence; a second's pause; again;
// then the backlight's levels back, the vibrator off and, 100 ms later, the requester told.
TEST(DmBuzzerSong, AMelodyAlternatesNotesAndSilencesAndRepeatsAfterAPause)
{
    g_pmdMapAccess.levelInfo[PMD_LEVEL_LCD] = 5;
    g_pmdMapAccess.levelInfo[PMD_LEVEL_KEYPAD] = 2;
    UINT32 start = 0;
    RunMonitor([&start] {
        ASSERT_TRUE(DM_BuzzerOpen(7));
        DM_BuzzerSetFlashMode(TRUE);
        const DM_BUZZER_NOTE_T notes[] = {{1, 0, 30, 10}, {4, 0, 30, 5}};   // 100 ms, then a 50 ms rest
        start = COS_GetTickCount();
        EXPECT_TRUE(DM_BuzzerPlaySong(notes, 2, 2, [] { ++g_done; }));
    });
    DM_BuzzerSetFlashMode(FALSE);
    (void)DM_BuzzerOpen(DM_BUZZER_NO_VIBRATOR);
    std::vector<std::string> what;
    for (const Seen& s : g_seen) { what.push_back(s.what); }
    const std::vector<std::string> once = {"vib off", "pwl 70", "tone", "quiet", "vib on", "vib off", "quiet", "quiet", "vib on"};
    std::vector<std::string> wanted = {"vib off"};   // the pin opened
    wanted.insert(wanted.end(), once.begin(), once.end());
    wanted.insert(wanted.end(), {"quiet", "vib off"});   // the pause
    wanted.insert(wanted.end(), once.begin(), once.end());
    wanted.insert(wanted.end(), {"quiet", "level 2 5", "level 1 2", "vib off"});
    EXPECT_EQ(what, wanted);
    ASSERT_EQ(g_seen.size(), wanted.size());
    EXPECT_NEAR(g_seen[1].tick - start, 100u, 2u);                       // first step
    EXPECT_NEAR(g_seen[4].tick - g_seen[1].tick, 1640u, 2u);             // the note's 100 ms
    EXPECT_NEAR(g_seen[8].tick - g_seen[6].tick, 820u, 2u);              // the rest's 50 ms
    EXPECT_NEAR(g_seen[10].tick - g_seen[8].tick, 820u, 2u);             // and its silence
    EXPECT_NEAR(g_seen[12].tick - g_seen[10].tick, 16384u, 2u) << "a second's pause";
    EXPECT_EQ(g_done, 1);
}

// A step timer the OS layer refuses (here: the task's handle is not one it knows while the melody
// starts) ends the melody as its last step would, rather than leaving it stalled on a note.
TEST(DmBuzzerSong, ARefusedStepTimerEndsTheMelody)
{
    g_pmdMapAccess.levelInfo[PMD_LEVEL_LCD] = 5;
    g_pmdMapAccess.levelInfo[PMD_LEVEL_KEYPAD] = 2;
    g_seen.clear();
    g_done = 0;
    g_ticking = true;
    dm_test::RunBesideMonitor(
        [](void*) {
            for (;;) {
                COS_EVENT ev{};
                if (!COS_WaitEvent(g_BalTasks[2], &ev, COS_WAIT_FOREVER)) { continue; }
                const HANDLE self = g_BalTasks[2];
                g_BalTasks[2] = 0;
                EXPECT_TRUE(DM_BuzzerEventProc(&ev)) << ev.nEventId;
                g_BalTasks[2] = self;
            }
        },
        [] {
            const DM_BUZZER_NOTE_T note = {1, 0, 30, 10};
            EXPECT_TRUE(DM_BuzzerPlaySong(&note, 1, 3, [] { ++g_done; }));
        },
        2);
    g_ticking = false;
    std::vector<std::string> what;
    for (const Seen& s : g_seen) { what.push_back(s.what); }
    EXPECT_EQ(what, (std::vector<std::string>{"quiet", "level 2 5", "level 1 2"}));
    EXPECT_EQ(g_done, 1) << "the requester hears that the melody is over";
}

TEST(DmBuzzerSong, BadMelodiesAreRefused)
{
    const DM_BUZZER_NOTE_T note = {0, 0, 10, 1};
    EXPECT_FALSE(DM_BuzzerPlaySong(nullptr, 1, 1, nullptr));
    EXPECT_FALSE(DM_BuzzerPlaySong(&note, 0, 1, nullptr));
    EXPECT_FALSE(DM_BuzzerPlaySong(&note, DM_BUZZER_SONG_MAX_NOTES + 1, 1, nullptr));
}
