// The audio family in the booted module: the test is the application. It writes a WAV file on
// the flash file system and plays it with AUDIO_Play; the multimedia task of the image plays it
// through the audio driver to the speaker sink, which hears the file's samples scaled by the
// calibrated gains, the end comes to the application's callback and the file is left as it was.
// An AMR file made by opencore-amr's encoder (with DTX) plays the same way through the VoC's
// speech program: the sink hears opencore's decoding of it.
#include <gtest/gtest.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sdk_core.h"
#include "sim/chip.h"
#include "sim/models/aif_model.h"
#include "system_boot.h"

namespace {

constexpr int kSamples = 6000;              // 0.75 s at 8000 Hz, 16-bit mono
constexpr std::size_t kLeadSilence = 4096;  // the WAV player's cleared output buffer plays first
constexpr int kAmrFrames = 60;              // 1.2 s
constexpr int kFrameSamples = 160;

const T_INTERFACE_VTBL_TAG* g_itf;
HANDLE g_appTask;
std::vector<std::uint8_t> g_file;
std::vector<std::int16_t> g_source;
const char* g_path;
AUDIO_Type_t g_type;

struct Seen {
    int created = -1, written = -1, played = -1, end = -1, waitedMs = 0;
    std::vector<std::int16_t> sink;
    std::vector<std::uint8_t> after;
    bool done = false;
} g_seen;

void OnEnd(AUDIO_Error_t result) { g_seen.end = int(result); }

void Scenario()
{
    const int32_t fd = g_itf->API_FS_Create(g_path, 0);
    g_seen.created = fd;
    if (fd < 0) { return; }
    g_seen.written = g_itf->API_FS_Write(fd, g_file.data(), uint32_t(g_file.size()));
    (void)g_itf->API_FS_Close(fd);
    sim::Chip::Current().Model<sim::AifModel>().ClearSpeaker();
    g_seen.played = int(g_itf->AUDIO_Play(g_path, g_type, OnEnd));
    for (; g_seen.end < 0 && g_seen.waitedMs < 5000; g_seen.waitedMs += 50) { g_itf->OS_Sleep(50); }
    g_seen.sink = sim::Chip::Current().Model<sim::AifModel>().Speaker();
    const int32_t back = g_itf->API_FS_Open(g_path, 0, 0);
    if (back >= 0) {
        g_seen.after.resize(g_file.size() + 16);
        const int32_t n = g_itf->API_FS_Read(back, g_seen.after.data(), uint32_t(g_seen.after.size()));
        g_seen.after.resize(n > 0 ? std::size_t(n) : 0);
        (void)g_itf->API_FS_Close(back);
    }
    g_seen.done = true;
}

void TestEntry(const void* itf)
{
    g_itf = static_cast<const T_INTERFACE_VTBL_TAG*>(itf);
    g_appTask = g_itf->OS_CreateTask([](void*) { Scenario(); }, nullptr, nullptr, 4096, 200, OS_CREATE_SUSPENDED, 0,
                                     "audio application");
    g_itf->OS_StartTask(g_appTask, nullptr);
}

void MakeWav()
{
    auto le = [](std::vector<std::uint8_t>& b, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) { b.push_back(std::uint8_t(v >> (8 * i))); }
    };
    g_file.clear();
    g_source.clear();
    for (char c : std::string("RIFF")) { g_file.push_back(std::uint8_t(c)); }
    le(g_file, 36 + kSamples * 2, 4);
    for (char c : std::string("WAVEfmt ")) { g_file.push_back(std::uint8_t(c)); }
    le(g_file, 16, 4);
    le(g_file, 1, 2);
    le(g_file, 1, 2);
    le(g_file, 8000, 4);
    le(g_file, 16000, 4);
    le(g_file, 2, 2);
    le(g_file, 16, 2);
    for (char c : std::string("data")) { g_file.push_back(std::uint8_t(c)); }
    le(g_file, kSamples * 2, 4);
    for (int i = 0; i < kSamples; ++i) {
        const auto s = std::int16_t(std::lrint(12000 * std::sin(2 * M_PI * 440 * i / 8000.0)));
        g_source.push_back(s);
        le(g_file, std::uint16_t(s), 2);
    }
}

// Half a second of tones, then near silence (the encoder's DTX sends SID and NO_DATA frames),
// at 12.2 kbit/s; g_source is opencore's decoding of the file.
void MakeAmr()
{
    g_file = {'#', '!', 'A', 'M', 'R', '\n'};
    g_source.clear();
    void* enc = Encoder_Interface_init(1);
    void* dec = Decoder_Interface_init();
    for (int f = 0; f < kAmrFrames; ++f) {
        std::int16_t pcm[kFrameSamples];
        for (int i = 0; i < kFrameSamples; ++i) {
            const int n = f * kFrameSamples + i;
            pcm[i] = n < 4000 ? std::int16_t(std::lrint(9000 * std::sin(2 * M_PI * 440 * n / 8000.0) *
                                                        std::sin(M_PI * (n % 800) / 800.0)))
                              : std::int16_t(n % 3 - 1);
        }
        std::uint8_t frame[64];
        const int bytes = Encoder_Interface_Encode(enc, MR122, pcm, frame, 0);
        g_file.insert(g_file.end(), frame, frame + bytes);
        std::int16_t out[kFrameSamples];
        Decoder_Interface_Decode(dec, frame, out, 0);
        g_source.insert(g_source.end(), out, out + kFrameSamples);
    }
    Encoder_Interface_exit(enc);
    Decoder_Interface_exit(dec);
}

// Boots the module with the file at `path`, plays it as `type` and checks that it played to its
// end, left the file as it was, and that the sink, after `lead` silent samples, is g_source
// times one gain to the sink's rounding.
void ExpectPlaysThroughTheImage(const char* path, AUDIO_Type_t type, std::size_t lead)
{
    g_path = path;
    g_type = type;
    g_seen = {};
    ASSERT_TRUE(system_test::FreshFlash());
    system_test::PlaceApplication(&TestEntry);
    sim::Board board;
    const sim::runner::Report report = sim::runner::RunModule(board, sim::Seconds(8));
    ASSERT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;
    ASSERT_TRUE(g_seen.done);
    EXPECT_GE(g_seen.created, 0);
    EXPECT_EQ(g_seen.written, int(g_file.size()));
    EXPECT_EQ(g_seen.played, int(AUDIO_ERROR_NO));
    EXPECT_EQ(g_seen.end, int(AUDIO_ERROR_END_OF_FILE));
    EXPECT_EQ(g_seen.after, g_file);
    const std::size_t n = g_source.size();
    ASSERT_GE(g_seen.sink.size(), lead + n);
    for (std::size_t i = 0; i < lead; ++i) { ASSERT_EQ(g_seen.sink[i], 0) << i; }
    double cross = 0, power = 0;
    for (std::size_t i = 0; i < n; ++i) {
        cross += double(g_seen.sink[lead + i]) * g_source[i];
        power += double(g_source[i]) * g_source[i];
    }
    const double gain = cross / power;
    ASSERT_GT(gain, 0.01) << "the speaker heard nothing of the file";
    double noise = 0, signal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double want = gain * g_source[i];
        const double d = g_seen.sink[lead + i] - want;
        noise += d * d;
        signal += want * want;
    }
    EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 40.0) << "gain " << gain;
}

TEST(SdkAudioImage, AWavFileOnTheFlashPlaysThroughTheMediaTaskToTheSpeaker)
{
    MakeWav();
    ExpectPlaysThroughTheImage("/music.wav", AUDIO_TYPE_WAV, kLeadSilence);
}

// The AMR player's ring is full of decoded frames when the output starts: no lead silence.
TEST(SdkAudioImage, AnAmrFileOnTheFlashPlaysThroughTheVocToTheSpeaker)
{
    MakeAmr();
    ExpectPlaysThroughTheImage("/speech.amr", AUDIO_TYPE_AMR, 0);
}

}  // namespace
