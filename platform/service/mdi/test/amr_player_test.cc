// The AMR player heard at the speaker sink: files made by opencore-amr's encoder with DTX (so
// that comfort-noise and NO_DATA frames occur) play exactly as opencore decodes them, short files
// play to their last whole frame, a resume restarts 6 bytes before the pause, and bad files end
// with the error they name while the firmware plays on.
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cos.h"
#include "csw_clock.h"
#include "dm_audio.h"
#include "hal_clk.h"
#include "hal_voc.h"
#include "mdi_fixture.h"
#include "vfs.h"


namespace mdi_test {
namespace {

using Samples = std::vector<std::int16_t>;

constexpr std::size_t kFrameSamples = 160;
constexpr unsigned kFtSid = 8;
constexpr unsigned kFtNoData = 15;
const Bytes kMagic {'#', '!', 'A', 'M', 'R', '\n'};
// Whole frame bytes by the TOC's frame type (0: not a storage frame).
constexpr std::size_t kFrameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};

unsigned FrameType(std::uint8_t toc) { return (toc >> 3) & 0xFu; }

// Speech-like bursts (two gliding tones, syllable envelope) between stretches of near silence,
// long enough for the encoder's DTX to send SID and NO_DATA frames.
Samples Source(double seconds)
{
    Samples s(std::size_t(seconds * 8000) / kFrameSamples * kFrameSamples);
    std::mt19937 noise(7);
    std::uniform_int_distribution<int> hiss(-3, 3);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / 8000;
        const bool talk = std::fmod(t, 1.2) < 0.6;
        const double env = talk ? std::sin(M_PI * std::fmod(t, 0.2) / 0.2) : 0;
        const double v = env * (5000 * std::sin(2 * M_PI * (200 + 150 * t) * t) + 3000 * std::sin(2 * M_PI * 1300 * t));
        s[i] = std::int16_t(v + hiss(noise));
    }
    return s;
}

// The storage format of `pcm` at `mode`: the magic, then one frame per 20 ms.
Bytes EncodeAmr(enum Mode mode, const Samples& pcm, bool dtx)
{
    void* enc = Encoder_Interface_init(dtx ? 1 : 0);
    Bytes file = kMagic;
    for (std::size_t at = 0; at + kFrameSamples <= pcm.size(); at += kFrameSamples) {
        std::int16_t in[kFrameSamples];
        std::memcpy(in, pcm.data() + at, sizeof in);
        std::uint8_t out[64];
        const int n = Encoder_Interface_Encode(enc, mode, in, out, 0);
        file.insert(file.end(), out, out + n);
    }
    Encoder_Interface_exit(enc);
    return file;
}

// The offsets of the file's whole frames, after the magic.
std::vector<std::size_t> Frames(const Bytes& file)
{
    std::vector<std::size_t> at;
    for (std::size_t i = kMagic.size(); i < file.size();) {
        const std::size_t n = kFrameBytes[FrameType(file[i])];
        if (n == 0 || i + n > file.size()) { break; }
        at.push_back(i);
        i += n;
    }
    return at;
}

// opencore's decoding of the file's whole frames.
Samples OpencoreDecode(const Bytes& file)
{
    void* dec = Decoder_Interface_init();
    Samples out;
    for (const std::size_t at : Frames(file)) {
        std::int16_t pcm[kFrameSamples];
        Decoder_Interface_Decode(dec, file.data() + at, pcm, 0);
        out.insert(out.end(), pcm, pcm + kFrameSamples);
    }
    Decoder_Interface_exit(dec);
    return out;
}

// The VoC's clock and reset state, as the platform's start leaves them.
void StartVoc()
{
    clkInitVOC();
    hal_VocInit();
}

// `expected` at the start of the sink, then silence only.
void ExpectSinkPlays(const Samples& sink, const Samples& expected)
{
    ASSERT_GE(sink.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) { ASSERT_EQ(sink[i], expected[i]) << "sample " << i; }
    for (std::size_t i = expected.size(); i < sink.size(); ++i) { ASSERT_EQ(sink[i], 0) << "after the frames, sample " << i; }
}

// What one play left.
struct Heard {
    UINT32 result;
    Sink sink;
    std::vector<MCI_ERR_T> finished;
    std::vector<std::uint32_t> votes;
};

// Plays each file of g_files named in `names` to its end, in one run.
std::vector<Heard> PlayAll(const std::vector<std::string>& names)
{
    static std::vector<Heard> heard;
    static const std::vector<std::string>* list;
    heard.clear();
    list = &names;
    const std::map<std::string, Bytes> before = g_files;
    const MediaRun run = RunMedia([] {
        StartVoc();
        for (const std::string& name : *list) {
            const int fd = Open(name.c_str());
            ASSERT_GE(fd, 0);
            const UINT32 result = MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_AMR, OnFinished, 0);
            if (result == MCI_ERR_NO) { EXPECT_TRUE(WaitFinished()) << name; }
            COS_Sleep(50);   // nothing more arrives after the end
            (void)vfs_close(fd);
            heard.push_back({result, TakeSink(), TakeFinished(), TakeVotes()});
        }
    }, 2, 120);
    EXPECT_TRUE(run.quiet) << run.message;
    EXPECT_EQ(run.writes, 0);
    EXPECT_EQ(g_files, before);
    return heard;
}

const std::vector<std::uint32_t> kVoteAndWithdraw {CSW_SYS_FREQ_78M, CSW_SYS_FREQ_32K};

// Each play started, sounded at 8000 Hz as `decoded` says, ended once with the end of the file
// and withdrew its vote.
void ExpectPlayedToTheEnd(const std::vector<std::string>& names, const std::vector<Heard>& heard,
                          const std::vector<Samples>& decoded)
{
    ASSERT_EQ(heard.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(heard[i].result, MCI_ERR_NO);
        EXPECT_EQ(heard[i].finished, std::vector<MCI_ERR_T> {MCI_ERR_END_OF_FILE});
        EXPECT_EQ(heard[i].votes, kVoteAndWithdraw);
        EXPECT_EQ(heard[i].sink.rate, 8000u);
        ExpectSinkPlays(heard[i].sink.samples, decoded[i]);
    }
}

class AmrPlayerTest : public testing::Test {
protected:
    void SetUp() override { g_files.clear(); }
};

// Every rate, with DTX and without: the sink equals opencore's decoding. ffmpeg's own
// (floating-point) decoder emits nothing for a NO_DATA frame, so it is compared on the files
// without DTX, where it agrees with the sink above 20 dB (23.5 to 27 dB on these files: its
// post-filter and rounding are its own; a frame out of step or a wrong rate falls near 0 dB).
TEST_F(AmrPlayerTest, OpencoreFilesWithDtxPlayAsOpencoreDecodesThem)
{
    const Samples source = Source(3.0);
    std::vector<std::string> names;
    std::vector<Samples> decoded;
    for (const bool dtx : {true, false}) {
        for (const enum Mode mode : {MR475, MR515, MR59, MR67, MR74, MR795, MR102, MR122}) {
            const std::string name = (dtx ? "dtx" : "plain") + std::to_string(int(mode)) + ".amr";
            g_files[name] = EncodeAmr(mode, source, dtx);
            bool sid = false, noData = false;
            for (const std::size_t at : Frames(g_files[name])) {
                sid = sid || FrameType(g_files[name][at]) == kFtSid;
                noData = noData || FrameType(g_files[name][at]) == kFtNoData;
            }
            ASSERT_EQ(sid && noData, dtx) << name << ": SID and NO_DATA frames come with DTX only";
            names.push_back(name);
            decoded.push_back(OpencoreDecode(g_files[name]));
        }
    }
    const std::vector<Heard> heard = PlayAll(names);
    ExpectPlayedToTheEnd(names, heard, decoded);
    if (!Have("ffmpeg")) { GTEST_SKIP() << "ffmpeg missing"; }
    const std::string dir = TempDir();
    for (std::size_t i = names.size() / 2; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string path = dir + "/" + names[i];
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(g_files[names[i]].data(), 1, g_files[names[i]].size(), f);
        std::fclose(f);
        const Samples byFfmpeg = DecodedBy("ffmpeg -v quiet -c:a amrnb -i " + path + " -f s16le -");
        ASSERT_EQ(byFfmpeg.size(), decoded[i].size());
        double signal = 0, noise = 0;
        for (std::size_t k = 0; k < byFfmpeg.size(); ++k) {
            const double d = double(heard[i].sink.samples[k]) - byFfmpeg[k];
            signal += double(byFfmpeg[k]) * byFfmpeg[k];
            noise += d * d;
        }
        const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
        EXPECT_GT(snr, 20.0);
    }
    (void)std::system(("rm -rf " + dir).c_str());
}

// Shorter than the ring, a ring's half exactly, a cut last frame: the whole frames play, then
// silence, and the play ends once they have been heard.
TEST_F(AmrPlayerTest, ShortFilesPlayToTheirLastWholeFrame)
{
    const Bytes full = EncodeAmr(MR122, Source(1.0), false);
    const std::vector<std::size_t> at = Frames(full);
    const struct {
        const char* name;
        std::size_t frames;
        std::size_t cutBytes;   // bytes of the next frame left at the end
    } cases[] = {
        {"one.amr", 1, 0}, {"five.amr", 5, 0}, {"eight.amr", 8, 0}, {"nine.amr", 9, 0},
        {"seventeen.amr", 17, 0}, {"cut.amr", 3, 20}, {"cut_toc.amr", 20, 1},
    };
    std::vector<std::string> names;
    std::vector<Samples> expected;
    for (const auto& c : cases) {
        Bytes f(full.begin(), full.begin() + std::ptrdiff_t(at[c.frames] + c.cutBytes));
        g_files[c.name] = f;
        names.push_back(c.name);
        expected.push_back(OpencoreDecode(f));
        ASSERT_EQ(expected.back().size(), c.frames * kFrameSamples);
    }
    const std::vector<Heard> heard = PlayAll(names);
    ExpectPlayedToTheEnd(names, heard, expected);
    // One frame is 20 ms of sound in a ring's half (160 ms) that plays out before the end.
    EXPECT_LE(heard[0].sink.samples.size(), 2 * 8 * kFrameSamples);
}

// Refused at the start with the error the file names, or ended by the frame that cannot be
// played after the frames before it have been heard.
TEST_F(AmrPlayerTest, BadFilesEndWithTheirError)
{
    const Bytes good = EncodeAmr(MR795, Source(0.6), false);
    const std::vector<std::size_t> at = Frames(good);
    auto withToc = [&](std::size_t frame, unsigned ft) {
        Bytes f = good;
        f[at[frame]] = std::uint8_t(ft << 3 | 0x04);
        return f;
    };
    Bytes noMagic = good;
    noMagic[1] = '?';
    const struct {
        const char* name;
        Bytes file;
        UINT32 result;                       // of MCI_AudioPlay
        std::vector<MCI_ERR_T> finished;
        std::size_t playedFrames;
    } cases[] = {
        {"empty.amr", {}, MCI_ERR_CANNOT_OPEN_FILE, {}, 0},
        {"magic_only.amr", kMagic, MCI_ERR_CANNOT_OPEN_FILE, {}, 0},
        {"no_magic.amr", noMagic, MCI_ERR_INVALID_FORMAT, {}, 0},
        {"wav.amr", Bytes {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, MCI_ERR_INVALID_FORMAT, {}, 0},
        {"part_frame.amr", Bytes(good.begin(), good.begin() + 6 + 10), MCI_ERR_END_OF_FILE, {}, 0},
        {"ft9_first.amr", withToc(0, 9), MCI_ERR_INVALID_FORMAT, {}, 0},
        {"ft14_first.amr", withToc(0, 14), MCI_ERR_INVALID_FORMAT, {}, 0},
        {"ft12_later.amr", withToc(20, 12), MCI_ERR_NO, {MCI_ERR_INVALID_FORMAT}, 20},
        {"ft9_late.amr", withToc(25, 9), MCI_ERR_NO, {MCI_ERR_INVALID_FORMAT}, 25},
    };
    std::vector<std::string> names;
    for (const auto& c : cases) {
        g_files[c.name] = c.file;
        names.push_back(c.name);
    }
    const std::vector<Heard> heard = PlayAll(names);
    ASSERT_EQ(heard.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heard[i].result, c.result);
        EXPECT_EQ(heard[i].finished, c.finished);
        EXPECT_EQ(heard[i].votes, kVoteAndWithdraw);
        if (c.playedFrames == 0) {
            for (const std::int16_t s : heard[i].sink.samples) { ASSERT_EQ(s, 0); }
        } else {
            // The frames before the bad one are decoded; the play stops before they all sound.
            const Samples played = OpencoreDecode(Bytes(good.begin(), good.begin() + std::ptrdiff_t(at[c.playedFrames])));
            const Samples& sink = heard[i].sink.samples;
            ASSERT_GE(sink.size(), 8 * kFrameSamples);
            for (std::size_t k = 0; k < sink.size() && k < played.size(); ++k) { ASSERT_EQ(sink[k], played[k]) << k; }
        }
    }
}

// Random frames after the magic (seeded): each file plays to its end or stops at a type no
// storage file holds; nothing hangs, nothing is written.
TEST_F(AmrPlayerTest, RandomFramesEndWithAnMciError)
{
    std::mt19937 random(63);
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        Bytes f = kMagic;
        const std::size_t n = 1 + random() % 700;
        for (std::size_t k = 0; k < n; ++k) { f.push_back(std::uint8_t(random())); }
        if (i % 2 == 0) { f[6] = std::uint8_t((random() % 8) << 3 | 0x04); }   // a speech frame first
        const std::string name = "random" + std::to_string(i) + ".amr";
        g_files[name] = f;
        names.push_back(name);
    }
    const std::vector<Heard> heard = PlayAll(names);
    ASSERT_EQ(heard.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Heard& h = heard[i];
        if (h.result == MCI_ERR_NO) {
            ASSERT_EQ(h.finished.size(), 1u);
            EXPECT_TRUE(h.finished[0] == MCI_ERR_END_OF_FILE || h.finished[0] == MCI_ERR_INVALID_FORMAT) << h.finished[0];
        } else {
            EXPECT_TRUE(h.result == MCI_ERR_INVALID_FORMAT || h.result == MCI_ERR_END_OF_FILE) << h.result;
            EXPECT_TRUE(h.finished.empty());
        }
        EXPECT_EQ(h.votes, kVoteAndWithdraw);
    }
}

// A pause keeps the position 6 bytes before the frames consumed; the resume starts at the whole
// frame that holds that byte, with the decoder fresh.
TEST_F(AmrPlayerTest, ResumeRestartsSixBytesBeforeThePause)
{
    g_files["talk.amr"] = EncodeAmr(MR122, Source(3.0), false);
    static const Bytes& file = g_files["talk.amr"];
    static std::vector<UINT32> results;
    static INT32 progress;
    static Sink beforePause, afterResume;
    static std::vector<MCI_ERR_T> finished;
    static std::vector<std::uint32_t> votes;
    results.clear();
    const MediaRun run = RunMedia([] {
        StartVoc();
        const int fd = Open("talk.amr");
        ASSERT_GE(fd, 0);
        results.push_back(MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_AMR, OnFinished, 0));
        COS_Sleep(700);
        results.push_back(MCI_AudioPause());
        MCI_PlayInf info {};
        results.push_back(MCI_AudioGetPlayInformation(&info));
        progress = info.PlayProgress;
        beforePause = TakeSink();
        COS_Sleep(100);
        results.push_back(MCI_AudioResume(HANDLE(fd)));
        EXPECT_TRUE(WaitFinished());
        (void)vfs_close(fd);
        afterResume = TakeSink();
        finished = TakeFinished();
        votes = TakeVotes();
    }, 2, 30);
    EXPECT_TRUE(run.quiet) << run.message;
    EXPECT_EQ(results, (std::vector<UINT32> {MCI_ERR_NO, MCI_ERR_NO, MCI_ERR_NO, MCI_ERR_NO}));
    EXPECT_EQ(finished, std::vector<MCI_ERR_T> {MCI_ERR_END_OF_FILE});
    EXPECT_EQ(votes, (std::vector<std::uint32_t> {CSW_SYS_FREQ_78M, CSW_SYS_FREQ_32K, CSW_SYS_FREQ_78M, CSW_SYS_FREQ_32K}));
    // Progress: (consumed - 6 + 6) x 10000 / size, consumed a whole number of 32-byte frames.
    const std::size_t consumed = (std::size_t(progress) * file.size() / 10000 + 16) / 32 * 32;
    ASSERT_GT(consumed, 32u * 16);
    EXPECT_EQ(progress, INT32(consumed * 10000 / file.size()));
    const std::size_t resumeFrame = (consumed - 6) / 32;   // the frame holding the byte 6 earlier
    Bytes rest = kMagic;
    rest.insert(rest.end(), file.begin() + std::ptrdiff_t(6 + resumeFrame * 32), file.end());
    ExpectSinkPlays(afterResume.samples, OpencoreDecode(rest));
    // Before the pause the file played from its start.
    const Samples whole = OpencoreDecode(file);
    ASSERT_GE(beforePause.samples.size(), 16 * kFrameSamples);
    for (std::size_t i = 0; i < 16 * kFrameSamples; ++i) { ASSERT_EQ(beforePause.samples[i], whole[i]) << i; }
}

}  // namespace
}  // namespace mdi_test
