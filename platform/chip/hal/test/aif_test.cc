// The audio interface driver on the audio interface's model: streams heard at the speaker and
// taken from the microphone, their interrupts in simulated time, the tone and side-tone words.
#include <gtest/gtest.h>

#include <vector>

#include "aif.h"
#include "hal_aif.h"
#include "hal_fixture.h"
#include "hal_timers.h"
#include "iomux.h"
#include "sim/front_end_at_unity.h"
#include "sim/models/aif_model.h"
#include "sys_ctrl.h"

namespace aif_test {

// Plays and records buffers through the driver and compares the samples, the interrupt times and
// the register words with what the model saw. The fixture fills the play buffer, closes the driver
// and opens the front end; Stream and Open then supply a plain 8000 Hz mono setup that a test can
// alter. OnHalf and OnEnd run as the stream's handlers and store the simulated time, and the tests
// wait on the number of stored entries. The serial tests build their configurations from kI2s, and
// the last test expects the driver's fatal messages.
constexpr UINT32 kPlayBuffer = HX_PSRAM_BASE + 0x300000u;
constexpr UINT32 kRecordBuffer = HX_PSRAM_BASE + 0x301000u;
constexpr UINT16 kSamples = 320;   // 40 ms at 8000 Hz: a half every 20 ms

// Uses the uncached address, so the test and the stream's DMA see the same memory without a cache
// flush.
INT16* Samples(UINT32 address) { return reinterpret_cast<INT16*>(static_cast<uintptr_t>(HX_Uncached(address))); }

std::vector<sim::Time> g_halves, g_ends;
// The handlers take no argument, so they reach the simulated clock through this pointer. It is
// valid only while a fixture exists.
sim::Chip* g_chip = nullptr;
void OnHalf() { g_halves.push_back(g_chip->Now()); }
void OnEnd() { g_ends.push_back(g_chip->Now()); }

class AifTest : public HalTest {
protected:
    AifTest()
    {
        g_halves.clear();
        g_ends.clear();
        g_chip = &chip;
        doubles::g.systRate = 52000000;
        // A ramp from -400 to 557 in which no value occurs twice, so a lost, repeated or shifted
        // sample shows up.
        for (UINT16 i = 0; i < kSamples; ++i) { Samples(kPlayBuffer)[i] = static_cast<INT16>(3 * i - 400); }
        Run([] { hal_AifClose(); });   // the driver as a fresh start leaves it
        // At unity gain the speaker's samples can be compared with the buffer one to one.
        sim::test::OpenFrontEndAtUnity(chip);
    }
    ~AifTest() override { g_chip = nullptr; }
    static HAL_AIF_STREAM_T Stream(UINT32 address, bool sync = false)
    {
        HAL_AIF_STREAM_T s {};
        s.startAddress = reinterpret_cast<UINT32*>(static_cast<uintptr_t>(address));
        // The length is in bytes: 320 samples of two bytes make 640.
        s.length = kSamples * 2;
        s.sampleRate = HAL_AIF_FREQ_8000HZ;
        s.channelNb = HAL_AIF_MONO;
        s.playSyncWithRecord = sync;
        s.halfHandler = OnHalf;
        s.endHandler = OnEnd;
        return s;
    }
    static void Open()
    {
        clkInitAIF();
        const HAL_AIF_CONFIG_T cfg {HAL_AIF_IF_PARALLEL, HAL_AIF_FREQ_8000HZ, HAL_AIF_MONO, nullptr, HAL_AIF_TX_STB_SEL_CODEC};
        // A failed ASSERT_EQ leaves only this function; the calling test body carries on.
        ASSERT_EQ(hal_AifOpen(&cfg), HAL_ERR_NO);
    }
    sim::AifModel& Aif() { return chip.Model<sim::AifModel>(); }
};

TEST_F(AifTest, PlayedStreamReachesTheSpeakerWithItsInterruptsEveryHalfBuffer)
{
    sim::Time start = 0;
    Run([&] {
        Open();
        EXPECT_EQ(hwp_sysCtrl->cfgClkAifStrobe, 1536u | SYS_CTRL_AIF_STROBE_RUN);
        const HAL_AIF_STREAM_T s = Stream(kPlayBuffer);
        start = chip.Now();
        ASSERT_EQ(hal_AifPlayStream(&s), HAL_ERR_NO);
        // The refused call must not disturb the running stream, which the sample comparison below
        // confirms.
        EXPECT_EQ(hal_AifPlayStream(&s), HAL_ERR_RESOURCE_BUSY);   // the channel runs
        // The stream starts over at the end of its buffer, so two ends mean two full passes.
        while (g_ends.size() < 2) { WaitForInterrupt(); }
        hal_AifStopPlay();
        EXPECT_EQ(hwp_aif->ctrl, 0x0500u);
        hal_AifClose();
    });
    ASSERT_EQ(g_halves.size(), 2u);
    ASSERT_EQ(g_ends.size(), 2u);
    const sim::Time half = 20 * sim::kMillisecond;
    // An interrupt may come a little late, by less than 200 event steps, but not early.
    const sim::Time slack = 200 * sim::EventQueue::kStep;
    const sim::Time expected[] = {start + half, start + 2 * half, start + 3 * half, start + 4 * half};
    // Halves and ends alternate, so the four times belong at 20, 40, 60 and 80 ms after the start.
    const sim::Time got[] = {g_halves[0], g_ends[0], g_halves[1], g_ends[1]};
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(got[i], expected[i]) << i;
        EXPECT_LT(got[i], expected[i] + slack) << i;
    }
    const std::vector<std::int16_t>& heard = Aif().Speaker();
    ASSERT_EQ(heard.size(), 2u * kSamples);
    // The modulo folds the second pass onto the first: sample 320 must equal buffer sample 0.
    for (std::size_t i = 0; i < heard.size(); ++i) { ASSERT_EQ(heard[i], Samples(kPlayBuffer)[i % kSamples]) << i; }
    EXPECT_EQ(Aif().SpeakerRate(), 8000u);
    EXPECT_EQ(Aif().SpeakerChannels(), 1u);
}

// On the stereo interface the channel count is the stream's: a stereo stream's frames are pairs
// of samples, so a half buffer lasts half as long as a mono one of the same bytes. The 44.1 kHz
// family shares its strobe dividers with the 48 kHz one: only the codec clock's family set for
// the stream tells them apart, and a half lasts its frames at the stream's own rate.
TEST_F(AifTest, StreamsOnTheStereoInterfacePlayAtTheirRateWithTheirChannelCount)
{
    const struct { HAL_AIF_FREQ_T rate; HAL_AIF_CH_NB_T channels; unsigned heardChannels; } cases[] = {
        {HAL_AIF_FREQ_8000HZ, HAL_AIF_MONO, 1},
        {HAL_AIF_FREQ_11025HZ, HAL_AIF_STEREO, 2},
        {HAL_AIF_FREQ_22050HZ, HAL_AIF_MONO, 1},
        {HAL_AIF_FREQ_44100HZ, HAL_AIF_STEREO, 2},
        {HAL_AIF_FREQ_44100HZ, HAL_AIF_MONO, 1},
        {HAL_AIF_FREQ_48000HZ, HAL_AIF_STEREO, 2},
        {HAL_AIF_FREQ_48000HZ, HAL_AIF_MONO, 1},
    };
    for (const auto& c : cases) {
        // The enumeration's value is the rate in hertz, so it serves directly in the time
        // calculation.
        const auto rate = static_cast<UINT32>(c.rate);
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << c.heardChannels << " channel(s)");
        g_halves.clear();
        g_ends.clear();
        Aif().ClearSpeaker();
        // The front end follows the stream's rate; the fixture's own opening did not name one.
        sim::test::OpenFrontEndAtUnity(chip, rate);
        sim::Time start = 0;
        Run([&] {
            clkInitAIF();
            const HAL_AIF_CONFIG_T cfg {HAL_AIF_IF_PARALLEL_STEREO, c.rate, c.channels, nullptr, HAL_AIF_TX_STB_SEL_CODEC};
            ASSERT_EQ(hal_AifOpen(&cfg), HAL_ERR_NO);
            // The buffer keeps its 640 bytes in every case; only the rate and the channel count
            // change.
            HAL_AIF_STREAM_T s = Stream(kPlayBuffer);
            s.sampleRate = c.rate;
            s.channelNb = c.channels;
            start = chip.Now();
            ASSERT_EQ(hal_AifPlayStream(&s), HAL_ERR_NO);
            while (g_ends.size() < 1) { WaitForInterrupt(); }
            hal_AifStopPlay();
            hal_AifClose();
        });
        ASSERT_EQ(g_halves.size(), 1u);
        ASSERT_EQ(g_ends.size(), 1u);
        // Half of the 320 samples are 160 mono frames or 80 stereo frames.
        const sim::Time frames = kSamples / 2 / c.heardChannels;
        // Multiplied before dividing to keep the precision. At 44100 Hz a mono half lasts about
        // 3.63 ms and a stereo half about 1.81 ms. The division rounds down, so the lower bounds
        // below still hold.
        const sim::Time half = frames * sim::kUnitsPerSecond / rate;
        const sim::Time slack = 200 * sim::EventQueue::kStep;
        EXPECT_GE(g_halves[0], start + half);
        EXPECT_LT(g_halves[0], start + half + slack);
        EXPECT_GE(g_ends[0], start + 2 * half);
        EXPECT_LT(g_ends[0], start + 2 * half + slack);
        EXPECT_EQ(Aif().SpeakerChannels(), c.heardChannels);
        EXPECT_EQ(Aif().SpeakerRate(), rate);
        const std::vector<std::int16_t>& heard = Aif().Speaker();
        // One pass gives 320 samples whatever the channel count, because a stereo frame counts as
        // two.
        ASSERT_EQ(heard.size(), std::size_t(kSamples));
        for (std::size_t i = 0; i < heard.size(); ++i) { ASSERT_EQ(heard[i], Samples(kPlayBuffer)[i]) << i; }
    }
}

TEST_F(AifTest, RecordTakesTheMicrophoneAndASynchronisedPlayWaitsForIt)
{
    std::vector<std::int16_t> mic(kSamples);
    // The subtraction is unsigned and wraps once i passes 250; the cast turns the result back into
    // a negative sample, such as -138 for i = 319.
    for (std::size_t i = 0; i < mic.size(); ++i) { mic[i] = static_cast<std::int16_t>(500 - 2 * i); }
    Aif().SetMicrophone(mic);
    Run([&] {
        Open();
        const HAL_AIF_STREAM_T play = Stream(kPlayBuffer, true);
        ASSERT_EQ(hal_AifPlayStream(&play), HAL_ERR_NO);
        // The delay counts 16384 Hz ticks. It outlasts the 40 ms buffer, so a play stream that did
        // not wait would have been heard in full.
        hal_TimDelay(983);   // 60 ms
        EXPECT_TRUE(Aif().Speaker().empty());   // waits for the record stream
        HAL_AIF_STREAM_T record = Stream(kRecordBuffer, true);
        // The record stream needs to report only its end, which goes to the same OnEnd as the play
        // stream's.
        record.halfHandler = nullptr;
        ASSERT_EQ(hal_AifRecordStream(&record), HAL_ERR_NO);
        while (g_ends.size() < 2) { WaitForInterrupt(); }   // one end from each channel
        hal_AifStopRecord();
        hal_AifStopPlay();
        hal_AifClose();
    });
    for (UINT16 i = 0; i < kSamples; ++i) { ASSERT_EQ(Samples(kRecordBuffer)[i], mic[i]) << i; }
    // Exactly one pass was played while one buffer was recorded, so both streams began together.
    EXPECT_EQ(Aif().Speaker().size(), kSamples);
}

TEST_F(AifTest, PauseSilencesTheFlowAndResumesIt)
{
    Run([&] {
        Open();
        const HAL_AIF_STREAM_T s = Stream(kPlayBuffer);
        ASSERT_EQ(hal_AifPlayStream(&s), HAL_ERR_NO);
        // Paused right after the start, so that the whole first pass falls into the pause.
        hal_AifPause(TRUE);
        // The end still arrives while paused: a pause silences the output but does not stop the
        // transfer.
        while (g_ends.size() < 1) { WaitForInterrupt(); }
        hal_AifPause(FALSE);
        while (g_ends.size() < 2) { WaitForInterrupt(); }
        hal_AifStopPlay();
        hal_AifClose();
    });
    const std::vector<std::int16_t>& heard = Aif().Speaker();
    ASSERT_EQ(heard.size(), 2u * kSamples);
    // The pause puts zeros in place of the first pass and does not hold it back, so what follows
    // is the second pass from its first sample.
    for (UINT16 i = 0; i < kSamples; ++i) { ASSERT_EQ(heard[i], 0) << i; }
    for (UINT16 i = 0; i < kSamples; ++i) { ASSERT_EQ(heard[kSamples + i], Samples(kPlayBuffer)[i]) << i; }
}

TEST_F(AifTest, ToneSideToneAndStrobeWords)
{
    struct Tone { HAL_AIF_TONE_TYPE_T tone; HAL_AIF_TONE_ATTENUATION_T att; UINT32 word; };
    // Bit 0 is the on flag, bits 4 to 7 hold a DTMF code and bits 12 and 13 the attenuation step:
    // 0x10D1 is step 1, code 0xD and on. Comfort tones set bit 1 as well and hold their code from
    // bit 8, as in 0x1303.
    const Tone tones[] = {
        {HAL_AIF_DTMF_1, HAL_AIF_TONE_0DB, 0x01},      {HAL_AIF_DTMF_A, HAL_AIF_TONE_0DB, 0x31},
        {HAL_AIF_DTMF_0, HAL_AIF_TONE_M3DB, 0x10D1},   {HAL_AIF_DTMF_S, HAL_AIF_TONE_M9DB, 0x20C1},
        {HAL_AIF_DTMF_P, HAL_AIF_TONE_M15DB, 0x30E1},  {HAL_AIF_DTMF_D, HAL_AIF_TONE_0DB, 0xF1},
        {HAL_AIF_COMFORT_425, HAL_AIF_TONE_0DB, 0x03}, {HAL_AIF_COMFORT_1800, HAL_AIF_TONE_M3DB, 0x1303},
    };
    struct Rate { HAL_AIF_FREQ_T rate; UINT32 divider; };
    // Rate times divider is constant within a family: 8000 x 1536 and 32000 x 384 both give
    // 12288000, while 11025 x 1024 and 44100 x 256 give 11289600.
    const Rate rates[] = {{HAL_AIF_FREQ_8000HZ, 1536}, {HAL_AIF_FREQ_11025HZ, 1024}, {HAL_AIF_FREQ_16000HZ, 768},
                          {HAL_AIF_FREQ_24000HZ, 512}, {HAL_AIF_FREQ_32000HZ, 384}, {HAL_AIF_FREQ_44100HZ, 256}};
    Run([&] {
        Open();
        for (const Tone& t : tones) {
            EXPECT_EQ(hal_AifTone(t.tone, t.att, TRUE), HAL_ERR_NO);
            EXPECT_EQ(hwp_aif->tone, t.word) << t.tone;
        }
        hal_AifTone(HAL_AIF_SILENCE, HAL_AIF_TONE_0DB, TRUE);   // writes nothing
        // Still the word of the table's last tone.
        EXPECT_EQ(hwp_aif->tone, 0x1303u);
        hal_AifTonePause(TRUE);
        // The pause clears only the on flag, so the tone and its attenuation stay in the register.
        EXPECT_EQ(hwp_aif->tone, 0x1302u);
        hal_AifTone(HAL_AIF_DTMF_1, HAL_AIF_TONE_0DB, FALSE);
        // Stopping clears the whole word, whatever tone and attenuation are passed.
        EXPECT_EQ(hwp_aif->tone, 0u);
        for (const Rate& r : rates) {
            hal_AIFSetTxStb(r.rate);
            EXPECT_EQ(hwp_sysCtrl->cfgClkAifStrobe, r.divider | SYS_CTRL_AIF_STROBE_RUN) << r.rate;
        }
        hal_AifSetSideTone(0x1F);
        // Only the low four bits of the gain are kept.
        EXPECT_EQ(hwp_aif->sideTone, 0xFu);
        hal_AifEnFMRecNewPath(TRUE);
        EXPECT_EQ(hwp_aif->fmRecPath, 1u);
        const HAL_AIF_CONFIG_T again {HAL_AIF_IF_PARALLEL, HAL_AIF_FREQ_8000HZ, HAL_AIF_MONO, nullptr, HAL_AIF_TX_STB_SEL_CODEC};
        // The interface is still open from the start of this block, so even an identical
        // configuration is refused.
        EXPECT_EQ(hal_AifOpen(&again), HAL_ERR_RESOURCE_BUSY);
        hal_AifClose();
        EXPECT_EQ(hwp_sysCtrl->cfgClkAifStrobe, 0u);
        // One close brings the count back to zero, so the refused open must not have added a user
        // of the codec clock.
        EXPECT_EQ(doubles::g.aifClockUsers, 0);
    });
    // The values go in 3 dB steps, (dB + 36) / 3 + 1, so 0 dB gives 13. Below -36 dB the value is
    // 0, and above 6 dB it stays at 15.
    const std::pair<INT32, UINT32> sideTones[] = {{-37, 0}, {-36, 1}, {-33, 2}, {0, 13}, {6, 15}, {7, 15}};
    for (const auto& [dB, value] : sideTones) { EXPECT_EQ(hal_AifSideToneGainDb2Val(dB), value) << dB; }
}

// An outside codec's link: 48 kHz frames of 64 bit clocks, the interface master.
constexpr HAL_AIF_SERIAL_CFG_T kI2s {HAL_SERIAL_MODE_I2S, TRUE, FALSE, FALSE, 1, 0, 0, 0, 48000, 64, FALSE, FALSE, FALSE, FALSE};

// The result holds only a pointer to the serial settings, so these must live until the open has
// used them. The 8000 Hz here is separate from the link's own frame rate in those settings.
HAL_AIF_CONFIG_T SerialConfig(HAL_AIF_IF_T itf, const HAL_AIF_SERIAL_CFG_T* serial, HAL_AIF_CH_NB_T ch = HAL_AIF_STEREO)
{
    return {itf, HAL_AIF_FREQ_8000HZ, ch, serial, HAL_AIF_TX_STB_SEL_CODEC};
}

TEST_F(AifTest, SerialInterfacesSetTheirWordPadsSupplyAndBitClock)
{
    HAL_AIF_SERIAL_CFG_T voice = kI2s;
    voice.mode = HAL_SERIAL_MODE_VOICE;
    // The highest ratio that voice mode accepts.
    voice.bckLrckRatio = 47;
    voice.lsbFirst = voice.polarity = voice.invertBck = voice.enableBckOutGating = TRUE;
    voice.rxDelay = 3;
    voice.txDelay = 1;
    voice.rxMode = 1;
    voice.txMode = 2;
    voice.outputHalfCycleDelay = voice.inputHalfCycleDelay = TRUE;
    voice.aifIsMaster = FALSE;
    struct Case {
        HAL_AIF_IF_T itf;
        HAL_AIF_CH_NB_T ch;
        const HAL_AIF_SERIAL_CFG_T* cfg;
        UINT32 control, word;
    };
    // The links differ in bits 2 and 3: HAL_AIF_IF_SERIAL sets neither, HAL_AIF_IF_SERIAL_1 sets
    // bit 2 and the two HAL_AIF_IF_SERIAL_2 forms set bit 3. The receive delay starts at bit 8, 1
    // for kI2s and 3 for the voice settings.
    const Case cases[] = {
        // I2S master, ratio 64: field 64 / 2 - 16 = 16; receive delay 1.
        {HAL_AIF_IF_SERIAL, HAL_AIF_STEREO, &kI2s, 0x0A00, 0x10 | 1u << 4 | 1u << 8 | 16u << 16},
        {HAL_AIF_IF_SERIAL_1, HAL_AIF_STEREO, &kI2s, 0x0A00, 0x10 | 1u << 2 | 1u << 4 | 1u << 8 | 16u << 16},
        {HAL_AIF_IF_SERIAL_2_IN_PARALLEL_OUT, HAL_AIF_MONO, &kI2s, 0x1900, 0x2010 | 1u << 3 | 1u << 4 | 1u << 8 | 16u << 16},
        {HAL_AIF_IF_SERIAL_IN_PARALLEL_OUT, HAL_AIF_STEREO, &kI2s, 0x1900, 0x10 | 1u << 4 | 1u << 8 | 16u << 16},
        // Voice mode, every flag: ratio 47 - 16 = 31.
        {HAL_AIF_IF_SERIAL_2, HAL_AIF_STEREO, &voice, 0x0A00,
         0x10 | 1 | 1u << 3 | 1u << 5 | 1u << 6 | 3u << 8 | 1u << 10 | 2u << 12 | 1u << 14 | 31u << 16 | 0x17u << 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itf);
        // Emptied for each case, so that the count of two below covers just this open and close.
        doubles::g.powerSwitches.clear();
        Run([&] {
            clkInitAIF();
            const HAL_AIF_CONFIG_T cfg = SerialConfig(c.itf, c.cfg, c.ch);
            ASSERT_EQ(hal_AifOpen(&cfg), HAL_ERR_NO);
            EXPECT_EQ(hwp_aif->serialCtrl, c.word);
            const HAL_AIF_STREAM_T s = Stream(kPlayBuffer);
            ASSERT_EQ(hal_AifPlayStream(&s), HAL_ERR_NO);
            // The enable bit is expected only now, with a stream running; the serial word is
            // already complete after the open.
            EXPECT_EQ(hwp_aif->ctrl, c.control | AIF_CTRL_ENABLE);
            hal_AifStopPlay();
            // A quarter of the audio PLL over fs x ratio (the doubles' clocks all run at 52 MHz).
            EXPECT_EQ(hwp_sysCtrl->cfgClkAifBclk, (52000000u / 4 / (c.cfg->fs * c.cfg->bckLrckRatio)) & 0x7FFu);
            for (UINT32 pad : IOMUX_AIF_SERIAL_PADS) { EXPECT_EQ(hwp_iomux->pad[IomuxIndex(pad)] & 3u, 3u) << pad; }
            hal_AifClose();
        });
        // One switch on and one switch off, so the supply is not left on after the close.
        ASSERT_EQ(doubles::g.powerSwitches.size(), 2u);
        EXPECT_EQ(doubles::g.powerSwitches[0].id, 12u);   // the pads' supply, on while open
        EXPECT_TRUE(doubles::g.powerSwitches[0].on);
        EXPECT_FALSE(doubles::g.powerSwitches[1].on);
    }
}

TEST_F(AifTest, SerialLinkCarriesTheStreamsAndItsInputInParallelOutReachesTheSpeaker)
{
    std::vector<std::int16_t> link(kSamples);
    // Steeper than the play buffer's ramp, so a recording shows which source it came from.
    for (std::size_t i = 0; i < link.size(); ++i) { link[i] = static_cast<std::int16_t>(31 * i - 2000); }
    Aif().SetSerialIn(link);
    // A constant 77 on the microphone would give away a record stream that listened to it instead
    // of the link.
    Aif().SetMicrophone(std::vector<std::int16_t>(kSamples, 77));
    Run([&] {
        clkInitAIF();
        // Serial both ways: the play stream goes out on the link, nothing to the speaker.
        HAL_AIF_CONFIG_T cfg = SerialConfig(HAL_AIF_IF_SERIAL, &kI2s, HAL_AIF_MONO);
        ASSERT_EQ(hal_AifOpen(&cfg), HAL_ERR_NO);
        const HAL_AIF_STREAM_T play = Stream(kPlayBuffer);
        ASSERT_EQ(hal_AifPlayStream(&play), HAL_ERR_NO);
        while (g_ends.size() < 1) { WaitForInterrupt(); }
        hal_AifStopPlay();
        hal_AifClose();
        // Serial in, parallel out: the record stream takes the link, the play stream the speaker.
        cfg = SerialConfig(HAL_AIF_IF_SERIAL_IN_PARALLEL_OUT, &kI2s, HAL_AIF_MONO);
        ASSERT_EQ(hal_AifOpen(&cfg), HAL_ERR_NO);
        // The link's frame clock from the divider the driver chose (the model's PLL runs at 624 MHz).
        EXPECT_EQ(Aif().SerialFrameRate(), 624000000u / 4 / hwp_sysCtrl->cfgClkAifBclk / 64);
        HAL_AIF_STREAM_T record = Stream(kRecordBuffer, true);
        record.halfHandler = nullptr;
        // The first part left one end here; kept, it would let the wait below finish too early.
        g_ends.clear();
        ASSERT_EQ(hal_AifPlayStream(&play), HAL_ERR_NO);
        ASSERT_EQ(hal_AifRecordStream(&record), HAL_ERR_NO);
        while (g_ends.size() < 2) { WaitForInterrupt(); }
        hal_AifStopRecord();
        hal_AifStopPlay();
        hal_AifClose();
    });
    const std::vector<std::int16_t>& sent = Aif().SerialOut();
    // One buffer and no more: the play stream of the second part must not go out on the link.
    ASSERT_EQ(sent.size(), kSamples);
    for (UINT16 i = 0; i < kSamples; ++i) { ASSERT_EQ(sent[i], Samples(kPlayBuffer)[i]) << i; }
    for (UINT16 i = 0; i < kSamples; ++i) { ASSERT_EQ(Samples(kRecordBuffer)[i], link[i]) << i; }
    // The count also proves that the first part sent nothing to the speaker, since the samples are
    // not cleared in between.
    ASSERT_EQ(Aif().Speaker().size(), kSamples);
    for (UINT16 i = 0; i < kSamples; ++i) { ASSERT_EQ(Aif().Speaker()[i], Samples(kPlayBuffer)[i]) << i; }
}

// A null serial pointer is passed on as it is, because one of the misuse cases needs it.
void OpenSerial(HAL_AIF_IF_T itf, const HAL_AIF_SERIAL_CFG_T* serial)
{
    clkInitAIF();
    const HAL_AIF_CONFIG_T cfg = SerialConfig(itf, serial);
    (void)hal_AifOpen(&cfg);
}

// Returns a reference to one static object, so the settings outlive the call, but the next call
// overwrites them. Copying kI2s each time removes what an earlier case changed.
const HAL_AIF_SERIAL_CFG_T& WithMode(HAL_SERIAL_MODE_T mode, UINT32 ratio = 64)
{
    static HAL_AIF_SERIAL_CFG_T c;
    c = kI2s;
    c.mode = mode;
    c.bckLrckRatio = ratio;
    return c;
}

TEST_F(AifTest, MisuseIsFatal)
{
    struct Case {
        const char* message;
        std::function<void()> act;
    };
    // The limits of the ratio follow from its field, which runs from 0 to 31: voice mode stores
    // ratio - 16, so 16 to 47, and the audio modes ratio / 2 - 16, so 32 to 94. The cases take the
    // first value outside each limit.
    const Case cases[] = {
        {"AIF Play Stream when resource not active", [] {
             // Open is left out on purpose, so the driver is still closed when the stream arrives.
             const HAL_AIF_STREAM_T s = Stream(kPlayBuffer);
             (void)hal_AifPlayStream(&s);
         }},
        {"AIF Tone when resource not active", [] { (void)hal_AifTone(HAL_AIF_DTMF_1, HAL_AIF_TONE_0DB, TRUE); }},
        {"Invalid sample rate: 9600", [] {
             clkInitAIF();
             const HAL_AIF_CONFIG_T cfg {HAL_AIF_IF_PARALLEL, static_cast<HAL_AIF_FREQ_T>(9600), HAL_AIF_MONO, nullptr,
                                         HAL_AIF_TX_STB_SEL_CODEC};
             (void)hal_AifOpen(&cfg);
         }},
        {"BB IFC transfer start address not aligned: 0x82300002", [] {
             Open();
             // Two bytes on is still a whole sample but no longer a 32-bit boundary.
             HAL_AIF_STREAM_T s = Stream(kPlayBuffer + 2);
             (void)hal_AifPlayStream(&s);
         }},
        {"BB IFC transfer size not mult. of 32-bits", [] {
             Open();
             HAL_AIF_STREAM_T s = Stream(kPlayBuffer);
             s.length = 100;
             (void)hal_AifRecordStream(&s);
         }},
        {"hal_AifOpen in serial mode without serial config", [] { OpenSerial(HAL_AIF_IF_SERIAL_1, nullptr); }},
        {"Improper serial mode", [] { OpenSerial(HAL_AIF_IF_SERIAL, &WithMode(static_cast<HAL_SERIAL_MODE_T>(3))); }},
        {"Improper delay for serial Rx", [] {
             static HAL_AIF_SERIAL_CFG_T c = kI2s;
             // The largest accepted delay is 3, which fills the two bits below the transmit delay
             // at bit 10.
             c.rxDelay = 4;
             OpenSerial(HAL_AIF_IF_SERIAL, &c);
         }},
        {"Improper mode for serial Tx", [] {
             static HAL_AIF_SERIAL_CFG_T c = kI2s;
             // The serial test above opens with 2, so 3 is the first transmit mode refused.
             c.txMode = 3;
             OpenSerial(HAL_AIF_IF_SERIAL_IN_PARALLEL_OUT, &c);
         }},
        {"HAL: AIF: In voice mode, ratio is from 16 to 47, 48 unsupported", [] { OpenSerial(HAL_AIF_IF_SERIAL, &WithMode(HAL_SERIAL_MODE_VOICE, 48)); }},
        {"HAL: AIF: In voice mode, ratio is from 16 to 47, 15 unsupported", [] { OpenSerial(HAL_AIF_IF_SERIAL, &WithMode(HAL_SERIAL_MODE_VOICE, 15)); }},
        {"HAL: AIF: In audio mode, ratio is from 32 to 94, 31 unsupported", [] { OpenSerial(HAL_AIF_IF_SERIAL, &WithMode(HAL_SERIAL_MODE_DAI, 31)); }},
        {"HAL: AIF: In audio mode, ratio is from 32 to 94, 95 unsupported", [] { OpenSerial(HAL_AIF_IF_SERIAL, &WithMode(HAL_SERIAL_MODE_I2S, 95)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_ASSERTED(Run([&] {
            c.act();
        }), c.message);
        // A case can stop with the interface open. Without this close the next open would return
        // busy and never reach the error it is meant to show.
        Run([] { hal_AifClose(); });
    }
}

}  // namespace aif_test
