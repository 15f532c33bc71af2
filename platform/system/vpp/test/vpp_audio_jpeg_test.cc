// The media decoder and encoder control on the VoC's model with its media
// programs: the words the opens and the schedules write, and whole streams made
// by lame, ffmpeg and sox decoded frame by frame and compared with mpg123's and
// faad's decodings, or encoded and decoded by mpg123.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calib_m.h"
#include "hal_fixture.h"
#include "hal_sys.h"
#include "sim/models/voc_media_program.h"
#include "sim/models/voc_model.h"
#include "sim/shell_output.h"
#include "voc.h"
#include "vpp_audio_jpeg.h"
#include "vpp_media_images.h"
#include "vpp_media_voc.h"
#include "vpp_music_eq.h"
#include "vpp_speech.h"
#include "vpp_speech_voc.h"

namespace {

CALIB_AUD_MUSIC_T g_music;
CALIB_CALIBRATION_T g_calib;
INT16 g_outAlgGain = 0x4000;
int g_vocIrqs = 0;

void CountIrq(HAL_VOC_IRQ_STATUS_T*) { ++g_vocIrqs; }

}  // namespace

extern "C" {
AUD_ITF_T audioItf = AUD_ITF_LOUD_SPEAKER;
CALIB_CALIBRATION_T* calib_GetPointers(void) { return &g_calib; }
INT16 aud_GetOutAlgGainDb2Val(void) { return g_outAlgGain; }
}

namespace vpp_media_test {

using namespace vpp;
using namespace vpp::media;

// Where the tests put the streams and take the PCM: PSRAM the HAL's tests leave
// alone.
constexpr UINT32 kInput = 0x82100000u;
constexpr UINT32 kOutput = 0x82280000u;
constexpr UINT32 kMaxOutputBytes = 4608 * 2;

UINT8* Mem(UINT32 address) { return reinterpret_cast<UINT8*>(static_cast<uintptr_t>(HX_Uncached(address))); }
UINT16 Word(UINT32 w) { return static_cast<UINT16>(GetWord(w)); }
UINT32 Long(UINT32 w) { return Word(w) | static_cast<UINT32>(Word(w + 1)) << 16; }
UINT32 IdAt(UINT32 dmaWord)
{
    UINT32 id;
    std::memcpy(&id, Mem((dmaWord & 0x0FFFFFFCu) | 0x80000000u), 4);
    return id;
}

std::vector<UINT8> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
std::vector<INT16> ReadPcm(const std::string& path)
{
    const std::vector<UINT8> bytes = ReadFile(path);
    std::vector<INT16> pcm(bytes.size() / 2);
    if (!pcm.empty()) { std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2); }
    return pcm;
}

// A scratch directory for the streams the tools make, removed at the end.
class Scratch {
public:
    Scratch()
    {
        char path[] = "/tmp/vpp_media_XXXXXX";
        dir_ = mkdtemp(path) != nullptr ? path : "/tmp";
    }
    ~Scratch() { (void)std::system(("rm -rf " + dir_).c_str()); }
    std::string operator/(const std::string& name) const { return dir_ + "/" + name; }
    // A source of 0.3 s: two tones and a little noise, the second channel at
    // other tones.
    std::string Source(int rate, int channels) const
    {
        const std::string path = *this / ("src_" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav");
        Shell("sox -R -r " + std::to_string(rate) + " -c 3 -n -b 16 " + path +
              " synth 0.3 sine 330 sine 1250 whitenoise vol 0.3 remix " + (channels == 1 ? "1,2,3" : "1,3 2,3"));
        return path;
    }
    static void Shell(const std::string& command) { (void)std::system(("(" + command + ") >/dev/null 2>&1").c_str()); }

private:
    std::string dir_;
};

bool ToolsPresent()
{
    return std::system("sh -c 'command -v lame && command -v mpg123 && command "
                       "-v sox && command -v ffmpeg && "
                       "command -v faad' >/dev/null 2>&1") == 0;
}

struct Decoded {
    std::vector<INT16> pcm;
    std::vector<vpp_AudioJpeg_DEC_OUT_T> frames;
    bool stalled = false;   // a frame consumed nothing
};

class VppMediaTest : public HalTest {
protected:
    VppMediaTest()
    {
        doubles::g.systRate = HAL_SYS_FREQ_52M;
        g_music = {};
        g_calib = {};
        g_calib.audio_music = &g_music;
        g_outAlgGain = 0x4000;
        audioItf = AUD_ITF_LOUD_SPEAKER;
    }

    void RunOk(std::function<void()> body, sim::Time limit = sim::Seconds(600))
    {
        const sim::RunResult r = Run(std::move(body), limit);
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    }
    void OpenDecoder()
    {
        RunOk([] {
            clkInitVOC();
            hal_VocClose();
            hal_VocInit();
            EXPECT_EQ(vpp_AudioJpegDecOpen(CountIrq), HAL_ERR_NO);
        });
    }
    // One frame scheduled and its interrupt awaited, inside a run.
    static void Frame(vpp_AudioJpeg_DEC_IN_T& in, vpp_AudioJpeg_DEC_OUT_T& out)
    {
        const int before = g_vocIrqs;
        EXPECT_EQ(vpp_AudioJpegDecScheduleOneFrame(&in), HAL_ERR_NO);
        while (g_vocIrqs == before) { WaitForInterrupt(); }
        vpp_AudioJpegDecStatus(&out);
    }
    // A whole stream decoded frame by frame as a player does: the input read
    // pointer moves by each frame's consumed bytes, the PCM is taken from the
    // output after each frame.
    // With `reloadEq` the equaliser is computed again after the first frame, as the players do
    // once the stream's rate is known.
    Decoded Decode(const std::vector<UINT8>& stream, INT16 mode, std::size_t maxFrames = 100000, bool reloadEq = false)
    {
        Decoded d;
        std::memcpy(Mem(kInput), stream.data(), stream.size());
        std::memset(Mem(kInput) + stream.size(), 0,
                    4096);   // the players' padding at the end
        OpenDecoder();
        RunOk([&] {
            vpp_AudioJpeg_DEC_IN_T in {};
            in.mode = mode;
            in.reset = 1;
            in.audioItf = static_cast<INT16>(audioItf);
            in.EQ_Type = -1;
            std::size_t pos = 0;
            while (pos < stream.size() && d.frames.size() < maxFrames) {
                in.inStreamBufAddr = reinterpret_cast<INT32*>(static_cast<uintptr_t>(kInput + pos));
                in.outStreamBufAddr = reinterpret_cast<INT32*>(static_cast<uintptr_t>(kOutput));
                vpp_AudioJpeg_DEC_OUT_T out {};
                Frame(in, out);
                d.frames.push_back(out);
                if (reloadEq && d.frames.size() == 1) { vpp_AudioMP3DecSetReloadFlag(); }
                if (out.ErrorStatus == 0 && out.output_len > 0 &&
                    out.output_len <= static_cast<INT32>(kMaxOutputBytes)) {
                    const auto* pcm = reinterpret_cast<const INT16*>(Mem(kOutput));
                    d.pcm.insert(d.pcm.end(), pcm, pcm + out.output_len / 2);
                }
                if (out.consumedLen <= 0) {
                    d.stalled = true;
                    break;
                }
                pos += static_cast<UINT16>(out.consumedLen);
            }
            vpp_AudioJpegDecClose();
        });
        return d;
    }
    sim::VocModel& Voc() { return chip.Model<sim::VocModel>(); }
};

TEST_F(VppMediaTest, DecoderOpenNamesEveryImageAndWritesTheStartWords)
{
    OpenDecoder();
    EXPECT_EQ(Voc().LoadedProgramId(), MediaImageId(MediaImage::DecMain));
    EXPECT_TRUE(Voc().Running());
    for (const sim::voc_media::ImageSlot& s : sim::voc_media::kDecImages) {
        EXPECT_EQ(IdAt(Long(s.word)), s.kind.id) << std::hex << s.word;
    }
    EXPECT_EQ(Long(kOutGainWord), 0x7FFF4000u);
    const auto* history = reinterpret_cast<const UINT32*>(Mem(Long(kDrcCode + 4) | 0x80000000u));
    for (std::size_t i = 0; i < kDrcHistoryWords; ++i) { EXPECT_EQ(history[i], i == 4 ? 0x7FFF7FFFu : 0u) << i; }
    EXPECT_EQ(Word(kInReset), 1);
    EXPECT_EQ(static_cast<INT16>(Word(kDecInEqType)), -1);
    EXPECT_EQ(static_cast<INT16>(Word(kDecOut)), -1);
    EXPECT_EQ(Word(kDecOutErrorStatus), 0);
    EXPECT_TRUE(chip.Faults().empty());
    // A second owner is refused while the decoder runs; the decoder's close
    // leaves a VoC it did not open alone.
    RunOk([] {
        EXPECT_EQ(vpp_AudioJpegEncOpen(nullptr), HAL_ERR_RESOURCE_BUSY);
        EXPECT_EQ(vpp_SpeechOpen(nullptr, VPP_SPEECH_WAKEUP_SW_DEC), HAL_ERR_RESOURCE_BUSY);
        vpp_AudioJpegDecClose();
        EXPECT_FALSE(hal_VocStateActive());
        EXPECT_EQ(vpp_AudioJpegEncOpen(nullptr), HAL_ERR_NO);
        vpp_AudioJpegDecClose();
        EXPECT_TRUE(hal_VocStateActive());
        vpp_AudioJpegEncClose();
    });
    EXPECT_EQ(Voc().LoadedProgramId(), MediaImageId(MediaImage::EncMain));
}

// The largest difference between two decodings over the samples of both, and
// whether they hold as many samples.
struct Compared {
    std::size_t ours, theirs;
    int maxDiff;
};
Compared Compare(const std::vector<INT16>& ours, const std::vector<INT16>& theirs, double scale = 1.0)
{
    Compared c {ours.size(), theirs.size(), 0};
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
        c.maxDiff = std::max(c.maxDiff, std::abs(ours[i] - static_cast<int>(std::lrint(theirs[i] * scale))));
    }
    return c;
}

// The signal-to-noise ratio of `ours` against `theirs` delayed by the best lag in [minLag,
// maxLag], over the samples both hold.
double SnrDb(const std::vector<INT16>& ours, const std::vector<INT16>& theirs, int minLag, int maxLag, int step)
{
    double best = -1000;
    for (int lag = minLag; lag <= maxLag; lag += step) {
        double signal = 0, noise = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const long j = static_cast<long>(i) + lag;
            if (j < 0 || j >= static_cast<long>(theirs.size())) { continue; }
            signal += static_cast<double>(theirs[static_cast<std::size_t>(j)]) * theirs[static_cast<std::size_t>(j)];
            const double e = static_cast<double>(ours[i]) - theirs[static_cast<std::size_t>(j)];
            noise += e * e;
        }
        if (signal > 0) { best = std::max(best, 10 * std::log10(signal / std::max(noise, 1e-9))); }
    }
    return best;
}

// Every frame decoded in the stream's mode, rate and channels (and, when given, output length).
void ExpectGoodFrames(const Decoded& d, INT16 mode, int rate, int channels, INT32 outputLen)
{
    for (const vpp_AudioJpeg_DEC_OUT_T& f : d.frames) {
        EXPECT_EQ(f.mode, mode);
        EXPECT_EQ(f.ErrorStatus, 0);
        EXPECT_EQ(f.SampleRate, rate);
        EXPECT_EQ(f.nbChannel, channels);
        if (outputLen != 0) { EXPECT_EQ(f.output_len, outputLen); }
    }
}

TEST_F(VppMediaTest, Mp3FilesMadeByLameDecodeFrameByFrameAsMpg123)
{
    if (!ToolsPresent()) { GTEST_SKIP() << "lame, mpg123, sox, ffmpeg or faad missing"; }
    struct Case {
        int rate, channels;
        const char* lame;
    };
    const Case cases[] = {
        {8000, 1, "-b 16"},       {11025, 1, "-V 5"},   {12000, 2, "-b 32"},
        {16000, 1, "-b 24 -m m"}, {22050, 2, "-V 4"},   {24000, 2, "-b 64 -m s"},
        {32000, 1, "-b 96"},      {44100, 2, "-b 128"}, {48000, 2, "-V 2"},
    };
    Scratch dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, lame " + c.lame);
        const std::string mp3 = dir / "f.mp3", ref = dir / "ref.raw";
        Scratch::Shell(std::string("lame --quiet -t ") + c.lame + " " + dir.Source(c.rate, c.channels) + " " + mp3);
        Scratch::Shell("mpg123 -q -s --no-gapless " + mp3 + " > " + ref);
        const Decoded d = Decode(ReadFile(mp3), MMC_MP3_DECODE);
        ASSERT_FALSE(d.stalled);
        ASSERT_FALSE(d.frames.empty());
        ExpectGoodFrames(d, MMC_MP3_DECODE, c.rate, c.channels, 0);
        const std::vector<INT16> theirs = ReadPcm(ref);
        const Compared cmp = Compare(d.pcm, theirs);
        EXPECT_EQ(cmp.ours, cmp.theirs);
        EXPECT_GT(cmp.ours, static_cast<std::size_t>(c.rate * c.channels / 4));
        EXPECT_LE(cmp.maxDiff, 1);
    }
}

TEST_F(VppMediaTest, Mp3InformationFrameGivesNoSamplesAndTheOutputGainScales)
{
    if (!ToolsPresent()) { GTEST_SKIP() << "lame, mpg123, sox, ffmpeg or faad missing"; }
    Scratch dir;
    const std::string mp3 = dir / "tagged.mp3", ref = dir / "ref.raw";
    Scratch::Shell("lame --quiet -b 64 " + dir.Source(44100, 2) + " " + mp3);
    Scratch::Shell("mpg123 -q -s --no-gapless " + mp3 + " > " + ref);
    g_outAlgGain = 0x2000;   // -6 dB
    const Decoded d = Decode(ReadFile(mp3), MMC_MP3_DECODE);
    ASSERT_GT(d.frames.size(), 2u);
    EXPECT_EQ(d.frames[0].output_len, 0);   // the LAME information frame
    EXPECT_EQ(d.frames[0].ErrorStatus, 0);
    EXPECT_GT(d.frames[0].consumedLen, 0);
    const Compared cmp = Compare(d.pcm, ReadPcm(ref), 0.5);
    EXPECT_EQ(cmp.ours, cmp.theirs);
    EXPECT_LE(cmp.maxDiff, 1);
}

TEST_F(VppMediaTest, EqualiserShapesTheDecodedToneAsFreqzOfItsWords)
{
    if (!ToolsPresent() || std::system("/usr/bin/python3 -c 'import scipy' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the media tools or python3-scipy missing";
    }
    CALIB_AUDIO_IIR_EQ_T& eq = g_music.itf[AUD_ITF_LOUD_SPEAKER].eq;
    eq.flag = 1;
    eq.band[0] = {{}, {}, -6, lowShelf, 200, 7, {}};
    eq.band[1] = {{}, {}, 6, peakingEQ, 1000, 7, {}};
    eq.band[2] = {{}, {}, -9, peakingEQ, 3000, 14, {}};
    eq.band[3] = {{}, {}, 4, highShelf, 8000, 7, {}};
    Scratch dir;
    const std::string wav = dir / "tones.wav", mp3 = dir / "tones.mp3";
    const char* tones[] = {"100", "300", "1000", "2000", "3000", "6000", "12000"};
    std::string synth;
    for (const char* f : tones) { synth += std::string(" sine ") + f; }
    // Loud enough that the filters' 16-bit outputs, fed back, stay well below the tones.
    Scratch::Shell("sox -R -r 44100 -c 7 -n -b 16 " + wav + " synth 1" + synth + " vol 0.09 remix 1-7");
    Scratch::Shell("lame --quiet -t -b 256 " + wav + " " + mp3);
    Scratch::Shell("mpg123 -q -s --no-gapless " + mp3 + " > " + dir / "plain.raw");
    const Decoded d = Decode(ReadFile(mp3), MMC_MP3_DECODE, 100000, true);
    ASSERT_FALSE(d.pcm.empty());
    std::ofstream(dir / "eq.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(d.pcm.data()), static_cast<long>(d.pcm.size() * 2));
    std::string words;
    for (UINT32 w = 0; w < 42; ++w) {
        words += (w == 0 ? "" : ",") + std::to_string(static_cast<INT16>(Word(kMp3EqBands + w)));
    }
    std::string command =
        std::string(VPP_EQ_RESPONSE_SCRIPT) + " 44100 " + dir / "eq.raw" + " " + dir / "plain.raw" + " " + words;
    for (const char* f : tones) { command += std::string(" ") + f; }
    std::istringstream lines(sim::ShellOutput(command));
    int measuredTones = 0;
    double f = 0, measured = 0, expected = 0, spread = 0;
    while (lines >> f >> measured >> expected) {
        SCOPED_TRACE(std::to_string(f) + " Hz");
        EXPECT_NEAR(measured, expected, 0.5);
        spread = std::max(spread, std::abs(expected));
        ++measuredTones;
    }
    EXPECT_EQ(measuredTones, 7);
    EXPECT_GT(spread, 4.0) << "the preset shapes the response";
}

TEST_F(VppMediaTest, AacAdtsFilesMadeByFfmpegDecodeAsFaad)
{
    if (!ToolsPresent()) { GTEST_SKIP() << "lame, mpg123, sox, ffmpeg or faad missing"; }
    struct Case {
        int rate, channels, kbps;
    };
    const Case cases[] = {{8000, 1, 24},  {16000, 1, 48},  {22050, 2, 64},
                          {32000, 1, 96}, {44100, 2, 128}, {48000, 2, 160}};
    Scratch dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        const std::string aac = dir / "f.aac", ref = dir / "ref.raw";
        // Without noise substitution: each decoder would fill those bands with its
        // own noise.
        Scratch::Shell("ffmpeg -y -i " + dir.Source(c.rate, c.channels) + " -c:a aac -aac_pns 0 -b:a " +
                       std::to_string(c.kbps) + "k -f adts " + aac);
        // faad takes a stream at 24000 Hz or below for one with spectral band
        // replication and doubles its rate: those are compared with ffmpeg's own
        // decoding.
        if (c.rate > 24000) {
            Scratch::Shell("faad -q -f 2 -b 1 -o " + ref + " " + aac);
        } else {
            Scratch::Shell("ffmpeg -y -i " + aac + " -f s16le " + ref);
        }
        const Decoded d = Decode(ReadFile(aac), MMC_AAC_DECODE);
        ASSERT_FALSE(d.stalled);
        ASSERT_FALSE(d.frames.empty());
        ExpectGoodFrames(d, MMC_AAC_DECODE, c.rate, c.channels, 1024 * 2 * c.channels);
        // Two floating-point decoders: the same signal within 60 dB, faad dropping
        // the first frame.
        std::vector<INT16> theirs = ReadPcm(ref);
        if (c.rate > 24000 && c.channels == 1) {
            // faad writes a mono stream on two equal channels.
            for (std::size_t i = 0; i < theirs.size() / 2; ++i) { theirs[i] = theirs[2 * i]; }
            theirs.resize(theirs.size() / 2);
        }
        ASSERT_GT(theirs.size(), 0u);
        EXPECT_GT(SnrDb(d.pcm, theirs, -1024 * c.channels, 1024 * c.channels, 1024 * c.channels), 60.0);
    }
}

TEST_F(VppMediaTest, UndecodableFramesSetTheErrorAndSkipToTheNextHeader)
{
    if (!ToolsPresent()) { GTEST_SKIP() << "lame, mpg123, sox, ffmpeg or faad missing"; }
    Scratch dir;
    // Layer I: headers FF FF (MPEG-1, Layer I, no CRC), 128 kbit/s at 44100 Hz,
    // 416-byte frames.
    std::vector<UINT8> layer1;
    for (int f = 0; f < 4; ++f) {
        const UINT8 head[] = {0xFF, 0xFF, 0x90, 0xC0};
        layer1.insert(layer1.end(), head, head + 4);
        layer1.resize(layer1.size() + 412, 0x55);
    }
    const Decoded l1 = Decode(layer1, MMC_MP3_DECODE);
    ASSERT_EQ(l1.frames.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(l1.frames[i].ErrorStatus, 1);
        EXPECT_EQ(l1.frames[i].output_len, 0);
        // Up to the next header; after the last, the rest of the input window.
        EXPECT_EQ(l1.frames[i].consumedLen, i < 3 ? 416 : 2048) << i;
    }
    // AAC Main profile.
    const std::string main = dir / "main.aac";
    Scratch::Shell("ffmpeg -y -i " + dir.Source(22050, 1) + " -c:a aac -profile:a aac_main -f adts " + main);
    const Decoded m = Decode(ReadFile(main), MMC_AAC_DECODE);
    ASSERT_GT(m.frames.size(), 2u);
    EXPECT_FALSE(m.stalled);
    EXPECT_TRUE(m.pcm.empty());
    for (const vpp_AudioJpeg_DEC_OUT_T& f : m.frames) { EXPECT_EQ(f.ErrorStatus, 1); }
    // A mode without a decoder.
    const Decoded wma = Decode(layer1, MMC_WMA_DECODE, 1);
    ASSERT_EQ(wma.frames.size(), 1u);
    EXPECT_EQ(wma.frames[0].ErrorStatus, 1);
}

TEST_F(VppMediaTest, CorruptAndTruncatedStreamsNeverStopTheDecoder)
{
    if (!ToolsPresent()) { GTEST_SKIP() << "lame, mpg123, sox, ffmpeg or faad missing"; }
    Scratch dir;
    Scratch::Shell("lame --quiet -b 64 " + dir.Source(22050, 2) + " " + dir / "f.mp3");
    Scratch::Shell("ffmpeg -y -i " + dir.Source(22050, 2) + " -c:a aac -f adts " + dir / "f.aac");
    const std::vector<UINT8> mp3 = ReadFile(dir / "f.mp3"), aac = ReadFile(dir / "f.aac");
    ASSERT_FALSE(mp3.empty());
    ASSERT_FALSE(aac.empty());
    std::mt19937 rng(63);
    for (int round = 0; round < 6; ++round) {
        for (INT16 mode : {static_cast<INT16>(MMC_MP3_DECODE), static_cast<INT16>(MMC_AAC_DECODE)}) {
            std::vector<UINT8> s = mode == MMC_MP3_DECODE ? mp3 : aac;
            switch (round) {
            case 0: s.resize(s.size() / 2 + 3); break;   // truncated mid-frame
            case 1:
                for (UINT8& b : s) { b = static_cast<UINT8>(rng()); }
                break;   // noise
            case 2:
                for (std::size_t i = 0; i < s.size(); i += 97) { s[i] ^= static_cast<UINT8>(rng() | 1); }
                break;
            case 3:
                for (std::size_t i = 0; i < s.size(); i += 7) { s[i] = 0xFF; }
                break;   // false sync words
            case 4: std::shuffle(s.begin() + static_cast<long>(s.size() / 3), s.end(), rng); break;
            default: s.assign(s.begin(), s.begin() + 5); break;   // a header alone
            }
            SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(mode));
            const Decoded d = Decode(s, mode);
            EXPECT_FALSE(d.stalled);
            EXPECT_LE(d.frames.size(), s.size());
            EXPECT_TRUE(chip.Faults().empty());
        }
    }
}

// An MP3 frame's schedule as the players run it: the record copied with its DMA words, the
// output gain, and the interface's dynamic-range control and equaliser, computed again only on a
// change of interface or a request; an AAC frame's and an unknown interface's without either.
TEST_F(VppMediaTest, ScheduleWritesTheRecordGainAndTheInterfacesMusicSettings)
{
    CALIB_AUD_MUSIC_ITF_T& speaker = g_music.itf[AUD_ITF_LOUD_SPEAKER];
    speaker.eq.flag = 1;
    speaker.eq.band[0] = {{}, {}, 6, peakingEQ, 1000, 7, {}};
    speaker.eq.band[1] = {{}, {}, 0, LPF, 8000, 7, {}};
    speaker.drc = {1, -20, 4, -3, 2, -60, 3, 10, 100, {}};
    CALIB_AUD_MUSIC_ITF_T& headset = g_music.itf[AUD_ITF_EAR_PIECE];
    headset.eq.band[0] = {{}, {}, -6, highShelf, 3000, 7, {}};
    g_outAlgGain = 0x3000;
    std::memset(Mem(kInput), 0, 8192);
    OpenDecoder();
    RunOk([] {
        SetLong(kDecOutSampleRate, 44100);   // as a decoded frame leaves it
        vpp_AudioMP3DecSetReloadFlag();      // as the players do when their output starts
        vpp_AudioJpeg_DEC_IN_T in {};
        in.mode = MMC_MP3_DECODE;
        in.reset = 1;
        in.EQ_Type = -1;
        in.inStreamBufAddr = reinterpret_cast<INT32*>(static_cast<uintptr_t>(kInput + 2));
        in.outStreamBufAddr = reinterpret_cast<INT32*>(static_cast<uintptr_t>(kOutput));
        vpp_AudioJpeg_DEC_OUT_T out {};
        Frame(in, out);
        EXPECT_EQ(in.reset, 0);   // only the first frame carries it
        EXPECT_EQ(Word(kInReset), 1);
        EXPECT_EQ(Long(kIn + 4), kInput & 0x0FFFFFFCu);                    // read DMA word
        EXPECT_EQ(Long(kIn + 6), (kOutput & 0x0FFFFFFCu) | 0x40000000u);   // written by the program
        EXPECT_EQ(Long(kOutGainWord), 0x7FFF3000u);
        EXPECT_EQ(out.ErrorStatus, 1);   // zeros: no frame there
        // The dynamic-range words with the make-up gain of 3 dB, in dB x 256.
        const INT16 drc[] = {1, (-20 + 3) * 256, 4 * 256, 0, 2 * 256, (-60 + 3) * 256, 3, 10, 100};
        for (UINT32 i = 0; i < 9; ++i) { EXPECT_EQ(static_cast<INT16>(Word(kDrcParams + i)), drc[i]) << i; }
        EXPECT_EQ(Long(kAlgGain), 0x02000000u);
        // The equaliser of the loudspeaker at the decoder's rate.
        CALIB_AUDIO_IIR_EQ_T expected = g_music.itf[AUD_ITF_LOUD_SPEAKER].eq;
        calc_coeffs_for_voc(&expected, 44100, AUD_ITF_LOUD_SPEAKER);
        EXPECT_EQ(Word(kMp3EqFlag), 1);
        for (UINT32 b = 0; b < 7; ++b) {
            for (UINT32 k = 0; k < 3; ++k) {
                EXPECT_EQ(static_cast<INT16>(Word(kMp3EqBands + 6 * b + k)), expected.band[b].num[k]) << b;
                EXPECT_EQ(static_cast<INT16>(Word(kMp3EqBands + 6 * b + 3 + k)), expected.band[b].den[k]) << b;
            }
        }
        // Recomputed once per change: a word altered in the record after the computation is
        // what the next frames of the same interface get.
        auto band0 = [] { return static_cast<INT16>(Word(kMp3EqBands)); };
        g_music.itf[AUD_ITF_LOUD_SPEAKER].eq.band[0].num[0] = 1234;
        Frame(in, out);   // the same record again: its reset was cleared by the first schedule
        EXPECT_EQ(Word(kInReset), 0);
        EXPECT_EQ(band0(), 1234);
        audioItf = AUD_ITF_EAR_PIECE;
        Frame(in, out);
        EXPECT_NE(band0(), 1234);
        EXPECT_EQ(band0(), g_music.itf[AUD_ITF_EAR_PIECE].eq.band[0].num[0]);
        g_music.itf[AUD_ITF_EAR_PIECE].eq.band[0].num[0] = 4321;
        Frame(in, out);
        EXPECT_EQ(band0(), 4321);
        vpp_AudioMP3DecSetReloadFlag();
        Frame(in, out);
        EXPECT_NE(band0(), 4321);
        // AAC frames, and MP3 frames on an interface without a music set, leave the words alone.
        for (UINT32 w = kDrcParams; w < kMp3EqBands + 42; ++w) { SetWord(w, 0x5A5A); }
        in.mode = MMC_AAC_DECODE;
        Frame(in, out);
        in.mode = MMC_MP3_DECODE;
        audioItf = AUD_ITF_NONE;
        Frame(in, out);
        for (UINT32 w = kDrcParams; w < kMp3EqBands + 42; ++w) { EXPECT_EQ(Word(w), 0x5A5A) << std::hex << w; }
        vpp_AudioJpegDecClose();
    });
}

// A negative algorithm gain keeps the tag in the high half.
TEST_F(VppMediaTest, DynamicRangeWordsOfANegativeAlgorithmGain)
{
    OpenDecoder();
    RunOk([] {
        CALIB_AUDIO_MUSIC_DRC_T drc {};
        drc.thres = -10;
        drc.mm_gain = 2;
        vpp_AudioMP3DecSetDrcModeParam(drc, -4);
        EXPECT_EQ(static_cast<INT16>(Word(kDrcParams + 1)), (-10 + 2 - 4) * 256);
        EXPECT_EQ(Long(kAlgGain), 0x0200FFFCu);
        vpp_AudioJpegDecClose();
    });
}

TEST_F(VppMediaTest, EncoderOpenNamesItsImagesAndScheduleWritesTheImageScales)
{
    RunOk([] {
        clkInitVOC();
        hal_VocClose();
        hal_VocInit();
        EXPECT_EQ(vpp_AudioJpegEncOpen(CountIrq), HAL_ERR_NO);
    });
    for (const sim::voc_media::ImageSlot& s : sim::voc_media::kEncImages) {
        EXPECT_EQ(IdAt(Long(s.word)), s.kind.id) << std::hex << s.word;
    }
    EXPECT_EQ(Word(kInReset), 1);
    EXPECT_EQ(static_cast<INT16>(Word(kEncStatus)), -1);
    RunOk([] {
        vpp_AudioJpeg_ENC_IN_T in {};
        in.mode = MMC_MJPEG_ENCODE;
        in.SampleRate = 240 << 16 | 320;
        in.imag_width = 160;
        in.imag_height = 120;
        EXPECT_EQ(vpp_AudioJpegEncScheduleOneFrame(&in), HAL_ERR_NO);
        EXPECT_EQ(Long(kJpegScale), 319u * 16384 / 160);
        EXPECT_EQ(Long(kJpegScale + 2), 239u * 16384 / 120);
        // No target size: no division by zero, a factor of 0.
        in.imag_width = 0;
        in.imag_height = 0;
        EXPECT_EQ(vpp_AudioJpegEncScheduleOneFrame(&in), HAL_ERR_NO);
        EXPECT_EQ(Long(kJpegScale), 0u);
        EXPECT_EQ(Long(kJpegScale + 2), 0u);
        vpp_AudioJpegEncClose();
    });
    EXPECT_FALSE(Voc().Running());
}

// One encoder frame scheduled and its interrupt awaited, inside a run.
vpp_AudioJpeg_ENC_OUT_T EncodeFrame(vpp_AudioJpeg_ENC_IN_T& in)
{
    const int before = g_vocIrqs;
    EXPECT_EQ(vpp_AudioJpegEncScheduleOneFrame(&in), HAL_ERR_NO);
    while (g_vocIrqs == before) { hwp_sysIrq->cpuSleep = 1; }   // halts until an interrupt is served
    vpp_AudioJpeg_ENC_OUT_T out {};
    vpp_AudioJpegEncStatus(&out);
    return out;
}

void OpenEncoder()
{
    clkInitVOC();
    hal_VocClose();
    hal_VocInit();
    EXPECT_EQ(vpp_AudioJpegEncOpen(CountIrq), HAL_ERR_NO);
}

TEST_F(VppMediaTest, Mp3EncodedFrameByFrameDecodesToTheSourceAsLamesOwn)
{
    if (!ToolsPresent()) { GTEST_SKIP() << "lame, mpg123, sox, ffmpeg or faad missing"; }
    struct Case {
        int rate, channels, kbps;
    };
    const Case cases[] = {{44100, 2, 128}, {22050, 1, 48}, {8000, 1, 16}};
    Scratch dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        const std::string wav = dir / "tones.wav", raw = dir / "tones.raw";
        Scratch::Shell("sox -R -r " + std::to_string(c.rate) + " -c 2 -n -b 16 " + wav +
                       " synth 0.4 sine 440 sine 1330 vol 0.4 remix " + (c.channels == 1 ? "1,2" : "1 2"));
        Scratch::Shell("sox " + wav + " -t raw " + raw);
        const std::vector<INT16> source = ReadPcm(raw);
        ASSERT_FALSE(source.empty());
        std::memcpy(Mem(kInput), source.data(), source.size() * 2);
        std::vector<UINT8> mp3;
        std::vector<vpp_AudioJpeg_ENC_OUT_T> statuses;
        RunOk([&] {
            OpenEncoder();
            vpp_AudioJpeg_ENC_IN_T in {};
            in.mode = MMC_MP3_ENCODE;
            in.reset = 1;
            in.SampleRate = c.rate;
            in.BitRate = static_cast<INT16>(c.kbps);
            in.channel_num = static_cast<INT16>(c.channels);
            const std::size_t frameBytes = (c.rate >= 32000 ? 1152u : 576u) * 2 * static_cast<std::size_t>(c.channels);
            for (std::size_t pos = 0; pos + frameBytes <= source.size() * 2;) {
                in.inStreamBufAddr = reinterpret_cast<INT32*>(static_cast<uintptr_t>(kInput + pos));
                in.outStreamBufAddr = reinterpret_cast<INT32*>(static_cast<uintptr_t>(kOutput));
                const vpp_AudioJpeg_ENC_OUT_T out = EncodeFrame(in);
                statuses.push_back(out);
                if (out.ErrorStatus != 0 || out.consumedLen <= 0) { break; }
                mp3.insert(mp3.end(), Mem(kOutput), Mem(kOutput) + out.output_len);
                pos += static_cast<std::size_t>(out.consumedLen);
            }
            vpp_AudioJpegEncClose();
        });
        ASSERT_GT(statuses.size(), 3u);
        for (const vpp_AudioJpeg_ENC_OUT_T& s : statuses) {
            EXPECT_EQ(s.mode, MMC_MP3_ENCODE);
            EXPECT_EQ(s.ErrorStatus, 0);
        }
        const std::string ours = dir / "ours.mp3", theirs = dir / "theirs.mp3";
        std::ofstream(ours, std::ios::binary)
            .write(reinterpret_cast<const char*>(mp3.data()), static_cast<long>(mp3.size()));
        Scratch::Shell("lame --quiet -t -b " + std::to_string(c.kbps) + " " + wav + " " + theirs);
        Scratch::Shell("mpg123 -q -s --no-gapless " + ours + " > " + dir / "ours.raw");
        Scratch::Shell("mpg123 -q -s --no-gapless " + theirs + " > " + dir / "theirs.raw");
        const std::vector<INT16> oursPcm = ReadPcm(dir / "ours.raw"), theirsPcm = ReadPcm(dir / "theirs.raw");
        ASSERT_FALSE(oursPcm.empty());
        // The decoding lags the source by lame's delay and mpg123's (576 + 529 samples, about);
        // lame's own encoding sets the usual SNR.
        const int from = 1000 * c.channels, to = 1200 * c.channels;
        const double ourSnr = SnrDb(source, oursPcm, from, to, c.channels);
        const double lameSnr = SnrDb(source, theirsPcm, from, to, c.channels);
        EXPECT_GT(ourSnr, lameSnr - 3.0) << ourSnr << " dB against lame's " << lameSnr << " dB";
        EXPECT_GT(ourSnr, 10.0);
    }
}

// A stream begun with settings the encoder cannot take, or without a reset frame, reports the
// error and nothing else.
TEST_F(VppMediaTest, EncoderRefusesSettingsItCannotTake)
{
    RunOk([] {
        OpenEncoder();
        struct Case {
            INT16 mode, reset, channels;
            INT32 rate;
        };
        const Case cases[] = {{MMC_MP3_ENCODE, 1, 3, 44100},
                              {MMC_MP3_ENCODE, 1, 1, 96000},
                              {MMC_MP3_ENCODE, 0, 1, 8000},
                              {MMC_AMR_ENCODE, 1, 1, 8000}};
        for (const Case& c : cases) {
            vpp_AudioJpeg_ENC_IN_T in {};
            in.mode = c.mode;
            in.reset = c.reset;
            in.channel_num = c.channels;
            in.SampleRate = c.rate;
            in.BitRate = 32;
            in.inStreamBufAddr = reinterpret_cast<INT32*>(static_cast<uintptr_t>(kInput));
            in.outStreamBufAddr = reinterpret_cast<INT32*>(static_cast<uintptr_t>(kOutput));
            const vpp_AudioJpeg_ENC_OUT_T out = EncodeFrame(in);
            EXPECT_EQ(out.ErrorStatus, 1) << c.mode << " " << c.channels << " " << c.rate;
            EXPECT_EQ(out.output_len, 0);
            EXPECT_EQ(out.consumedLen, 0);
        }
        vpp_AudioJpegEncClose();
    });
}

}  // namespace vpp_media_test
