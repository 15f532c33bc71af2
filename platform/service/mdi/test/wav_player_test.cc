// The WAV player heard at the speaker sink: files made by sox and ffmpeg play exactly as those
// programs decode them (stereo folded on the loudspeaker), the header's refusals name their
// error and leave the file system alone, and the data chunk's size, not the file's, ends a play.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cos.h"
#include "csw_clock.h"
#include "dm_audio.h"
#include "mdi_fixture.h"
#include "vfs.h"

namespace mdi_test {
namespace {

constexpr std::size_t kLeadSilence = 4096;   // the cleared output buffer plays first: 8192 bytes

std::vector<std::int16_t> Fold(const std::vector<std::int16_t>& stereo)
{
    std::vector<std::int16_t> out(stereo.size());
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        out[i] = out[i + 1] = std::int16_t(stereo[i] / 2 + stereo[i + 1] / 2);
    }
    return out;
}

// Plays "/m/NAME" to its end in the application task: the play's result.
UINT32 g_playResult;
void PlayToEnd(const char* name)
{
    const int fd = Open(name);
    ASSERT_GE(fd, 0);
    g_playResult = MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_WAV, OnFinished, 0);
    if (g_playResult == MCI_ERR_NO) { EXPECT_TRUE(WaitFinished()); }
    (void)vfs_close(fd);
}

// The sink: the lead silence, then `expected`, then silence only.
void ExpectSinkPlays(const std::vector<std::int16_t>& sink, const std::vector<std::int16_t>& expected)
{
    ASSERT_GE(sink.size(), kLeadSilence + expected.size());
    for (std::size_t i = 0; i < kLeadSilence; ++i) { ASSERT_EQ(sink[i], 0) << "lead " << i; }
    for (std::size_t i = 0; i < expected.size(); ++i) { ASSERT_EQ(sink[kLeadSilence + i], expected[i]) << "sample " << i; }
    for (std::size_t i = kLeadSilence + expected.size(); i < sink.size(); ++i) {
        ASSERT_EQ(sink[i], 0) << "after the data, sample " << i - kLeadSilence;
    }
}

// One file to play and what the sink must hear.
struct Expect {
    std::string name;
    std::vector<std::int16_t> decoded;
    unsigned rate, channels;
    int itf;
};

// What one play left: the result, the sink, the ends and votes, the file as it is after.
struct Heard {
    UINT32 result;
    Sink sink;
    std::vector<MCI_ERR_T> finished;
    std::vector<std::uint32_t> votes;
};

// Plays each file to its end in one run, on its interface.
std::vector<Heard> PlayAll(const std::vector<Expect>& files)
{
    static std::vector<Heard> heard;
    static const std::vector<Expect>* list;
    heard.clear();
    list = &files;
    const MediaRun run = RunMedia([] {
        for (const Expect& e : *list) {
            audioItf = AUD_ITF_T(e.itf);
            PlayToEnd(e.name.c_str());
            heard.push_back({g_playResult, TakeSink(), TakeFinished(), TakeVotes()});
        }
    }, 2, 60);
    EXPECT_TRUE(run.quiet) << run.message;
    EXPECT_EQ(run.writes, 0);
    return heard;
}

// The plays sounded as decoded (stereo folded on the loudspeaker), ended once with the end of
// the file and withdrew their votes.
void ExpectPlayedAsDecoded(const std::vector<Expect>& files)
{
    const std::map<std::string, Bytes> before = g_files;
    const std::vector<Heard> heard = PlayAll(files);
    ASSERT_EQ(heard.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Expect& e = files[i];
        const Heard& h = heard[i];
        SCOPED_TRACE(e.name);
        ASSERT_FALSE(e.decoded.empty());
        ASSERT_EQ(h.result, MCI_ERR_NO);
        EXPECT_EQ(h.finished, std::vector<MCI_ERR_T> {MCI_ERR_END_OF_FILE});
        EXPECT_EQ(h.votes, (std::vector<std::uint32_t> {CSW_SYS_FREQ_78M, CSW_SYS_FREQ_32K}));
        EXPECT_EQ(h.sink.rate, e.rate);
        const bool folded = e.channels == 2 && e.itf == 2;   // the mono loudspeaker: both sides alike
        EXPECT_EQ(h.sink.channels, e.channels);
        ExpectSinkPlays(h.sink.samples, folded ? Fold(e.decoded) : e.decoded);
    }
    EXPECT_EQ(g_files, before);
}

class WavPlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!Have("sox") || !Have("ffmpeg")) { GTEST_SKIP() << "sox or ffmpeg missing"; }
        dir_ = TempDir();
        g_files.clear();
    }
    void TearDown() override { (void)std::system(("rm -rf " + dir_).c_str()); }
    // Makes a file with a shell command writing to FILE, and keeps it as /m/NAME.
    std::string Make(const std::string& name, const std::string& command)
    {
        const std::string path = dir_ + "/" + name;
        std::string c = command;
        c.replace(c.find("FILE"), 4, path);
        EXPECT_EQ(std::system((c + " 2>/dev/null").c_str()), 0) << c;
        g_files[name] = ReadHostFile(path);
        return path;
    }
    std::string dir_;
};

TEST_F(WavPlayerTest, SoxPcmFilesPlayAsSoxDecodesThem)
{
    const struct {
        unsigned rate, bits, channels;
        double seconds;
        int itf;
    } cases[] = {
        {8000, 16, 1, 0.3, 2},  {11025, 8, 1, 0.3, 2},  {12000, 16, 2, 0.3, 2}, {16000, 8, 2, 0.3, 2},
        {22050, 16, 1, 0.3, 2}, {24000, 16, 2, 0.2, 1}, {32000, 8, 1, 0.2, 2},
        {44100, 16, 2, 0.7, 2},   // more than the 64 KB read at the start: the file task reads the rest
        {48000, 16, 1, 0.8, 0},   // the receiver is not a media output: the player takes the headset
    };
    std::vector<Expect> files;
    for (const auto& c : cases) {
        const std::string name = "sox" + std::to_string(c.rate) + ".wav";
        const std::string path =
            Make(name, "sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " +
                           std::to_string(c.bits) + " FILE synth " + std::to_string(c.seconds) +
                           " sine 440 sine 1000 vol 0.6");
        files.push_back({name, DecodedBy("sox " + path + " -t raw -e signed -b 16 -"), c.rate, c.channels, c.itf});
    }
    ExpectPlayedAsDecoded(files);
}

TEST_F(WavPlayerTest, FfmpegFilesWithListAndFactChunksPlayAsFfmpegDecodesThem)
{
    const struct {
        const char* name;
        const char* codec;
        unsigned rate, channels;
    } cases[] = {
        {"ff_pcm.wav", "pcm_s16le", 22050, 2},      // a "LIST" chunk before the data
        {"ff_u8.wav", "pcm_u8", 8000, 1},
        {"ff_ima.wav", "adpcm_ima_wav", 16000, 1},  // "fact" and "LIST"
        {"ff_ima2.wav", "adpcm_ima_wav", 44100, 2},
        {"ff_ms.wav", "adpcm_ms", 11025, 2},
        {"ff_alaw.wav", "pcm_alaw", 8000, 1},
    };
    std::vector<Expect> files;
    for (const auto& c : cases) {
        const std::string path = Make(c.name, std::string("ffmpeg -y -f lavfi -i 'sine=frequency=523:duration=0.4:sample_rate=") +
                                                  std::to_string(c.rate) + "' -ac " + std::to_string(c.channels) +
                                                  " -c:a " + c.codec + " FILE");
        const Bytes& f = g_files[c.name];
        ASSERT_NE(std::search(f.begin(), f.end(), std::begin("LIST"), std::end("LIST") - 1), f.end());
        files.push_back({c.name, DecodedBy("ffmpeg -v quiet -i " + path + " -f s16le -"), c.rate, c.channels, 2});
    }
    ExpectPlayedAsDecoded(files);
}

// sox's own ADPCM decoders round differently from libavcodec's, and the differences carry from
// sample to sample (up to 5 LSB for IMA, 52 for Microsoft ADPCM on this tone): the sink equals
// ffmpeg's decoding of sox's files, and sox's decoding agrees with it above 50 dB SNR.
TEST_F(WavPlayerTest, SoxAdpcmFilesPlayAsFfmpegDecodesThemAndCloseToSox)
{
    std::vector<Expect> files;
    std::vector<std::vector<std::int16_t>> bySox;
    for (const char* encoding : {"ima-adpcm", "ms-adpcm"}) {
        const std::string name = std::string("sox_") + encoding + ".wav";
        const std::string path = Make(name, std::string("sox -n -r 8000 -c 1 -e ") + encoding + " FILE synth 0.5 sine 300 vol 0.5");
        files.push_back({name, DecodedBy("ffmpeg -v quiet -i " + path + " -f s16le -"), 8000, 1, 2});
        bySox.push_back(DecodedBy("sox " + path + " -t raw -e signed -b 16 -"));
    }
    ExpectPlayedAsDecoded(files);
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f].name);
        ASSERT_EQ(bySox[f].size(), files[f].decoded.size());
        double signal = 0, noise = 0;
        for (std::size_t i = 0; i < bySox[f].size(); ++i) {
            const double d = double(bySox[f][i]) - files[f].decoded[i];
            signal += double(bySox[f][i]) * bySox[f][i];
            noise += d * d;
        }
        EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 50.0);
    }
}

// A little-endian 16-bit PCM WAV of `samples` in memory, with chunks to add after "data".
Bytes Wav(unsigned rate, unsigned channels, unsigned bits, const Bytes& data, const Bytes& trailer = {})
{
    auto le32 = [](Bytes& b, std::uint32_t v) { for (int i = 0; i < 4; ++i) { b.push_back(std::uint8_t(v >> (8 * i))); } };
    auto le16 = [](Bytes& b, std::uint16_t v) { b.push_back(std::uint8_t(v)); b.push_back(std::uint8_t(v >> 8)); };
    Bytes b {'R', 'I', 'F', 'F'};
    le32(b, std::uint32_t(36 + data.size() + trailer.size()));
    for (char c : std::string("WAVEfmt ")) { b.push_back(std::uint8_t(c)); }
    le32(b, 16);
    le16(b, 1);
    le16(b, std::uint16_t(channels));
    le32(b, rate);
    le32(b, rate * channels * bits / 8);
    le16(b, std::uint16_t(channels * bits / 8));
    le16(b, std::uint16_t(bits));
    for (char c : std::string("data")) { b.push_back(std::uint8_t(c)); }
    le32(b, std::uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), trailer.begin(), trailer.end());
    return b;
}

TEST_F(WavPlayerTest, EightBitValuesBecomeSixteenBitAroundZero)
{
    g_files["u8.wav"] = Wav(8000, 1, 8, Bytes {128, 255, 0, 1, 127, 129});
    ExpectPlayedAsDecoded({{"u8.wav", {0, 32512, -32768, -32512, -256, 256}, 8000, 1, 2}});
}

// The data chunk's size ends the play: a chunk after it is not noise, and what a short last read
// leaves of the half is silence, not the samples of an earlier slot.
TEST_F(WavPlayerTest, PlaysTheDataChunkOnlyWithTheLastHalfPaddedWithSilence)
{
    Bytes data;
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 70000; ++i) {   // 140000 bytes: slots past the first 64 KB and a short last one
        const auto s = std::int16_t((i * 37) % 20000 - 10000 + 1);
        samples.push_back(s);
        data.push_back(std::uint8_t(s));
        data.push_back(std::uint8_t(std::uint16_t(s) >> 8));
    }
    Bytes trailer {'L', 'I', 'S', 'T', 8, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 'x', 'x', 'x'};
    Bytes id3 {'i', 'd', '3', ' ', 4, 0, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    trailer.insert(trailer.end(), id3.begin(), id3.end());
    g_files["tail.wav"] = Wav(16000, 1, 16, data, trailer);
    // A data size past the end of the file plays what the file holds.
    Bytes cut = Wav(16000, 1, 16, Bytes(data.begin(), data.begin() + 10002));
    cut[40] = 0xFF;
    cut[41] = 0xFF;
    g_files["cut.wav"] = cut;
    // A fixed 186-byte chunk between "WAVE" and "fmt " is passed over.
    const Bytes plain = Wav(16000, 1, 16, Bytes(data.begin(), data.begin() + 3000));
    Bytes bext(plain.begin(), plain.begin() + 12);
    const Bytes chunk {'b', 'e', 'x', 't', 186, 0, 0, 0};
    bext.insert(bext.end(), chunk.begin(), chunk.end());
    bext.insert(bext.end(), 186, 0x55);
    bext.insert(bext.end(), plain.begin() + 12, plain.end());
    g_files["bext.wav"] = bext;
    ExpectPlayedAsDecoded({{"tail.wav", samples, 16000, 1, 2},
                           {"cut.wav", std::vector<std::int16_t>(samples.begin(), samples.begin() + 5001), 16000, 1, 2},
                           {"bext.wav", std::vector<std::int16_t>(samples.begin(), samples.begin() + 1500), 16000, 1, 2}});
}

// Each refusal names its error, plays nothing, withdraws the clock vote and writes nothing.
TEST_F(WavPlayerTest, BadHeadersAreRefusedWithTheirErrors)
{
    const Bytes good = Wav(44100, 2, 16, Bytes(4000, 1));
    auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    auto chunkBeforeData = [&](const Bytes& chunk) {
        Bytes b(good.begin(), good.begin() + 36);
        b.insert(b.end(), chunk.begin(), chunk.end());
        b.insert(b.end(), good.begin() + 36, good.end());
        return b;
    };
    const struct {
        const char* what;
        Bytes file;
        MCI_ERR_T error;
    } cases[] = {
        {"block align 3", with(32, {3, 0}), MCI_ERR_BAD_FORMAT},
        {"96000 Hz", Wav(96000, 2, 16, Bytes(4000, 1)), MCI_ERR_INVALID_FORMAT},
        {"an empty data chunk", Wav(8000, 1, 16, {}), MCI_ERR_END_OF_FILE},
        {"not RIFF", with(0, {'R', 'I', 'F', 'X'}), MCI_ERR_BAD_FORMAT},
        {"three channels", with(22, {3, 0}), MCI_ERR_BAD_FORMAT},
        {"24-bit PCM", with(34, {24, 0}), MCI_ERR_BAD_FORMAT},
        {"a wrong byte rate", with(28, {1, 2, 3, 4}), MCI_ERR_BAD_FORMAT},
        {"a truncated header", Bytes(good.begin(), good.begin() + 30), MCI_ERR_ERROR},
        {"a header without its data chunk", Bytes(good.begin(), good.begin() + 38), MCI_ERR_ERROR},
        {"an unknown chunk before the data", chunkBeforeData({'j', 'u', 'n', 'k', 2, 0, 0, 0, 0, 0}), MCI_ERR_BAD_FORMAT},
        {"a fact chunk of 5 bytes", chunkBeforeData({'f', 'a', 'c', 't', 5, 0, 0, 0, 0, 0, 0, 0, 0}), MCI_ERR_BAD_FORMAT},
        {"a LIST chunk followed by no data chunk",
         chunkBeforeData({'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O', 'j', 'u', 'n', 'k', 0, 0, 0, 0}),
         MCI_ERR_BAD_FORMAT},
        {"an unknown compressed format", with(20, {0x34, 0x12, 2, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0}),
         MCI_ERR_INVALID_FORMAT},
        {"a compressed format without blocks", with(20, {0x11, 0, 2, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0}),
         MCI_ERR_BAD_FORMAT},
        {"an empty file", Bytes {}, MCI_ERR_CANNOT_OPEN_FILE},
    };
    for (const auto& c : cases) { g_files[c.what] = c.file; }
    const std::map<std::string, Bytes> before = g_files;
    static std::vector<UINT32> results;
    results.clear();
    const MediaRun run = RunMedia([&cases] {
        for (const auto& c : cases) {
            const int fd = Open(c.what);
            results.push_back(MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_WAV, OnFinished, 0));
            (void)vfs_close(fd);
        }
    });
    ASSERT_EQ(results.size(), std::size(cases));
    std::vector<std::uint32_t> votes;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], UINT32(cases[i].error)) << cases[i].what;
        votes.insert(votes.end(), {CSW_SYS_FREQ_78M, CSW_SYS_FREQ_32K});
    }
    EXPECT_EQ(run.votes, votes);
    EXPECT_TRUE(run.finished.empty());
    EXPECT_EQ(run.writes, 0);
    EXPECT_EQ(g_files, before);
    for (std::int16_t s : run.sink) { ASSERT_EQ(s, 0); }
    EXPECT_TRUE(run.quiet) << run.message;   // nothing left running
}

// A pause closes the player where it stands; the resume goes back by the output buffer's 8192
// bytes and, for IMA ADPCM, forward to the start of a block: the second part plays the decoding
// from a block's first sample on, repeating a little and skipping nothing.
TEST_F(WavPlayerTest, ResumingImaAdpcmStartsAtABlock)
{
    const std::string path = Make("ima.wav", "ffmpeg -y -f lavfi -i 'sine=frequency=440:duration=6:sample_rate=8000' -c:a adpcm_ima_wav FILE");
    const std::vector<std::int16_t> decoded = DecodedBy("ffmpeg -v quiet -i " + path + " -f s16le -");
    const Bytes& f = g_files["ima.wav"];
    const unsigned blockAlign = f[32] | f[33] << 8;
    ASSERT_EQ(blockAlign, 1024u);
    constexpr std::size_t kSamplesPerBlock = (1024 - 4) * 2 + 1;
    static Sink before, after;
    static std::vector<MCI_ERR_T> ends;
    static std::vector<UINT32> results;
    results.clear();
    const MediaRun run = RunMedia([] {
        const int fd = Open("ima.wav");
        results.push_back(MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_WAV, OnFinished, 0));
        COS_Sleep(4000);
        results.push_back(MCI_AudioPause());
        before = TakeSink();
        COS_Sleep(300);
        results.push_back(MCI_AudioResume(HANDLE(fd)));
        EXPECT_TRUE(WaitFinished());
        after = TakeSink();
        ends = TakeFinished();
        (void)vfs_close(fd);
    });
    EXPECT_EQ(results, (std::vector<UINT32> {0, 0, 0}));
    EXPECT_EQ(ends, std::vector<MCI_ERR_T> {MCI_ERR_END_OF_FILE});
    EXPECT_EQ(run.votes, (std::vector<std::uint32_t> {CSW_SYS_FREQ_78M, CSW_SYS_FREQ_32K, CSW_SYS_FREQ_78M, CSW_SYS_FREQ_32K}));
    // The first part: the decoding from its start, as far as it went.
    ASSERT_GT(before.samples.size(), kLeadSilence + 3 * kSamplesPerBlock);
    const std::size_t heard = before.samples.size() - kLeadSilence;
    for (std::size_t i = 0; i < heard && i < decoded.size(); ++i) { ASSERT_EQ(before.samples[kLeadSilence + i], decoded[i]) << i; }
    // The second part starts at a block inside what was heard, and plays to the end.
    std::size_t from = decoded.size();
    for (std::size_t b = 0; b * kSamplesPerBlock < decoded.size(); ++b) {
        const std::size_t j = b * kSamplesPerBlock;
        if (std::equal(decoded.begin() + std::ptrdiff_t(j), decoded.begin() + std::ptrdiff_t(std::min(j + 64, decoded.size())),
                       after.samples.begin() + kLeadSilence)) {
            from = j;
            break;
        }
    }
    ASSERT_LT(from, decoded.size()) << "the resumed play starts at no block";
    EXPECT_GT(from, 0u);
    EXPECT_LE(from, heard);
    ExpectSinkPlays(after.samples, std::vector<std::int16_t>(decoded.begin() + std::ptrdiff_t(from), decoded.end()));
}

// Headers with random bytes: whatever the player makes of them, it answers, ends and keeps its
// clock votes balanced; nothing is written.
TEST_F(WavPlayerTest, FuzzedHeadersNeverHangOrWrite)
{
    const std::string path = Make("seed.wav", "ffmpeg -y -f lavfi -i 'sine=frequency=440:duration=0.05:sample_rate=8000' -c:a adpcm_ima_wav FILE");
    const Bytes seed = g_files["seed.wav"];
    std::mt19937 rng(63);
    constexpr int kFiles = 120;
    for (int i = 0; i < kFiles; ++i) {
        Bytes b = seed;
        const int flips = 1 + int(rng() % 6);
        for (int f = 0; f < flips; ++f) { b[rng() % std::min<std::size_t>(b.size(), 100)] = std::uint8_t(rng()); }
        if (i % 10 == 9) { b.resize(rng() % b.size()); }
        g_files["fuzz" + std::to_string(i)] = b;
    }
    static int played;
    played = 0;
    const MediaRun run = RunMedia([] {
        for (int i = 0; i < kFiles; ++i) {
            const int fd = Open(("fuzz" + std::to_string(i)).c_str());
            if (MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_WAV, OnFinished, 0) == MCI_ERR_NO) {
                ++played;
                COS_Sleep(30);
                (void)MCI_AudioStop();
            }
            (void)vfs_close(fd);
        }
    }, 2, 60);
    EXPECT_TRUE(run.quiet) << run.message;
    EXPECT_EQ(run.writes, 0);
    ASSERT_FALSE(run.votes.empty());
    EXPECT_EQ(run.votes.back(), CSW_SYS_FREQ_32K);
    EXPECT_GT(played, 0);
}

}  // namespace
}  // namespace mdi_test
