// The AMR player's work per 20-ms frame on the main processor: the VoC's frame interrupt, the
// event to the media task, the frame copied into the speech program's input and its decoded PCM
// into the output ring, the half interrupts and the buffer refills, on the kernel and the
// simulated chip with the media layer's test harness. Reported in guest instructions per frame
// where the instruction counter is at hand (a file of N more frames against a short one); the
// chip's models, the VoC's speech program among them, are included: `count -p` splits them off.
// Usage: amr_bench [FRAMES]; `amr_bench 0 SECONDS` plays one file, for the counted runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "insn_count.h"
#include "media_bench_play.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameSeconds = 0.02;
constexpr double kShortSeconds = 0.4;

// Plays an AMR 12.2 file of `seconds` made by sox to its end: false when it did not end.
bool PlayOne(double seconds)
{
    return media_bench::PlayMadeFile("sox -D -n -r 8000 -c 1 -t amr-nb -C 7 FILE synth " + std::to_string(seconds) +
                                         " sine 300 sine 1200 vol 0.4",
                                     MCI_TYPE_AMR, seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2) { return PlayOne(std::atof(argv[2])) ? 0 : 1; }
    const int frames = argc > 1 ? std::atoi(argv[1]) : 500;
    const double seconds = kShortSeconds + frames * kFrameSeconds;
    const auto start = Clock::now();
    if (!PlayOne(seconds)) {
        std::printf("the play did not end\n");
        return 1;
    }
    const double hostMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%-40s %8.1f ms host for %.2f s of audio\n", "AMR 12.2, 8000 Hz", hostMs, seconds);
    const int counted = frames / 4;
    bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(argv[0], {"0", std::to_string(kShortSeconds + counted * kFrameSeconds)},
                                                                       {"0", std::to_string(kShortSeconds)}, counted),
                                  "AMR frame");
    return 0;
}
