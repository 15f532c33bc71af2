// The WAV player's work per refilled half of its output buffer (4096 bytes, 1024 stereo frames at
// 44100 Hz: 23 ms) for 16-bit stereo PCM and for IMA ADPCM, on the kernel and the simulated chip
// with the media layer's test harness: the half interrupt, the event to the media task, the
// read (the file task's slots for PCM, one block at a time for ADPCM), the decoding, the folding
// on the loudspeaker and the gain. Reported in guest instructions per half where the instruction
// counter is at hand (a file of N more halves against a short one; the chip's models included),
// with the host time of the whole play. Usage: wav_bench [HALVES [pcm|ima]] (both codecs when
// none is named); `wav_bench 0 pcm|ima SECONDS` plays one file, for the counted runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "insn_count.h"
#include "media_bench_play.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kHalfSeconds = 1024.0 / 44100;
constexpr double kShortSeconds = 0.2;

// Plays a 44100 Hz stereo file of `seconds` in `codec` to its end: false when it did not end.
bool PlayOne(const std::string& codec, double seconds)
{
    return media_bench::PlayMadeFile("ffmpeg -v quiet -y -f lavfi -i 'sine=frequency=440:duration=" + std::to_string(seconds) +
                                         ":sample_rate=44100' -ac 2 -c:a " + (codec == "ima" ? "adpcm_ima_wav" : "pcm_s16le") +
                                         " -f wav FILE",
                                     MCI_TYPE_WAV, seconds);
}

}  // namespace

// Each codec in a process of its own: the media and audio mutexes are made once per start.
int main(int argc, char** argv)
{
    if (argc > 3) { return PlayOne(argv[2], std::atof(argv[3])) ? 0 : 1; }
    const int halves = argc > 1 ? std::atoi(argv[1]) : 200;
    if (argc < 3) {
        int failed = 0;
        for (const char* codec : {"pcm", "ima"}) {
            failed |= std::system((std::string(argv[0]) + " " + std::to_string(halves) + " " + codec).c_str());
        }
        return failed != 0 ? 1 : 0;
    }
    const std::string codec = argv[2];
    const double seconds = kShortSeconds + halves * kHalfSeconds;
    const auto start = Clock::now();
    if (!PlayOne(codec, seconds)) {
        std::printf("%s: the play did not end\n", codec.c_str());
        return 1;
    }
    const double hostMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%-40s %8.1f ms host for %.2f s of audio\n",
                codec == "pcm" ? "16-bit stereo PCM, 44100 Hz" : "IMA ADPCM stereo, 44100 Hz", hostMs, seconds);
    const int counted = halves / 4;
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {"0", codec, std::to_string(kShortSeconds + counted * kHalfSeconds)},
                                             {"0", codec, std::to_string(kShortSeconds)}, counted),
        "refilled half");
    return 0;
}
