// The back end's set-up: the path word, the calibrated gains of a level in the registers, the
// muting of the old output before a change, and the algorithm gain's Q14 factor.
#include <algorithm>

#include "aud_fixture.h"
#include "hal_abb.h"
#include "hal_timers.h"

namespace aud_setup_test {

using Cfg = sim::ChipCfgModel;
// The fixture's level 7 has a music set of 9, -3 and -44 dB and a voice set of 7, -13 and -3 dB,
// so a wrong choice of triple shows in the registers.
constexpr AUD_LEVEL_T kMusic = {7, 2, 0, 0};

class AudSetupTest : public AudDriverTest {
protected:
    // Starts a 16 kHz stream with voiceQuality false, which is what makes the music triple and the
    // record microphone gains apply. The ASSERT leaves only the lambda, so a test goes on after a
    // failed start.
    void Play(SND_ITF_T itf, const AUD_LEVEL_T& level)
    {
        Run([&] {
            const HAL_AIF_STREAM_T s = Stream(kPlayBuffer, HAL_AIF_FREQ_16000HZ, false);
            ASSERT_EQ(aud_StreamStart(itf, &s, &level), AUD_ERR_NO);
        });
    }
    void Stop(SND_ITF_T itf) { Run([&] { EXPECT_EQ(aud_StreamStop(itf), AUD_ERR_NO); }); }
};

TEST_F(AudSetupTest, LoudspeakerStreamTakesTheCalibratedGainsOfItsLevel)
{
    Play(AUD_ITF_LOUD_SPEAKER, kMusic);
    // Music on the loudspeaker: the musicOrLs triple of level 7 (9 dB, -3 dB, -44 dB).
    EXPECT_EQ(ChipCfg().AudioWord(Cfg::kSpkCfg), hal_AudSpkGainDb2Val(9) | HAL_AUD_NO_MUTE);
    EXPECT_EQ(hal_AudGetDacVolumn(), hal_AudDacGainDb2Val(-3));
    EXPECT_EQ(ChipCfg().AudioWord(Cfg::kAudioPath) & HAL_AUD_SPK_SEL, HAL_AUD_SPK_SEL);
    EXPECT_EQ(ChipCfg().AudioWord(Cfg::kAudioPath) & HAL_AUD_HEAD_SEL, 0u);
    EXPECT_EQ(aud_GetOutAlgGainDb2Val(), 16384);   // -44 dB is no step of the table: unity
    Stop(AUD_ITF_LOUD_SPEAKER);
    EXPECT_EQ(ChipCfg().AudioWord(Cfg::kSpkCfg), 0u);
    EXPECT_FALSE(g_audCodec.codecOpened);
}

TEST_F(AudSetupTest, LoudspeakerWithEarpieceDrivesBothPaths)
{
    // Asked before the stream starts, so that the start itself selects both paths. The fixture's
    // constructor switches it off again for the next test.
    Run([] { aud_LoudspeakerWithEarpiece(TRUE); });
    Play(AUD_ITF_LOUD_SPEAKER, kMusic);
    const UINT32 path = ChipCfg().AudioWord(Cfg::kAudioPath);
    EXPECT_EQ(path & (HAL_AUD_SPK_SEL | HAL_AUD_HEAD_SEL), HAL_AUD_SPK_SEL | HAL_AUD_HEAD_SEL);
    // The headphone's gains come from the headset's set at the same level (musicOrLs: 9 dB).
    EXPECT_EQ(ChipCfg().AudioWord(Cfg::kHeadGain), hal_AudHeadGainDb2Val(9));
    EXPECT_NE(ChipCfg().AudioWord(Cfg::kSpkCfg), 0u);
    Stop(AUD_ITF_LOUD_SPEAKER);
}

TEST_F(AudSetupTest, ChangeOfOutputMutesTheOldOneBeforeSelectingTheNew)
{
    Play(AUD_ITF_LOUD_SPEAKER, kMusic);
    // A count rather than an iterator, since the log grows during the change; the searches then
    // skip the writes of the first start, which touched the same registers.
    const size_t before = ChipCfg().AudioWrites().size();
    Run([] { ASSERT_EQ(aud_Setup(AUD_ITF_EAR_PIECE, &kMusic), AUD_ERR_NO); });
    const auto& w = ChipCfg().AudioWrites();
    const auto from = w.begin() + static_cast<std::ptrdiff_t>(before);
    const auto speakerMuted = std::find_if(from, w.end(), [](const Cfg::AudioWrite& x) { return x.offset == Cfg::kSpkCfg && x.value == 0; });
    const auto headSelected = std::find_if(from, w.end(), [](const Cfg::AudioWrite& x) {
        return x.offset == Cfg::kAudioPath && (x.value & HAL_AUD_HEAD_SEL) != 0;
    });
    // Both writes must be found before their order means anything: a missing headphone selection
    // would leave headSelected at the end, and the comparison below would pass.
    ASSERT_NE(speakerMuted, w.end());
    ASSERT_NE(headSelected, w.end());
    EXPECT_LT(speakerMuted - w.begin(), headSelected - w.begin());
    EXPECT_EQ(ChipCfg().AudioWord(Cfg::kHeadGain), hal_AudHeadGainDb2Val(9));
    EXPECT_EQ(ChipCfg().AudioWord(Cfg::kMicCfg), hal_AudMicGainDb2Val(6) | HAL_AUD_NO_MUTE);   // the record gains
    // The set-up has moved the running stream to the earpiece, so the stop names the new output,
    // not the one the stream was started on.
    Stop(AUD_ITF_EAR_PIECE);
}

TEST_F(AudSetupTest, VoiceCallTakesTheVoiceTripleAndTheCallMicrophoneGains)
{
    const AUD_LEVEL_T call = {4, 1, 0, 0};
    Run([&] {
        // Stream() sets voiceQuality by default, which turns this into a call: the microphone gain
        // is then the call's 12 dB and not the record set's 6 dB.
        const HAL_AIF_STREAM_T s = Stream(kPlayBuffer);
        ASSERT_EQ(aud_StreamStart(AUD_ITF_RECEIVER, &s, &call), AUD_ERR_NO);
    });
    // voiceOrEp of level 4: 4 dB, -16 dB DAC, -3 dB algorithm gain.
    EXPECT_EQ(ChipCfg().AudioWord(Cfg::kSpkCfg), hal_AudSpkGainDb2Val(4) | HAL_AUD_NO_MUTE);
    // -3 dB in Q14: 10^(-3/20) is about 0.708, times 16384 gives 11599.
    EXPECT_EQ(aud_GetOutAlgGainDb2Val(), 11599);
    EXPECT_EQ(ChipCfg().AudioWord(Cfg::kMicCfg), hal_AudMicGainDb2Val(12) | HAL_AUD_NO_MUTE);
    Stop(AUD_ITF_RECEIVER);
}

TEST_F(AudSetupTest, PlayedStreamReachesTheSpeakerSinkSampleForSample)
{
    auto* samples = reinterpret_cast<INT16*>(static_cast<uintptr_t>(HX_Uncached(kPlayBuffer)));
    // A ramp from -1000 to 1233 with no value twice, so a lost, repeated or shifted sample shows
    // at its index.
    for (int i = 0; i < 320; ++i) { samples[i] = static_cast<INT16>(7 * i - 1000); }
    aud_doubles::g.bb.audio[AUD_ITF_LOUD_SPEAKER].audioGains.outGains[kMusic.spkLevel] = {};   // 0 dB everywhere
    Run([] {
        const HAL_AIF_STREAM_T s = Stream(kPlayBuffer);
        ASSERT_EQ(aud_StreamStart(AUD_ITF_LOUD_SPEAKER, &s, &kMusic), AUD_ERR_NO);
        // At 16384 ticks a second this is just over the 40 ms that 320 samples last at 8000 Hz,
        // hence the check for at least 320 samples.
        hal_TimDelay(656);   // 40 ms: the whole buffer once
        ASSERT_EQ(aud_StreamStop(AUD_ITF_LOUD_SPEAKER), AUD_ERR_NO);
    });
    const auto& heard = chip.Model<sim::AifModel>().Speaker();
    ASSERT_GE(heard.size(), 320u);
    for (int i = 0; i < 320; ++i) { ASSERT_EQ(heard[i], 7 * i - 1000) << i; }
    EXPECT_EQ(chip.Model<sim::AifModel>().SpeakerRate(), 8000u);
}

TEST_F(AudSetupTest, AlgorithmGainFactors)
{
    // -45 dB is the mute step with factor 0; -42 to -3 are steps of the table, such as -30 dB:
    // 0.0316 times 16384 is 518. The other values are no steps and give unity, even 6 dB, which
    // does not amplify.
    const struct { INT8 db; INT16 factor; } cases[] = {
        {-45, 0}, {-42, 130}, {-30, 518}, {-15, 2914}, {-3, 11599}, {-44, 16384}, {0, 16384}, {-48, 16384}, {6, 16384},
    };
    for (const auto& c : cases) { EXPECT_EQ(aud_CodecCommonOutAlgGainDb2Val(c.db), c.factor) << int{c.db}; }
}

TEST_F(AudSetupTest, OutOfRangeLevelIsFatal)
{
    // The gain sets have 16 levels, 0 to 15, so 16 is the first value past the end.
    const AUD_LEVEL_T bad = {16, 0, 0, 0};
    EXPECT_ASSERTED(Run([&] {
                        const HAL_AIF_STREAM_T s = Stream(kPlayBuffer);
                        (void)aud_StreamStart(AUD_ITF_LOUD_SPEAKER, &s, &bad);
                    }),
                    "View GDB");
}

}  // namespace aud_setup_test
