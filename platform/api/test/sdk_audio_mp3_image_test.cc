// The MPEG player in the booted module, the test as the application: an MP3
// file made by lame is written on the flash file system and played with
// AUDIO_Play; the image's media task decodes it on the VoC, and the speaker
// sink hears mpg123's decoding of the file scaled by the calibrated gains,
// every frame from the first to the last; the end reaches the callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk_core.h"
#include "sim/chip.h"
#include "sim/models/aif_model.h"
#include "system_boot.h"

namespace {

const T_INTERFACE_VTBL_TAG *g_itf;
std::vector<std::uint8_t> g_file;

struct Seen {
  int written = -1, played = -1, end = -1;
  std::vector<std::int16_t> sink;
  bool done = false;
} g_seen;

void OnEnd(AUDIO_Error_t result) { g_seen.end = int(result); }

void Scenario() {
  const int32_t fd = g_itf->API_FS_Create("/music.mp3", 0);
  if (fd < 0) {
    return;
  }
  g_seen.written =
      g_itf->API_FS_Write(fd, g_file.data(), uint32_t(g_file.size()));
  (void)g_itf->API_FS_Close(fd);
  sim::Chip::Current().Model<sim::AifModel>().ClearSpeaker();
  g_seen.played = int(g_itf->AUDIO_Play("/music.mp3", AUDIO_TYPE_MP3, OnEnd));
  for (int waited = 0; g_seen.end < 0 && waited < 8000; waited += 50) {
    g_itf->OS_Sleep(50);
  }
  g_seen.sink = sim::Chip::Current().Model<sim::AifModel>().Speaker();
  g_seen.done = true;
}

void TestEntry(const void *itf) {
  g_itf = static_cast<const T_INTERFACE_VTBL_TAG *>(itf);
  const HANDLE task =
      g_itf->OS_CreateTask([](void *) { Scenario(); }, nullptr, nullptr, 4096,
                           200, OS_CREATE_SUSPENDED, 0, "audio application");
  g_itf->OS_StartTask(task, nullptr);
}

std::vector<std::uint8_t> ReadAll(const std::string &path) {
  std::vector<std::uint8_t> bytes;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) {
      bytes.push_back(std::uint8_t(c));
    }
    std::fclose(f);
  }
  return bytes;
}

TEST(SdkAudioImage, AnMp3FileOnTheFlashPlaysAsMpg123DecodesIt) {
  if (std::system("command -v lame >/dev/null && command -v mpg123 >/dev/null "
                  "&& command -v sox >/dev/null") != 0) {
    GTEST_SKIP() << "lame, mpg123 or sox missing";
  }
  char dir[] = "/tmp/mp3imgXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  ASSERT_EQ(
      std::system(("sox -n -r 22050 -c 2 -b 16 " + d +
                   "/s.wav synth 1.0 sine 440 sine 1250 vol 0.5 && lame "
                   "--quiet -b 64 " +
                   d + "/s.wav " + d + "/m.mp3 && mpg123 -q --no-gapless -s " +
                   d + "/m.mp3 > " + d + "/m.raw")
                      .c_str()),
      0);
  g_file = ReadAll(d + "/m.mp3");
  const std::vector<std::uint8_t> raw = ReadAll(d + "/m.raw");
  (void)std::system(("rm -rf " + d).c_str());
  std::vector<std::int16_t> decoded(raw.size() / 2);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    decoded[i] = std::int16_t(raw[2 * i] | raw[2 * i + 1] << 8);
  }
  ASSERT_FALSE(decoded.empty());

  g_seen = {};
  ASSERT_TRUE(system_test::FreshFlash());
  system_test::PlaceApplication(&TestEntry);
  sim::Board board;
  const sim::runner::Report report =
      sim::runner::RunModule(board, sim::Seconds(10));
  ASSERT_EQ(report.last.reason, sim::StopReason::TimeLimit)
      << report.last.message;
  ASSERT_TRUE(g_seen.done);
  EXPECT_EQ(g_seen.written, int(g_file.size()));
  EXPECT_EQ(g_seen.played, int(AUDIO_ERROR_NO));
  EXPECT_EQ(g_seen.end, int(AUDIO_ERROR_END_OF_FILE));
  // The sink from its start is the decoding times one gain (the calibration's),
  // to its rounding.
  const std::vector<std::int16_t> &sink = g_seen.sink;
  ASSERT_GE(sink.size(), decoded.size());
  double cross = 0, power = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    cross += double(sink[i]) * decoded[i];
    power += double(decoded[i]) * decoded[i];
  }
  const double gain = cross / power;
  ASSERT_GT(gain, 0.01) << "the speaker heard nothing of the file";
  double noise = 0, signal = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const double want = gain * decoded[i];
    noise += (sink[i] - want) * (sink[i] - want);
    signal += want * want;
  }
  EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 40.0)
      << "gain " << gain;
}

} // namespace
