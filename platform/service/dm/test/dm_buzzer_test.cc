// The buzzer's notes as handed to the tone generator's driver (its own tests check the words it
// writes from them), and the buzzer's pin.
#include <gtest/gtest.h>

#include <vector>

#include "dm_buzzer.h"
#include "hal_gpio.h"
#include "hal_pwm.h"

namespace {

struct Tone { UINT16 freq, level; };
std::vector<Tone> g_tones;   // level 0: stopped
std::vector<UINT32> g_lowPins;

// The generator's divider for a tone, as the driver computes it.
UINT32 DividerOf(UINT16 freq) { return 1300000u / (8u * freq); }

}  // namespace

extern "C" {
void hal_BuzzStart(UINT16 noteFreq, UINT16 level)
{
    ASSERT_LE(level, 100u) << "the driver stops the system above 100";
    ASSERT_LT(DividerOf(noteFreq), 2048u) << "the driver stops the system for a divider that does not fit";
    g_tones.push_back({noteFreq, level});
}
void hal_BuzzStop(void) { g_tones.push_back({0, 0}); }
void hal_GpioClr(HAL_APO_ID_T apo) { g_lowPins.push_back(static_cast<UINT32>(apo.type) << 16 | apo.id); }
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
    EXPECT_EQ(g_lowPins, std::vector<UINT32>{0x20014u});   // GPIO 20

    EXPECT_FALSE(DM_BuzzerVibratingOn());                 // the board has no vibrator
    EXPECT_FALSE(DM_BuzzerVibratingOff());
}
