// The audio interface's model: its channels' timing and data, and its tone generator heard by
// sox and multimon-ng.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aif.h"
#include "sim/chip.h"
#include "sim/front_end_at_unity.h"
#include "sim/models/aif_model.h"
#include "sim/shell_output.h"
#include "sys_ctrl.h"
#include "sys_irq.h"

namespace sim {
namespace {

// Play and record are both pointed at this one buffer, so each test runs one channel at a time.
constexpr std::uint32_t kBuffer = HX_PSRAM_BASE + 0x200000u;
constexpr std::uint32_t kSamples = 160;   // 20 ms at 8000 Hz; a half is 10 ms

std::int16_t* Buffer() { return reinterpret_cast<std::int16_t*>(static_cast<std::uintptr_t>(HX_Uncached(kBuffer))); }

// The strobe register is written between unlock and lock. The mask keeps the divider out of the
// neighbouring bits.
void SetStrobe(std::uint32_t divider)
{
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->cfgClkAifStrobe = (divider & SYS_CTRL_AIF_STROBE_MASK) | SYS_CTRL_AIF_STROBE_RUN;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

void StartChannel(std::uint32_t index)
{
    HWP_BB_IFC_CH_T& ch = hwp_bbIfc->ch[index];
    ch.startAddr = kBuffer;
    // In bytes: 160 samples of two bytes make 320.
    ch.size = kSamples * 2;
    ch.intMask = AIF_IFC_CAUSE_HALF | AIF_IFC_CAUSE_END;
    // Enabled last, once address, size and causes are in place.
    ch.ctrl = AIF_IFC_ENABLE;
}

// Builds a fresh chip for each test, with both audio lines unmasked, an 8000 Hz strobe, a unity
// front end and the interface enabled. Simulated time moves only when a test calls Advance.
struct AifModelTest : ::testing::Test {
    AifModelTest() : chip(board)
    {
        hwp_sysIrq->maskSet = 1u << SYS_IRQ_LINE_AIF_RECORD | 1u << SYS_IRQ_LINE_AIF_PLAY;
        SetStrobe(1536);   // 8000 Hz
        test::OpenFrontEndAtUnity(chip);
        hwp_aif->ctrl = 0x0500 | AIF_CTRL_ENABLE;
    }
    void Advance(Time t) { chip.Events().AdvanceTo(chip.Now() + t); }
    AifModel& Aif() { return chip.Model<AifModel>(); }
    // Must stay declared before chip, whose constructor takes it.
    Board board;
    Chip chip;
};

TEST_F(AifModelTest, PlayChannelFeedsTheSpeakerHalfABufferAtATimeCircularly)
{
    // A ramp from -500 to 613 with no value repeated, so a shifted or doubled sample shows up in
    // the comparison.
    for (std::uint32_t i = 0; i < kSamples; ++i) { Buffer()[i] = static_cast<std::int16_t>(i * 7 - 500); }
    StartChannel(AIF_IFC_PLAY);
    // Stops one microsecond short of the half, to show that samples arrive a whole half at a time
    // and not one by one.
    Advance(10 * kMillisecond - kMicrosecond);
    EXPECT_TRUE(Aif().Speaker().empty());
    EXPECT_FALSE(chip.IrqPending());
    Advance(kMicrosecond);
    EXPECT_EQ(hwp_bbIfc->ch[AIF_IFC_PLAY].status & (AIF_IFC_CAUSE_HALF | AIF_IFC_CAUSE_END), AIF_IFC_CAUSE_HALF);
    EXPECT_TRUE(chip.IrqPending());
    hwp_bbIfc->ch[AIF_IFC_PLAY].intClear = AIF_IFC_CAUSE_HALF;
    EXPECT_FALSE(chip.IrqPending());
    Advance(10 * kMillisecond);
    EXPECT_EQ(hwp_bbIfc->ch[AIF_IFC_PLAY].status & AIF_IFC_CAUSE_END, AIF_IFC_CAUSE_END);
    Advance(10 * kMillisecond);   // round again: the first half once more
    // Three halves have played by 30 ms, 240 samples; numbers 160 to 239 must match buffer entries
    // 0 to 79, which the modulo below expresses.
    ASSERT_EQ(Aif().Speaker().size(), kSamples + kSamples / 2);
    for (std::uint32_t i = 0; i < Aif().Speaker().size(); ++i) { ASSERT_EQ(Aif().Speaker()[i], Buffer()[i % kSamples]) << i; }
    // Paused (enable bit clear), the speaker hears silence and the channel keeps time.
    hwp_aif->ctrl = 0x0500;
    // This fourth half brings the total to 320 samples. The count at the end must still be 320, as
    // a disabled channel adds nothing in its 50 ms.
    Advance(10 * kMillisecond);
    EXPECT_EQ(Aif().Speaker().back(), 0);
    hwp_bbIfc->ch[AIF_IFC_PLAY].ctrl = AIF_IFC_DISABLE;
    Advance(50 * kMillisecond);
    EXPECT_EQ(Aif().Speaker().size(), 2 * kSamples);
}

TEST_F(AifModelTest, RecordChannelTakesTheMicrophoneThenSilence)
{
    // Twenty samples more than one buffer, so the input runs out early in the second round.
    std::vector<std::int16_t> mic(kSamples + 20);
    for (std::size_t i = 0; i < mic.size(); ++i) { mic[i] = static_cast<std::int16_t>(1000 + i); }
    Aif().SetMicrophone(mic);
    StartChannel(AIF_IFC_RECORD);
    Advance(20 * kMillisecond);
    for (std::uint32_t i = 0; i < kSamples; ++i) { ASSERT_EQ(Buffer()[i], mic[i]) << i; }
    Advance(10 * kMillisecond);
    // In the second round entry 19 takes the last microphone sample, 1000 + 179 = 1179. Entry 20
    // held 1020 from the first round, so a zero there proves that silence was written over it.
    EXPECT_EQ(Buffer()[19], mic[kSamples + 19]);
    EXPECT_EQ(Buffer()[20], 0);
}

// The sink's rate is the DAC's, from its divider and the PLL family: a codec left at another rate
// than the strobe's is heard at that rate.
TEST_F(AifModelTest, SinkRateFollowsTheDacDividerAndPllFamily)
{
    // The strobe stays at the fixture's 8000 Hz throughout; only the front end's rate changes.
    for (std::uint32_t rate : {8000u, 16000u, 44100u, 48000u}) {
        test::OpenFrontEndAtUnity(chip, rate);
        StartChannel(AIF_IFC_PLAY);
        EXPECT_EQ(Aif().SpeakerRate(), rate);
        hwp_bbIfc->ch[AIF_IFC_PLAY].ctrl = AIF_IFC_DISABLE;
    }
}

// The microphone's gains in dB, a muted or powered-down microphone silence.
TEST_F(AifModelTest, MicrophoneGoesThroughTheFrontEnd)
{
    struct Case { const char* what; std::uint32_t micCfg, adcVolume, powerDown; std::int16_t expected; };
    // The input is a constant 1000, so the expected values follow from the gain: 1000 x 10^(6/20)
    // = 1995 and 1000 x 10^(-6/20) = 501.
    const Case cases[] = {
        {"0 dB", 0x18, 7, 0, 1000},
        {"microphone +6 dB", 0x1A, 7, 0, 1995},
        {"ADC -6 dB", 0x18, 4, 0, 501},
        {"muted", 0x08, 7, 0, 0},
        {"ADC down", 0x18, 7, 0x10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened anew before the case's own writes, which must come after it to take effect over
        // the unity settings.
        test::OpenFrontEndAtUnity(chip);
        chip.Model<ChipCfgModel>().Write(ChipCfgModel::kMicCfg, c.micCfg);
        chip.Model<ChipCfgModel>().Write(ChipCfgModel::kAudioPowerDown, c.powerDown);
        // The volume sits from bit 9 up: 7 gives 0x8E01 and 4 gives 0x8801.
        chip.Model<IspiModel>().SetRegister(1, 299, static_cast<std::uint16_t>(0x8001 | c.adcVolume << 9));
        Aif().SetMicrophone(std::vector<std::int16_t>(kSamples, 1000));
        StartChannel(AIF_IFC_RECORD);
        Advance(20 * kMillisecond);
        hwp_bbIfc->ch[AIF_IFC_RECORD].ctrl = AIF_IFC_DISABLE;
        EXPECT_EQ(Buffer()[5], c.expected);
    }
}

using sim::ShellOutput;

TEST_F(AifModelTest, EveryDtmfToneIsReadByMultimonAsItsDigit)
{
    if (std::system("multimon-ng -h >/dev/null 2>&1; sox --version >/dev/null 2>&1") != 0) { GTEST_SKIP() << "sox or multimon-ng missing"; }
    // Keypad positions row x 4 + column, as the tone register holds them.
    const char* const digits = "123A456B789C*0#D";
    for (std::uint32_t position = 0; position < 16; ++position) {
        hwp_aif->tone = AIF_TONE_ON | position << 4 | 1u << AIF_TONE_ATT_SHIFT;   // -3 dB
        Advance(100 * kMillisecond);
        // The silence separates each digit from the next for the decoder.
        hwp_aif->tone = 0;
        Advance(100 * kMillisecond);
    }
    char path[] = "/tmp/aif_dtmf_XXXXXX";
    // mkstemp reserves a unique name by creating the file. The WAV goes beside it under that name
    // plus a suffix, so both files are removed below.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string wav = std::string(path) + ".wav";
    ASSERT_TRUE(Aif().WriteSpeakerWav(wav));
    EXPECT_EQ(ShellOutput("soxi -r " + wav), "8000\n");
    // multimon-ng reads raw input as 22050 Hz, signed 16-bit mono, so sox resamples the 8000 Hz
    // recording first.
    const std::string heard = ShellOutput("sox " + wav + " -t raw -r 22050 -e signed -b 16 -c 1 - 2>/dev/null | multimon-ng -q -a DTMF -t raw - 2>/dev/null");
    unlink(path);
    unlink(wav.c_str());
    std::string got;
    // The marker is six characters long, so the digit stands at offset 6 from each match.
    for (std::size_t at = heard.find("DTMF: "); at != std::string::npos; at = heard.find("DTMF: ", at + 1)) { got += heard[at + 6]; }
    EXPECT_EQ(got, digits) << heard;
}

TEST_F(AifModelTest, ComfortTonesAndAttenuationsMeasure)
{
    struct Case { std::uint32_t code; double hz; };
    const Case tones[] = {{0x003, 425}, {0x103, 950}, {0x203, 1400}, {0x303, 1800}};
    for (const Case& c : tones) {
        std::vector<std::int16_t> out;
        AifModel::SynthesiseTone(c.code, 8000, 0, 8000, out);
        unsigned crossings = 0;
        // A sine changes sign twice a cycle, and 8000 samples at 8000 Hz last one second. 425 Hz
        // thus gives about 850 crossings, halved to 425, with 1% allowed.
        for (std::size_t i = 1; i < out.size(); ++i) { crossings += (out[i - 1] < 0) != (out[i] < 0); }
        EXPECT_NEAR(crossings / 2.0, c.hz, c.hz * 0.01) << c.code;
    }
    auto rms = [](std::uint32_t att) {
        std::vector<std::int16_t> out;
        AifModel::SynthesiseTone(0x003 | att << AIF_TONE_ATT_SHIFT, 8000, 0, 8000, out);
        double sum = 0;
        for (std::int16_t s : out) { sum += static_cast<double>(s) * s; }
        return std::sqrt(sum / out.size());
    };
    // Levels are compared as ratios to attenuation code 0, so the tone's absolute amplitude does
    // not matter; -3 dB is a ratio of about 0.71. The loop starts at 1 because code 0 is the
    // reference itself.
    const double reference = rms(0);
    const double expected[] = {0, -3, -9, -15};
    for (std::uint32_t att = 1; att < 4; ++att) { EXPECT_NEAR(20 * std::log10(rms(att) / reference), expected[att], 0.5) << att; }
}

}  // namespace
}  // namespace sim
