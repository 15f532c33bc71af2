// The MPEG player heard at the speaker sink: MP3 files made by lame play as
// mpg123 decodes them (every frame, first to last), AAC ADTS files made by
// ffmpeg as ffmpeg and faad decode them, ADIF files as faad decodes them; a
// Layer I stream, an AAC Main stream and a file without a frame are refused;
// damaged files end with a clear code, never hang, and leave the file system as
// it was.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <neaacdec.h>

#include "cos.h"
#include "csw_clock.h"
#include "dm_audio.h"
#include "hal_voc.h"
#include "mdi_fixture.h"
#include "mpeg_stream_check.h"
#include "sim/models/voc_media_program.h"
#include "vfs.h"

namespace mdi_test {
namespace {

// One file to play and what the sink must hear.
struct Expect {
  std::string name;
  mci_type_enum type;
  std::vector<std::int16_t> decoded;
  unsigned rate;
};

struct Heard {
  UINT32 result;
  Sink sink;
  std::vector<MCI_ERR_T> finished;
  std::vector<std::uint32_t> votes;
  std::vector<INT32> progress; // the play information at each tenth of a second
};

UINT32 g_playResult;

// Plays "/m/NAME" to its end in the application task, asking for the progress
// as it goes.
void PlayToEnd(const char *name, mci_type_enum type,
               std::vector<INT32> *progress) {
  const int fd = Open(name);
  ASSERT_GE(fd, 0);
  g_playResult = MCI_AudioPlay(0, HANDLE(fd), type, OnFinished, 0);
  if (g_playResult == MCI_ERR_NO) {
    for (int i = 0; i < 600; ++i) {
      MCI_PlayInf info{};
      (void)MCI_AudioGetPlayInformation(&info);
      progress->push_back(info.PlayProgress);
      if (WaitFinished(100)) {
        break;
      }
    }
  }
  (void)vfs_close(fd);
}

// What the HAL's start does for the VoC, before the first play.
void StartVoc() {
  clkInitVOC();
  hal_VocInit();
}

std::vector<Heard> PlayAll(const std::vector<Expect> &files) {
  static std::vector<Heard> heard;
  static const std::vector<Expect> *list;
  heard.clear();
  list = &files;
  const MediaRun run = RunMedia(
      [] {
        StartVoc();
        for (const Expect &e : *list) {
          std::vector<INT32> progress;
          PlayToEnd(e.name.c_str(), e.type, &progress);
          heard.push_back({g_playResult, TakeSink(), TakeFinished(),
                           TakeVotes(), progress});
        }
      },
      2, 120);
  EXPECT_TRUE(run.quiet) << run.message;
  EXPECT_EQ(run.writes, 0);
  return heard;
}

// The sink: `expected` within `lsb` (or, for `snrDb` > 0, above that SNR), then
// silence only.
void ExpectSinkPlays(const std::vector<std::int16_t> &sink,
                     const std::vector<std::int16_t> &expected, int lsb,
                     double snrDb) {
  ASSERT_GE(sink.size(), expected.size());
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int d = int(sink[i]) - int(expected[i]);
    signal += double(expected[i]) * expected[i];
    noise += double(d) * d;
    if (snrDb == 0) {
      ASSERT_LE(std::abs(d), lsb)
          << "sample " << i << " of " << expected.size();
    }
  }
  if (snrDb > 0) {
    EXPECT_GT(10 * std::log10(signal / std::max(noise, 1e-9)), snrDb);
  }
  for (std::size_t i = expected.size(); i < sink.size(); ++i) {
    ASSERT_EQ(sink[i], 0) << "after the last frame, sample " << i;
  }
}

// Plays `files`, checks each as above, and keeps what was heard in `heardOut`
// (when given) for a test's further comparisons.
void ExpectPlayedAsDecoded(const std::vector<Expect> &files, int lsb,
                           double snrDb,
                           std::vector<Heard> *heardOut = nullptr) {
  const std::map<std::string, Bytes> before = g_files;
  const std::vector<Heard> heard = PlayAll(files);
  if (heardOut != nullptr) {
    *heardOut = heard;
  }
  ASSERT_EQ(heard.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Expect &e = files[i];
    const Heard &h = heard[i];
    SCOPED_TRACE(e.name);
    ASSERT_FALSE(e.decoded.empty());
    ASSERT_EQ(h.result, MCI_ERR_NO);
    EXPECT_EQ(h.finished, std::vector<MCI_ERR_T>{MCI_ERR_END_OF_FILE});
    EXPECT_EQ(h.votes,
              (std::vector<std::uint32_t>{CSW_SYS_FREQ_78M, CSW_SYS_FREQ_32K}));
    EXPECT_EQ(h.sink.rate, e.rate);
    ExpectSinkPlays(h.sink.samples, e.decoded, lsb, snrDb);
    // The progress follows the file: it never goes back and reaches its end.
    ASSERT_FALSE(h.progress.empty());
    EXPECT_TRUE(std::is_sorted(h.progress.begin(), h.progress.end()));
    EXPECT_GE(h.progress.back(), 9000);
  }
  EXPECT_EQ(g_files, before);
}

class MpegPlayerTest : public testing::Test {
protected:
  void SetUp() override {
    if (!Have("lame") || !Have("mpg123") || !Have("ffmpeg")) {
      GTEST_SKIP() << "lame, mpg123 or ffmpeg missing";
    }
    dir_ = TempDir();
    g_files.clear();
  }
  void TearDown() override { (void)std::system(("rm -rf " + dir_).c_str()); }
  // Makes a file with a shell command writing to FILE, and keeps it as /m/NAME.
  std::string Make(const std::string &name, const std::string &command) {
    const std::string path = dir_ + "/" + name;
    std::string c = command;
    while (c.find("FILE") != std::string::npos) {
      c.replace(c.find("FILE"), 4, path);
    }
    while (c.find("DIR") != std::string::npos) {
      c.replace(c.find("DIR"), 3, dir_);
    }
    EXPECT_EQ(std::system((c + " 2>/dev/null").c_str()), 0) << c;
    g_files[name] = ReadHostFile(path);
    return path;
  }
  // A lame file of a two-tone source, undithered: the same bytes at every run (a dithered source
  // makes another file each time, and now and then one whose frames hold an ADTS-like header,
  // which the stream check, scanning byte by byte, takes for AAC).
  std::string MakeMp3(const std::string &name, unsigned rate, unsigned channels,
                      double seconds, const std::string &lame) {
    return Make(name, "sox -D -n -r " + std::to_string(rate) + " -c " +
                          std::to_string(channels) +
                          " -b 16 DIR/src.wav synth " +
                          std::to_string(seconds) +
                          " sine 440 sine 1250 vol 0.5 && lame --quiet " +
                          lame + " DIR/src.wav FILE");
  }
  // Every frame's samples, as mpg123 decodes them (no gapless trimming: the
  // player plays every frame of the file).
  static std::vector<std::int16_t> Mpg123(const std::string &path) {
    return DecodedBy("mpg123 -q --no-gapless -s " + path);
  }
  std::string dir_;
};

TEST_F(MpegPlayerTest, LameFilesPlayAsMpg123DecodesThem) {
  const struct {
    unsigned rate, channels;
    double seconds;
    const char *lame;
  } cases[] = {
      {8000, 1, 0.6, "-b 16"},
      {11025, 2, 0.6, "-b 32"},
      {12000, 1, 0.5, "-V 4"},
      {16000, 2, 0.5, "-b 64"},
      {22050, 1, 0.5, "-V 2"},
      {24000, 2, 0.4, "-b 96"},
      {32000, 1, 0.4, "-b 128"},
      {44100, 2, 6.0, "-V 0"}, // more than the input buffer: the file task
                               // reads on
      {48000, 2, 0.5, "-b 320"},
  };
  std::vector<Expect> files;
  for (const auto &c : cases) {
    const std::string name = "lame" + std::to_string(c.rate) + ".mp3";
    const std::string path =
        MakeMp3(name, c.rate, c.channels, c.seconds, c.lame);
    files.push_back({name, MCI_TYPE_DAF, Mpg123(path), c.rate});
  }
  ExpectPlayedAsDecoded(files, 1, 0);
}

// A restart that keeps RAM (a warm restart; the simulator's second start in one
// process) starts the media task again on a new kernel: the second start plays
// as the first, its media lock made anew.
TEST_F(MpegPlayerTest, ASecondStartOfTheMediaTaskPlaysAsTheFirst) {
  const std::string path = MakeMp3("again.mp3", 16000, 1, 0.3, "-b 32");
  const std::vector<Expect> files = {
      {"again.mp3", MCI_TYPE_DAF, Mpg123(path), 16000}};
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    ExpectPlayedAsDecoded(files, 1, 0);
  }
}

// A 4096-byte ID3v2 tag before the first frame is stepped over, and the play
// starts at the frame.
TEST_F(MpegPlayerTest, FileWithLargeId3TagPlaysFromTheFirstFrame) {
  const std::string plain = MakeMp3("plain.mp3", 44100, 2, 0.5, "-b 128");
  Bytes tagged = {'I', 'D', '3', 3,    0,
                  0,   0,   0,   0x1F, 0x76}; // 4086 bytes of body: 4096 in all
  tagged.resize(4096, 0);
  const Bytes &body = g_files["plain.mp3"];
  tagged.insert(tagged.end(), body.begin(), body.end());
  g_files.erase("plain.mp3");
  g_files["tagged.mp3"] = tagged;
  ExpectPlayedAsDecoded({{"tagged.mp3", MCI_TYPE_DAF, Mpg123(plain), 44100}}, 1,
                        0);
}

// libfaad's decoding of an ADTS stream, 16-bit, one channel for a mono stream.
// faad's command line cannot be the reference for rates up to 24 kHz: it
// assumes an implicit SBR extension there, doubles the rate and upmixes mono
// to two channels (a 16 kHz mono file comes out at 32 kHz stereo), with no
// option to stop it; its library, told not to upsample, decodes the stream as
// written. Like the command line, it returns no samples for the first frame.
std::vector<std::int16_t> FaadDecodes(const Bytes &adts, unsigned channels) {
  std::vector<std::int16_t> out;
  NeAACDecHandle faad = NeAACDecOpen();
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(faad);
  config->outputFormat = FAAD_FMT_16BIT;
  config->dontUpSampleImplicitSBR = 1;
  (void)NeAACDecSetConfiguration(faad, config);
  Bytes stream = adts;
  unsigned long rate = 0;
  unsigned char outChannels = 0;
  long at =
      NeAACDecInit(faad, stream.data(), stream.size(), &rate, &outChannels);
  while (at >= 0 && std::size_t(at) < stream.size()) {
    NeAACDecFrameInfo info{};
    const auto *pcm = static_cast<const std::int16_t *>(NeAACDecDecode(
        faad, &info, stream.data() + at, stream.size() - std::size_t(at)));
    if (info.error != 0 || info.bytesconsumed == 0) {
      break;
    }
    at += long(info.bytesconsumed);
    // A mono stream comes out on two equal channels: the first one is kept.
    const unsigned step = info.channels / channels;
    for (unsigned long i = 0; pcm != nullptr && i < info.samples; i += step) {
      out.push_back(pcm[i]);
    }
  }
  NeAACDecClose(faad);
  return out;
}

// Two float decoders of the same stream: libavcodec in the decoder program,
// ffmpeg here, sample for sample; and faad, an independent decoder, which
// drops the first frame (the sink plays it): from the second frame on, the
// sink agrees with faad too.
TEST_F(MpegPlayerTest, FfmpegAdtsFilesPlayAsFfmpegAndFaadDecodeThem) {
  std::vector<Expect> files;
  std::vector<std::vector<std::int16_t>> byFaad;
  std::vector<unsigned> channelsOf;
  for (const auto &[rate, channels] :
       {std::pair{44100u, 2u}, std::pair{16000u, 1u}, std::pair{48000u, 2u}}) {
    const std::string name = "ff" + std::to_string(rate) + ".aac";
    const std::string path = Make(
        name, "ffmpeg -v quiet -y -f lavfi -i "
              "'sine=frequency=523:duration=0.8:sample_rate=" +
                  std::to_string(rate) + "' -ac " + std::to_string(channels) +
                  " -c:a aac -b:a 96k -f adts FILE");
    files.push_back({name, MCI_TYPE_AAC,
                     DecodedBy("ffmpeg -v quiet -i " + path + " -f s16le -"),
                     rate});
    byFaad.push_back(FaadDecodes(g_files[name], channels));
    channelsOf.push_back(channels);
  }
  std::vector<Heard> heard;
  ExpectPlayedAsDecoded(files, 0, 60, &heard);
  ASSERT_EQ(heard.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name + " against faad");
    const std::vector<std::int16_t> &sink = heard[i].sink.samples;
    const std::size_t firstFrame = 1024 * channelsOf[i];
    ASSERT_GT(byFaad[i].size(), files[i].decoded.size() / 2);
    ASSERT_GE(sink.size(), firstFrame);
    ExpectSinkPlays({sink.begin() + long(firstFrame), sink.end()}, byFaad[i], 0,
                    60);
  }
}

// An ADIF stream made of an ADTS stream: an ADIF header whose program
// configuration holds the ADTS stream's profile, rate and channel, followed by
// the raw data blocks of the ADTS frames with their headers stripped.
Bytes AdifOf(const Bytes &adts) {
  Bytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = acc << 1 | ((v >> i) & 1u);
      if (++bits == 8) {
        out.push_back(std::uint8_t(acc));
        acc = 0;
        bits = 0;
      }
    }
  };
  const unsigned profile = adts[2] >> 6;
  const unsigned rateIndex = (adts[2] >> 2) & 15u;
  const unsigned channels = (adts[2] & 1u) << 2 | adts[3] >> 6;
  for (char c : std::string("ADIF")) {
    put(std::uint8_t(c), 8);
  }
  put(0, 1);      // no copyright id
  put(0, 1);      // original_copy
  put(0, 1);      // home
  put(1, 1);      // variable rate: no buffer fullness
  put(96000, 23); // bitrate
  put(0, 4);      // one program configuration
  put(0, 4);      // its element tag
  put(profile, 2);
  put(rateIndex, 4);
  put(1, 4);                     // one front element
  put(0, 4);                     // side
  put(0, 4);                     // back
  put(0, 2);                     // lfe
  put(0, 3);                     // associated data
  put(0, 4);                     // coupling
  put(0, 3);                     // no mono, stereo or matrix mixdown
  put(channels == 2 ? 1 : 0, 1); // a channel pair or a single channel
  put(0, 4);                     // its tag
  while (bits != 0) {
    put(0, 1);
  }
  put(0, 8); // no comment
  for (std::size_t at = 0; at + 7 <= adts.size();) {
    const std::size_t header = (adts[at + 1] & 1u) ? 7 : 9;
    const std::size_t length = std::size_t(adts[at + 3] & 3u) << 11 |
                               std::size_t(adts[at + 4]) << 3 |
                               adts[at + 5] >> 5;
    if (length <= header || at + length > adts.size()) {
      break;
    }
    out.insert(out.end(), adts.begin() + long(at + header),
               adts.begin() + long(at + length));
    at += length;
  }
  return out;
}

void WriteHostFile(const std::string &path, const Bytes &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  (void)std::fwrite(bytes.data(), 1, bytes.size(), f);
  (void)std::fclose(f);
}

// ADIF files, which ffmpeg cannot write: built from ffmpeg's ADTS frames, and
// played as faad decodes the same file (two float decoders: an SNR above
// 60 dB). The stereo one is longer than the input buffer, so its rest is moved
// when the buffer wraps; the other hides its header behind an ID3v2 tag of an
// odd size, which the stream check steps over byte by byte.
TEST_F(MpegPlayerTest, AdifFilesPlayAsFaadDecodesThem) {
  if (!Have("faad")) {
    GTEST_SKIP() << "faad missing";
  }
  std::vector<Expect> files;
  const struct {
    const char *name;
    unsigned rate, channels;
    double seconds;
    std::size_t tag; // bytes of ID3v2 tag before the header
  } cases[] = {{"stereo.aac", 44100, 2, 9.0, 0},
               {"mono.aac", 32000, 1, 1.0, 1001}};
  for (const auto &c : cases) {
    const std::string adts = std::string(c.name) + ".adts";
    Make(adts, "ffmpeg -v quiet -y -f lavfi -i "
               "'sine=frequency=523:duration=" +
                   std::to_string(c.seconds) +
                   ":sample_rate=" + std::to_string(c.rate) + "' -ac " +
                   std::to_string(c.channels) +
                   " -c:a aac -b:a 128k -f adts FILE");
    const Bytes adif = AdifOf(g_files[adts]);
    g_files.erase(adts);
    const std::string path = dir_ + "/" + c.name;
    WriteHostFile(path, adif);
    const std::vector<std::int16_t> decoded =
        DecodedBy("faad -q -f 2 -w " + path + " 2>/dev/null");
    ASSERT_GT(decoded.size(), c.seconds * c.rate * c.channels * 0.9)
        << "faad does not read " << c.name;
    Bytes file;
    if (c.tag != 0) {
      const std::size_t body = c.tag - 10;
      file = {'I',
              'D',
              '3',
              3,
              0,
              0,
              0,
              0,
              std::uint8_t(body >> 7),
              std::uint8_t(body & 0x7F)};
      file.resize(c.tag, 0);
    }
    file.insert(file.end(), adif.begin(), adif.end());
    g_files[c.name] = file;
    files.push_back({c.name, MCI_TYPE_AAC, decoded, c.rate});
  }
  ExpectPlayedAsDecoded(files, 0, 60);
}

// Files the player refuses at the start, and files that end early: each gives
// its code, nothing stops, and the file system is as it was.
TEST_F(MpegPlayerTest, RefusedAndDamagedFilesEndWithTheirCode) {
  MakeMp3("good.mp3", 22050, 1, 0.5, "-b 64");
  const Bytes good = g_files["good.mp3"];
  Bytes layer1;
  for (int i = 0; i < 200;
       ++i) { // Layer I frames at 32000 Hz, 32 kbit/s: 48 bytes each
    const Bytes frame = {0xFF, 0xFF, 0x18, 0xC0};
    layer1.insert(layer1.end(), frame.begin(), frame.end());
    layer1.resize(layer1.size() + 44, 0x55);
  }
  g_files["layer1.mp3"] = layer1;
  Make("main.aac",
       "ffmpeg -v quiet -y -f lavfi -i 'sine=frequency=523:duration=0.3' -c:a "
       "aac -profile:a aac_main -f adts FILE");
  g_files["empty.mp3"] = {};
  g_files["truncated.mp3"] =
      Bytes(good.begin(), good.begin() + long(good.size() / 2) + 77);
  Bytes corrupt = good;
  std::mt19937 rng(7);
  for (std::size_t i = good.size() / 3; i < corrupt.size(); ++i) {
    corrupt[i] = std::uint8_t(rng());
  }
  g_files["corrupt.mp3"] = corrupt;
  Bytes noise(30000);
  for (auto &b : noise) {
    b = std::uint8_t(rng() & 0x7F);
  } // no sync byte anywhere
  g_files["noise.mp3"] = noise;

  const struct {
    const char *name;
    mci_type_enum type;
    UINT32 result;                   // of MCI_AudioPlay
    std::vector<MCI_ERR_T> finished; // the callback's, when the play started
  } cases[] = {
      {"layer1.mp3", MCI_TYPE_DAF, MCI_ERR_ERROR, {}},
      {"main.aac", MCI_TYPE_AAC, MCI_ERR_ERROR, {}},
      {"empty.mp3", MCI_TYPE_DAF, MCI_ERR_ERROR, {}},
      {"noise.mp3", MCI_TYPE_DAF, MCI_ERR_ERROR, {}},
      {"good.mp3",
       MCI_TYPE_AAC,
       MCI_ERR_ERROR,
       {}}, // an MP3 file is no AAC stream
      {"truncated.mp3", MCI_TYPE_DAF, MCI_ERR_NO, {MCI_ERR_END_OF_FILE}},
      {"corrupt.mp3", MCI_TYPE_DAF, MCI_ERR_NO, {MCI_ERR_END_OF_FILE}},
  };
  static std::vector<Heard> heard;
  static const decltype(cases) *list = &cases;
  heard.clear();
  const std::map<std::string, Bytes> before = g_files;
  const MediaRun run = RunMedia(
      [] {
        StartVoc();
        for (const auto &c : *list) {
          std::vector<INT32> progress;
          PlayToEnd(c.name, c.type, &progress);
          heard.push_back({g_playResult, TakeSink(), TakeFinished(),
                           TakeVotes(), progress});
        }
      },
      2, 60);
  EXPECT_TRUE(run.quiet) << run.message;
  EXPECT_EQ(run.writes, 0);
  EXPECT_EQ(g_files, before);
  ASSERT_EQ(heard.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(heard[i].result, cases[i].result);
    EXPECT_EQ(heard[i].finished, cases[i].finished);
    EXPECT_EQ(heard[i].votes.back(),
              CSW_SYS_FREQ_32K); // the vote is withdrawn at every end
  }
  // The truncated file played its whole frames: as mpg123 decodes the same
  // bytes.
  const std::string path = dir_ + "/truncated.mp3";
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  (void)std::fwrite(g_files["truncated.mp3"].data(), 1,
                    g_files["truncated.mp3"].size(), f);
  (void)std::fclose(f);
  const std::vector<std::int16_t> expected = Mpg123(path);
  const std::vector<std::int16_t> &sink = heard[5].sink.samples;
  ASSERT_GE(sink.size(), expected.size() - 1152);
  for (std::size_t i = 0; i + 1152 < expected.size(); ++i) {
    ASSERT_LE(std::abs(sink[i] - expected[i]), 1) << i;
  }
}

TEST(MpegStreamCheck, HeaderCheckTakesLayersTwoAndThreeOnly) {
  EXPECT_EQ(mpeg_mpa_check_header(0xFFFB9064u),
            0); // MPEG-1 Layer III, 128 kbit/s, 44100 Hz
  EXPECT_EQ(mpeg_mpa_check_header(0xFFFD9064u), 0);  // Layer II
  EXPECT_EQ(mpeg_mpa_check_header(0xFFE39064u), 0);  // MPEG-2.5 Layer III
  EXPECT_EQ(mpeg_mpa_check_header(0xFFFF9064u), -1); // Layer I
  EXPECT_EQ(mpeg_mpa_check_header(0xFFF99064u), -1); // layer bits 00
  EXPECT_EQ(mpeg_mpa_check_header(0xFFFBF064u), -1); // bitrate index 15
  EXPECT_EQ(mpeg_mpa_check_header(0xFFFB9C64u), -1); // sampling index 3
  EXPECT_EQ(mpeg_mpa_check_header(0xFFDB9064u), -1); // sync bits incomplete
}

} // namespace
} // namespace mdi_test

namespace mdi_test {
namespace {

// What a paused and resumed play heard, and where it was.
struct PausedPlay {
  UINT32 pause = 0, resume = 0;
  INT32 progressAtPause = 0;
  Sink before, after;
  std::vector<MCI_ERR_T> finished;
};

// Plays `name` to its end with a pause 1.5 s in and a resume 0.3 s after it:
// what was heard before and after, and the run in `run`.
PausedPlay PauseAndResume(const char *name, mci_type_enum type, MediaRun &run) {
  static PausedPlay seen;
  static const char *file;
  static mci_type_enum kind;
  seen = {};
  file = name;
  kind = type;
  run = RunMedia(
      [] {
        StartVoc();
        const int fd = Open(file);
        ASSERT_EQ(MCI_AudioPlay(0, HANDLE(fd), kind, OnFinished, 0), MCI_ERR_NO);
        (void)COS_Sleep(1500);
        seen.pause = MCI_AudioPause();
        MCI_PlayInf info{};
        (void)MCI_AudioGetPlayInformation(&info);
        seen.progressAtPause = info.PlayProgress;
        seen.before = TakeSink();
        (void)COS_Sleep(300);
        seen.resume = MCI_AudioResume(HANDLE(fd));
        EXPECT_TRUE(WaitFinished(15000));
        seen.after = TakeSink();
        seen.finished = TakeFinished();
        (void)vfs_close(fd);
      },
      2, 60);
  return seen;
}

// Where the resumed play `after` starts in the reference decoding `decoded`, in
// samples: the first frame from which 20 frames past the `settle` samples that
// rebuild the decoder's history agree within 1 LSB; decoded.size() if none does.
std::size_t ResumedAt(const std::vector<std::int16_t> &after,
                      const std::vector<std::int16_t> &decoded,
                      std::size_t frame, std::size_t settle) {
  for (std::size_t f = 0; f * frame + settle + 20 * frame <= decoded.size();
       ++f) {
    bool same = true;
    for (std::size_t i = settle; i < settle + 20 * frame && same; ++i) {
      same = std::abs(after[i] - decoded[f * frame + i]) <= 1;
    }
    if (same) {
      return f * frame;
    }
  }
  return decoded.size();
}

// Pause keeps the position of the next frame to decode; resume decodes on from
// there: what the output buffer held at the pause (at most the buffer) is lost,
// nothing is heard twice.
TEST_F(MpegPlayerTest, PauseAndResumeGoOnFromTheNextFrame) {
  const std::string path = MakeMp3("long.mp3", 44100, 2, 4.0, "-b 128");
  const std::vector<std::int16_t> decoded = Mpg123(path);
  const std::map<std::string, Bytes> before = g_files;
  MediaRun run;
  const PausedPlay seen = PauseAndResume("long.mp3", MCI_TYPE_DAF, run);
  EXPECT_TRUE(run.quiet) << run.message;
  EXPECT_EQ(g_files, before);
  EXPECT_EQ(seen.pause, MCI_ERR_NO);
  EXPECT_EQ(seen.resume, MCI_ERR_NO);
  EXPECT_EQ(seen.finished, std::vector<MCI_ERR_T>{MCI_ERR_END_OF_FILE});
  EXPECT_GT(seen.progressAtPause, 2500);
  EXPECT_LT(seen.progressAtPause, 5500);

  // Before the pause: the file from its first frame.
  constexpr std::size_t kFrame = 1152 * 2; // interleaved samples of a frame
  const std::vector<std::int16_t> &a = seen.before.samples;
  ASSERT_GT(a.size(), 20 * kFrame);
  ASSERT_LE(a.size(), decoded.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_LE(std::abs(a[i] - decoded[i]), 1) << "before the pause, " << i;
  }

  // After: the frames from the resumed one on (its first frames rebuild the
  // decoder's history).
  constexpr std::size_t kSettle = 3 * kFrame;
  const std::vector<std::int16_t> &b = seen.after.samples;
  ASSERT_GT(b.size(), kSettle + 20 * kFrame);
  const std::size_t resumedAt = ResumedAt(b, decoded, kFrame, kSettle);
  ASSERT_LT(resumedAt, decoded.size())
      << "the resumed play is no stretch of the file";
  EXPECT_GE(resumedAt, a.size()) << "heard twice";
  EXPECT_LE(resumedAt - a.size(), 18432 / 2 + kFrame)
      << "more lost than the output buffer held";
  const std::size_t rest = decoded.size() - resumedAt;
  ASSERT_GE(b.size(), rest);
  for (std::size_t i = kSettle; i < rest; ++i) {
    ASSERT_LE(std::abs(b[i] - decoded[resumedAt + i]), 1)
        << "after the resume, " << i;
  }
  for (std::size_t i = rest; i < b.size(); ++i) {
    ASSERT_EQ(b[i], 0) << "after the last frame, " << i;
  }
}

// The equaliser presets during an MP3 play: each call answers 1 and the next
// frame's decoder input carries the preset less one (none for NORMAL). The
// decoder program's equaliser takes its bands from the music calibration, so
// the sink still hears mpg123's decoding. The next play starts without one.
TEST_F(MpegPlayerTest, EqualiserPresetsReachTheDecoderInputOfTheNextFrame) {
  const std::string path = MakeMp3("eq.mp3", 44100, 2, 2.5, "-b 128");
  static std::vector<std::pair<UINT32, INT16>> seen; // result, word
  static INT16 nextPlay;
  static Sink sink;
  static std::vector<MCI_ERR_T> finished;
  seen.clear();
  static constexpr AUDIO_EQ kPresets[] = {BASS,   DANCE, CLASSICAL, TREBLE,
                                   PARTY,  POP,   ROCK,      NORMAL};
  const MediaRun run = RunMedia(
      [] {
        StartVoc();
        const auto eqWord = [] {
          return *static_cast<const INT16 *>(hal_VocGetPointer(
              sim::voc_media::kWordIn + sim::voc_media::kInEqType));
        };
        int fd = Open("eq.mp3");
        ASSERT_EQ(MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_DAF, OnFinished, 0),
                  UINT32(MCI_ERR_NO));
        COS_Sleep(200);
        for (AUDIO_EQ p : kPresets) {
          const UINT32 r = MCI_AudioSetEQ(p);
          COS_Sleep(150); // past the next half's frames
          seen.push_back({r, eqWord()});
        }
        (void)MCI_AudioSetEQ(BASS);
        ASSERT_TRUE(WaitFinished());
        (void)vfs_close(fd);
        finished = TakeFinished();
        sink = TakeSink();
        fd = Open("eq.mp3");
        ASSERT_EQ(MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_DAF, OnFinished, 0),
                  UINT32(MCI_ERR_NO));
        COS_Sleep(200);
        nextPlay = eqWord();
        MCI_AudioStop();
        (void)vfs_close(fd);
      },
      2, 30);
  EXPECT_TRUE(run.quiet) << run.message;
  ASSERT_EQ(seen.size(), std::size(kPresets));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(kPresets[i]);
    EXPECT_EQ(seen[i].first, 1u);
    EXPECT_EQ(seen[i].second, INT16(kPresets[i]) - 1);
  }
  EXPECT_EQ(nextPlay, -1);
  EXPECT_EQ(finished, std::vector<MCI_ERR_T>{MCI_ERR_END_OF_FILE});
  EXPECT_EQ(sink.rate, 44100u);
  EXPECT_EQ(sink.channels, 2u);
  ExpectSinkPlays(sink.samples, Mpg123(path), 1, 0);
}

} // namespace
} // namespace mdi_test

namespace mdi_test {
namespace {

// A play whose file fails under it, then a play of a good file: the second
// starts and plays, so the first released the player (its pool, overlay, VoC
// and clock).
struct FailedPlay {
  UINT32 result = 0, nextResult = 0;
  std::vector<MCI_ERR_T> finished, nextFinished;
  std::vector<std::uint32_t> votes;
  std::size_t heard = 0; // samples the sink heard before the end
};

// The reads through "ASYNFS Task" failing mid-file, the file shrinking or
// removed while it plays, a short read at the first header: each ends with
// its code, and the player is free again.
TEST_F(MpegPlayerTest, ReadFailuresEndWithTheirCodeAndReleaseThePlayer) {
  // 160 kB at 128 kbit/s: the file task reads twice after the first buffer.
  MakeMp3("long.mp3", 44100, 2, 10.0, "-b 128");
  MakeMp3("next.mp3", 16000, 1, 0.3, "-b 32");
  const Bytes tagged = [] {
    Bytes t = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x07, 0x76}; // 1024 bytes in all
    t.resize(1024, 0);
    t.insert(t.end(), g_files["next.mp3"].begin(), g_files["next.mp3"].end());
    return t;
  }();
  g_files["tagged.mp3"] = tagged;
  struct Case {
    const char *name;
    const char *file;
    INT32 progress;
    struct {
      const char *name;
      std::size_t failAt, shortAt;
    } fault; // as ReadFault (plain: a static table of strings warns at -O3)
    void (*during)(); // done 500 ms into the play, before any read ahead
    UINT32 result;
    std::vector<MCI_ERR_T> finished;
  };
  static const Case cases[] = {
      // The third read of the file task fails: the play from the start calls
      // the file damaged, the one resumed at 20 % its end reached.
      {"read fails mid-file",
       "long.mp3",
       0,
       {"long.mp3", 100000, SIZE_MAX},
       nullptr,
       MCI_ERR_NO,
       {MCI_ERR_INVALID_FORMAT}},
      {"read fails mid-file after a seek",
       "long.mp3",
       2000,
       {"long.mp3", 100000, SIZE_MAX},
       nullptr,
       MCI_ERR_NO,
       {MCI_ERR_END_OF_FILE}},
      // Shrunk: the read ahead comes back short, which is the file's end.
      {"file shrinks",
       "long.mp3",
       0,
       {"", SIZE_MAX, SIZE_MAX},
       [] { g_files["long.mp3"].resize(90000); },
       MCI_ERR_NO,
       {MCI_ERR_END_OF_FILE}},
      // Removed: the read ahead fails.
      {"file removed",
       "long.mp3",
       0,
       {"", SIZE_MAX, SIZE_MAX},
       [] { g_files.erase("long.mp3"); },
       MCI_ERR_NO,
       {MCI_ERR_INVALID_FORMAT}},
      // The first header comes back cut: no frame, nothing starts.
      {"short read at the first header",
       "long.mp3",
       0,
       {"long.mp3", SIZE_MAX, 2},
       nullptr,
       MCI_ERR_ERROR,
       {}},
      {"short read at the header after a tag",
       "tagged.mp3",
       0,
       {"tagged.mp3", SIZE_MAX, 1024 + 3},
       nullptr,
       MCI_ERR_ERROR,
       {}},
      {"first read fails",
       "long.mp3",
       0,
       {"long.mp3", 0, SIZE_MAX},
       nullptr,
       MCI_ERR_ERROR,
       {}},
  };
  static std::vector<FailedPlay> seen;
  seen.clear();
  static const std::map<std::string, Bytes> files = g_files;
  const MediaRun run = RunMedia(
      [] {
        StartVoc();
        for (const Case &c : cases) {
          g_files = files;
          FailedPlay p;
          const int fd = Open(c.file);
          g_readFault = {c.fault.name, c.fault.failAt, c.fault.shortAt};
          p.result = MCI_AudioPlay(0, HANDLE(fd), MCI_TYPE_DAF, OnFinished,
                                   c.progress);
          if (p.result == MCI_ERR_NO) {
            (void)COS_Sleep(500);
            if (c.during != nullptr) {
              c.during();
            }
            EXPECT_TRUE(WaitFinished(30000)) << c.name;
          }
          p.finished = TakeFinished();
          p.votes = TakeVotes();
          p.heard = TakeSink().samples.size();
          (void)vfs_close(fd);
          g_readFault = {};
          const int next = Open("next.mp3");
          p.nextResult =
              MCI_AudioPlay(0, HANDLE(next), MCI_TYPE_DAF, OnFinished, 0);
          if (p.nextResult == MCI_ERR_NO) {
            EXPECT_TRUE(WaitFinished(5000)) << c.name;
          }
          p.nextFinished = TakeFinished();
          (void)TakeSink();
          (void)TakeVotes();
          (void)vfs_close(next);
          seen.push_back(p);
        }
      },
      2, 200);
  EXPECT_TRUE(run.quiet) << run.message;
  EXPECT_EQ(run.writes, 0);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    const FailedPlay &p = seen[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.finished, c.finished);
    if (c.result == MCI_ERR_NO) {
      EXPECT_EQ(p.votes.back(), CSW_SYS_FREQ_32K);
      EXPECT_GT(p.heard, 44100u * 2); // it played before the read failed
    } else {
      EXPECT_EQ(p.heard, 0u);
    }
    EXPECT_EQ(p.nextResult, MCI_ERR_NO);
    EXPECT_EQ(p.nextFinished, std::vector<MCI_ERR_T>{MCI_ERR_END_OF_FILE});
  }
}

} // namespace
} // namespace mdi_test

namespace mdi_test {
namespace {

// The frames of a 44100 Hz MPEG-1 Layer III file, by their headers.
std::vector<Bytes> Mp3Frames(const Bytes &file) {
  static constexpr unsigned kKbps[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                       112, 128, 160, 192, 224, 256, 320};
  std::vector<Bytes> frames;
  for (std::size_t at = 0; at + 4 <= file.size() && file[at] == 0xFF;) {
    const std::size_t n = 144000 * kKbps[(file[at + 2] >> 4) % 15] / 44100 +
                          ((file[at + 2] >> 1) & 1u);
    if (n == 0 || at + n > file.size()) {
      break;
    }
    frames.emplace_back(file.begin() + long(at), file.begin() + long(at + n));
    at += n;
  }
  return frames;
}

// A stream whose frames grow longer in their output (mono, then a stereo
// frame) fills a half past its end: the count of what is in the half stays
// within it, whichever frame the input ends on, and the play ends with the
// end of the file.
TEST_F(MpegPlayerTest, FrameLongerThanTheRoomLeftInAHalfIsCutThere) {
  MakeMp3("mono.mp3", 44100, 1, 1.0, "-b 64");
  MakeMp3("stereo.mp3", 44100, 2, 0.2, "-b 128");
  const std::vector<Bytes> mono = Mp3Frames(g_files["mono.mp3"]);
  const std::vector<Bytes> stereo = Mp3Frames(g_files["stereo.mp3"]);
  ASSERT_GT(mono.size(), 20u);
  ASSERT_GT(stereo.size(), 1u);
  g_files.clear();
  std::vector<Expect> files;
  // The first frame (the encoder's information) has no samples; eight fill
  // the buffer before the output starts, four a half after: one of four
  // lengths ends on the stereo frame with the half overfilled.
  for (std::size_t n = 13; n < 17; ++n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) {
      b.insert(b.end(), mono[i].begin(), mono[i].end());
    }
    b.insert(b.end(), stereo[1].begin(), stereo[1].end());
    const std::string name = "mixed" + std::to_string(n) + ".mp3";
    g_files[name] = b;
    files.push_back({name, MCI_TYPE_DAF, {}, 44100});
  }
  const std::vector<Heard> heard = PlayAll(files);
  ASSERT_EQ(heard.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    EXPECT_EQ(heard[i].result, MCI_ERR_NO);
    EXPECT_EQ(heard[i].finished, std::vector<MCI_ERR_T>{MCI_ERR_END_OF_FILE});
    EXPECT_GE(heard[i].sink.samples.size(), (13u - 1) * 1152);
  }
}

} // namespace
} // namespace mdi_test
namespace mdi_test {
namespace {

// Where the frame headers of an MPEG or ADTS stream are (their sync bytes).
std::vector<std::size_t> SyncPositions(const Bytes &b, std::uint8_t second) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] & second) == second) {
      at.push_back(i);
    }
  }
  return at;
}

// One mutation of a valid file, picked by the generator: random bytes in
// frame headers (the ADIF header for ADIF), random bytes in frame bodies, a
// stretch repeated or dropped, a cut at a random length, or nothing left.
Bytes Mutate(const Bytes &seed, bool adif, std::mt19937 &rng) {
  Bytes b = seed;
  const std::vector<std::size_t> heads =
      SyncPositions(seed, adif ? 0xFF : 0xE0);
  auto any = [&](std::size_t n) { return std::size_t(rng() % n); };
  switch (rng() % 6) {
  case 0: // headers
    for (int k = 1 + int(any(6)); k > 0; --k) {
      const std::size_t at =
          adif || heads.empty() ? any(24) : heads[any(heads.size())] + any(9);
      b[std::min(at, b.size() - 1)] = std::uint8_t(rng());
    }
    break;
  case 1: // bodies
    for (int k = 1 + int(any(40)); k > 0; --k) {
      b[any(b.size())] = std::uint8_t(rng());
    }
    break;
  case 2: { // a stretch of random bytes
    const std::size_t at = any(b.size()), n = std::min(any(600), b.size() - at);
    for (std::size_t i = 0; i < n; ++i) {
      b[at + i] = std::uint8_t(rng());
    }
    break;
  }
  case 3: { // a stretch repeated or dropped
    const std::size_t at = any(b.size()), n = std::min(any(900), b.size() - at);
    const Bytes piece(b.begin() + long(at), b.begin() + long(at + n));
    if (rng() % 2 == 0) {
      b.insert(b.begin() + long(at), piece.begin(), piece.end());
    } else {
      b.erase(b.begin() + long(at), b.begin() + long(at + n));
    }
    break;
  }
  case 4:
    b.resize(any(b.size()));
    break;
  default:
    b.resize(any(16));
    break;
  }
  return b;
}

// Mutated lame, ffmpeg ADTS and ADIF files played to their ends through the
// player and the decoder program: each play is refused with a clear code or
// ends with one, the firmware runs on, nothing is written and the clock vote
// is given back every time. The mutations are seeded: every run plays the same
// files.
TEST_F(MpegPlayerTest, FuzzedFramesEndWithAClearCode) {
  MakeMp3("seed.mp3", 22050, 2, 0.4, "-b 64");
  const std::string adts = Make("seed.aac", "ffmpeg -v quiet -y -f lavfi -i "
                                            "'sine=frequency=523:duration=0.4:"
                                            "sample_rate=32000' -ac 2 -c:a aac "
                                            "-b:a 96k -f adts FILE");
  const struct {
    Bytes seed;
    mci_type_enum type;
    bool adif;
  } seeds[] = {{g_files["seed.mp3"], MCI_TYPE_DAF, false},
               {g_files["seed.aac"], MCI_TYPE_AAC, false},
               {AdifOf(g_files["seed.aac"]), MCI_TYPE_AAC, true}};
  g_files.clear();
  constexpr int kPerSeed = 40;
  static std::vector<mci_type_enum> types;
  types.clear();
  std::mt19937 rng(4242);
  for (const auto &s : seeds) {
    for (int i = 0; i < kPerSeed; ++i) {
      g_files["fuzz" + std::to_string(types.size())] =
          Mutate(s.seed, s.adif, rng);
      types.push_back(s.type);
    }
  }
  struct Play {
    UINT32 result;
    std::vector<MCI_ERR_T> finished;
    std::vector<std::uint32_t> votes;
  };
  static std::vector<Play> plays;
  plays.clear();
  const std::map<std::string, Bytes> before = g_files;
  const MediaRun run = RunMedia(
      [] {
        StartVoc();
        for (std::size_t i = 0; i < types.size(); ++i) {
          const int fd = Open(("fuzz" + std::to_string(i)).c_str());
          Play p{MCI_AudioPlay(0, HANDLE(fd), types[i], OnFinished, 0), {}, {}};
          if (p.result == MCI_ERR_NO) {
            (void)WaitFinished(10000);
          }
          p.finished = TakeFinished();
          p.votes = TakeVotes();
          (void)TakeSink();
          (void)vfs_close(fd);
          plays.push_back(p);
        }
      },
      2, 400);
  EXPECT_TRUE(run.quiet) << run.message;
  EXPECT_EQ(run.writes, 0);
  EXPECT_EQ(g_files, before);
  ASSERT_EQ(plays.size(), types.size());
  int played = 0;
  for (std::size_t i = 0; i < plays.size(); ++i) {
    SCOPED_TRACE("fuzz" + std::to_string(i));
    const Play &p = plays[i];
    if (p.result != MCI_ERR_NO) {
      EXPECT_EQ(p.result, MCI_ERR_ERROR);
      EXPECT_TRUE(p.finished.empty());
      continue;
    }
    ++played;
    ASSERT_EQ(p.finished.size(), 1u);
    EXPECT_TRUE(p.finished[0] == MCI_ERR_END_OF_FILE ||
                p.finished[0] == MCI_ERR_INVALID_FORMAT)
        << p.finished[0];
    ASSERT_FALSE(p.votes.empty());
    EXPECT_EQ(p.votes.back(), CSW_SYS_FREQ_32K);
  }
  EXPECT_GT(played, int(plays.size()) / 2);
}

} // namespace
} // namespace mdi_test

namespace mdi_test {
namespace {

// An ADIF stream has its one header at the start and blocks without a sync
// word after it: resumed mid-file, the decoder is handed the header again
// before the block it goes on with, and plays the rest as faad decodes it.
TEST_F(MpegPlayerTest, AdifPauseAndResumeGoOnFromTheNextBlock) {
  if (!Have("faad")) {
    GTEST_SKIP() << "faad missing";
  }
  Make("long.adts", "ffmpeg -v quiet -y -f lavfi -i "
                    "'sine=frequency=523:duration=4:sample_rate=44100' -ac 2 "
                    "-c:a aac -b:a 128k -f adts FILE");
  const Bytes adif = AdifOf(g_files["long.adts"]);
  g_files.clear();
  g_files["long.aac"] = adif;
  const std::string path = dir_ + "/long.aac";
  WriteHostFile(path, adif);
  const std::vector<std::int16_t> decoded =
      DecodedBy("faad -q -f 2 -w " + path + " 2>/dev/null");
  MediaRun run;
  const PausedPlay seen = PauseAndResume("long.aac", MCI_TYPE_AAC, run);
  EXPECT_TRUE(run.quiet) << run.message;
  EXPECT_EQ(seen.pause, MCI_ERR_NO);
  EXPECT_EQ(seen.resume, MCI_ERR_NO);
  EXPECT_EQ(seen.finished, std::vector<MCI_ERR_T>{MCI_ERR_END_OF_FILE});
  // After the resume: a stretch of the file from a block on (the first two
  // blocks rebuild the decoder's overlap), up to the file's end.
  constexpr std::size_t kFrame = 1024 * 2;
  constexpr std::size_t kSettle = 2 * kFrame;
  const std::vector<std::int16_t> &b = seen.after.samples;
  ASSERT_GT(b.size(), kSettle + 20 * kFrame);
  const std::size_t resumedAt = ResumedAt(b, decoded, kFrame, kSettle);
  ASSERT_LT(resumedAt, decoded.size())
      << "the resumed play is no stretch of the file";
  EXPECT_GE(resumedAt + kFrame, seen.before.samples.size()) << "heard twice";
  // The decoder restarted with the header: its rounding may differ now and
  // then from one that ran through (an SNR above 60 dB, as for two decoders).
  ExpectSinkPlays(
      std::vector<std::int16_t>(b.begin() + long(kSettle), b.end()),
      std::vector<std::int16_t>(decoded.begin() + long(resumedAt + kSettle),
                                decoded.end()),
      0, 60);
}

} // namespace
} // namespace mdi_test
