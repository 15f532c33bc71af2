// What the loudspeaker sink hears through the front end the driver set up: a sox-generated
// stream sample for sample at 0 dB, each calibrated gain step as sox measures it, and silence
// where a power step, the path or a mute is missing.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "aud_fixture.h"
#include "hal_timers.h"
#include "sim/models/serial_models.h"
#include "sim/shell_output.h"

namespace aud_sink_test {

constexpr AUD_LEVEL_T kLevel = {5, 2, 0, 0};
constexpr int kSamples = 640;   // 80 ms at 8000 Hz

class AudSinkTest : public AudDriverTest {
protected:
    AudSinkTest()
    {
        char dir[] = "/tmp/aud_sink_XXXXXX";
        dir_ = mkdtemp(dir) != nullptr ? dir : "/tmp";
    }
    ~AudSinkTest() override { std::system(("rm -rf " + dir_).c_str()); }
    static bool HaveSox() { return std::system("sox --version >/dev/null 2>&1") == 0; }
    static INT16* Buffer() { return reinterpret_cast<INT16*>(static_cast<uintptr_t>(HX_Uncached(kPlayBuffer))); }
    // A sox sine as raw 16-bit samples into the play buffer.
    std::vector<INT16> SoxSine(const char* synth)
    {
        const std::string raw = dir_ + "/in.raw";
        std::system(("sox -n -r 8000 -c 1 -b 16 -e signed -t raw " + raw + " synth " + synth + " 2>/dev/null").c_str());
        std::ifstream f(raw, std::ios::binary);
        std::vector<INT16> v(kSamples);
        f.read(reinterpret_cast<char*>(v.data()), kSamples * 2);
        for (int i = 0; i < kSamples; ++i) { Buffer()[i] = v[i]; }
        return v;
    }
    void SetGains(INT8 ana, INT8 dac)
    {
        CALIB_AUDIO_OUT_GAINS_T& g = aud_doubles::g.bb.audio[AUD_ITF_LOUD_SPEAKER].audioGains.outGains[kLevel.spkLevel];
        g = {};
        g.musicOrLsAna = ana;
        g.musicOrLsDac = dac;
    }
    // One pass over the buffer on the loudspeaker; `meanwhile` runs once the stream plays.
    void PlayOnce(const std::function<void()>& meanwhile = {})
    {
        chip.Model<sim::AifModel>().ClearSpeaker();
        Run([&] {
            HAL_AIF_STREAM_T s = Stream(kPlayBuffer, HAL_AIF_FREQ_8000HZ, false);
            s.length = kSamples * 2;
            ASSERT_EQ(aud_StreamStart(AUD_ITF_LOUD_SPEAKER, &s, &kLevel), AUD_ERR_NO);
            if (meanwhile) { meanwhile(); }
            hal_TimDelay(1400);   // 85 ms: the whole buffer once
            ASSERT_EQ(aud_StreamStop(AUD_ITF_LOUD_SPEAKER), AUD_ERR_NO);
        });
    }
    std::string SinkWav(const char* name)
    {
        const std::string wav = dir_ + "/" + name + ".wav";
        EXPECT_TRUE(chip.Model<sim::AifModel>().WriteSpeakerWav(wav));
        return wav;
    }
    // sox's RMS level of a WAV in dB.
    static double RmsDb(const std::string& wav)
    {
        const std::string out = sim::ShellOutput("sox " + wav + " -n stats 2>&1 | grep 'RMS lev dB'");
        return out.empty() ? NAN : std::atof(out.substr(out.find_last_of(' ') + 1).c_str());
    }
    std::string dir_;
};

TEST_F(AudSinkTest, SoxStreamIsHeardSampleForSampleAtZeroDb)
{
    if (!HaveSox()) { GTEST_SKIP() << "sox missing"; }
    SetGains(0, 0);
    const std::vector<INT16> in = SoxSine("0.08 sine 440 vol 0.5");
    PlayOnce();
    const std::string wav = SinkWav("unity");
    EXPECT_EQ(sim::ShellOutput("soxi -r " + wav), "8000\n");
    EXPECT_EQ(sim::ShellOutput("soxi -c " + wav), "1\n");
    const auto& heard = chip.Model<sim::AifModel>().Speaker();
    ASSERT_GE(heard.size(), static_cast<size_t>(kSamples));
    for (int i = 0; i < kSamples; ++i) { ASSERT_EQ(heard[i], in[i]) << i; }
}

TEST_F(AudSinkTest, EachCalibratedGainStepMeasuresWithinHalfADecibel)
{
    if (!HaveSox()) { GTEST_SKIP() << "sox missing"; }
    (void)SoxSine("0.08 sine 1000 vol 0.05");
    SetGains(0, 0);
    PlayOnce();
    const double reference = RmsDb(SinkWav("ref"));
    ASSERT_FALSE(std::isnan(reference));
    // Analog steps the loudspeaker's conversion takes exactly, DAC steps of a decibel.
    const struct { INT8 ana, dac; } steps[] = {{0, -1}, {0, -3}, {0, -9}, {0, -15}, {0, -25}, {5, -4}, {14, -20}, {18, -19}, {20, -25}, {0, 5}};
    // (A DAC gain of -26 dB is volume 0, which the codec takes as mute: the muting case below.)
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "ana " << int{step.ana} << " dac " << int{step.dac});
        SetGains(step.ana, step.dac);
        PlayOnce();
        const double level = RmsDb(SinkWav("step"));
        EXPECT_NEAR(level - reference, step.ana + step.dac, 0.5);
    }
}

// Each case undoes one thing the driver set up, as a firmware that missed it would leave it.
TEST_F(AudSinkTest, MissingPowerStepPathOrMuteIsSilence)
{
    using Cfg = sim::ChipCfgModel;
    const struct {
        const char* what;
        void (*undo)(sim::Chip&);
    } cases[] = {
        {"DAC still in reset", [](sim::Chip& c) { c.Model<Cfg>().Write(Cfg::kAudioPowerDown, 0x100); }},
        {"reference down", [](sim::Chip& c) { c.Model<Cfg>().Write(Cfg::kAudioPowerDown, 0x2); }},
        {"no path selected", [](sim::Chip& c) { c.Model<Cfg>().Write(Cfg::kAudioPath, 0); }},
        {"loudspeaker muted", [](sim::Chip& c) { c.Model<Cfg>().Write(Cfg::kSpkCfg, 0); }},
        {"codec processing held", [](sim::Chip& c) { c.Model<sim::IspiModel>().SetRegister(1, 12, 0x8A00); }},
        {"DAC disabled", [](sim::Chip& c) { c.Model<sim::IspiModel>().SetRegister(1, 14, 0x0032); }},
        {"DAC volume 0, muted", [](sim::Chip& c) { c.Model<sim::IspiModel>().SetRegister(1, 298, 0xFC80); }},
    };
    SetGains(0, 0);
    for (int i = 0; i < kSamples; ++i) { Buffer()[i] = static_cast<INT16>(1000 + i); }
    PlayOnce();
    ASSERT_EQ(chip.Model<sim::AifModel>().Speaker().at(0), 1000);
    // What the cases touch, as the driver left it; put back after each.
    Cfg& cfg = chip.Model<Cfg>();
    sim::IspiModel& abb = chip.Model<sim::IspiModel>();
    const std::uint32_t power = cfg.AudioPower(), path = cfg.AudioWord(Cfg::kAudioPath), spk = cfg.AudioWord(Cfg::kSpkCfg);
    const std::uint16_t dsp = abb.Register(1, 12), dac = abb.Register(1, 14), volume = abb.Register(1, 298);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayOnce([&] { c.undo(chip); });
        const auto& heard = chip.Model<sim::AifModel>().Speaker();
        ASSERT_FALSE(heard.empty());
        for (INT16 s : heard) { ASSERT_EQ(s, 0); }
        cfg.Write(Cfg::kAudioPower, power);
        cfg.Write(Cfg::kAudioPath, path);
        cfg.Write(Cfg::kSpkCfg, spk);
        abb.SetRegister(1, 12, dsp);
        abb.SetRegister(1, 14, dac);
        abb.SetRegister(1, 298, volume);
    }
}

}  // namespace aud_sink_test
