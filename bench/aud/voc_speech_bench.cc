// The VoC speech program's host cost per 20-ms speech frame: one AMR 12.2 decode and one encode,
// driven through the VoC model's words and events as the voice service drives them (the uplink
// frame looped back as the next downlink frame), against the 20 ms the frame lasts. The frame
// count may be given as the first argument.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/chip.h"
#include "sim/voc_speech_harness.h"

int main(int argc, char** argv)
{
    using namespace sim::voc_speech;
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    sim::Board board;
    sim::Chip chip(board);
    VocSpeechHarness harness(chip);
    if (!harness.Open()) {
        std::printf("the speech program did not load\n");
        return 1;
    }
    Samples mic {}, speaker {};
    Downlink down {kModeAmr[7]};
    int failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        for (std::size_t i = 0; i < mic.size(); ++i) {
            const double t = static_cast<double>(f * mic.size() + i) / 8000;
            mic[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1230 * t));
        }
        bool ok = false;
        const Uplink up = harness.Frame(down, mic.data(), speaker, ok);
        failed += ok ? 0 : 1;
        down.bits = up.bits;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perFrameMs = 1000 * seconds / frames;
    std::printf("%-56s %8.3f ms host per frame (%.1f %% of real time)\n", "VoC speech program, AMR 12.2 decode + encode",
                perFrameMs, 100 * perFrameMs / 20);
    if (failed != 0 || !chip.Faults().empty()) {
        std::printf("%d frames without their interrupts, %zu model faults\n", failed, chip.Faults().size());
        return 1;
    }
    return 0;
}
