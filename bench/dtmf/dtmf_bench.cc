// The DTMF detector's cost and its rejection side. The cost: guest instructions per 205-sample
// block of the device-monitor task's processing step, for a block carrying a key (every check
// runs) and for a block of noise, and per 20-ms frame cycle of a call (a frame pushed, one
// processing step), where the instruction counter is at hand (a run of N against a run of none). The rejection side, measured rather than tested, since the detector's
// own checks (not Q.24's limits) define what it hears: keys keyed with 70/65 ms at growing
// frequency offsets and shrinking durations, keys through AMR 4.75, and voiced speech (harmonic
// vowels on a moving pitch) with and without a key over it. The clock votes and the task's
// wake-up are the tests' doubles.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>

#include "dtmf_amr.h"
#include "dtmf_fixture.h"
#include "insn_count.h"

namespace {

using Clock = std::chrono::steady_clock;
using dtmf_test::Signal;

constexpr int kBlock = 205;
constexpr char kPad[] = "123A456B789C*0#D";

// `samples` of a key ('5') or of noise.
std::vector<INT16> Samples(const std::string& kind, int samples)
{
    Signal s;
    if (kind == "key") {
        s.Key('5', samples);
    } else {
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0, 3000);
        for (int n = 0; n < samples; ++n) { s.Pcm().push_back(static_cast<INT16>(std::lround(noise(rng)))); }
    }
    return s.Pcm();
}

// N blocks of `kind` through push and processing steps, a block at a time.
void RunBlocks(const std::string& kind, int blocks)
{
    std::vector<INT16> block = Samples(kind, kBlock);
    DTMF_DetectStart(dtmf_test::Collect, 0, DTMF_MODE_ALL);
    DTMF_DetectRun(0);
    for (int i = 0; i < blocks; ++i) {
        DTMF_DetectPushVoiceData(block.data(), kBlock);
        (void)DTMF_Detect_Process();
    }
    DTMF_DetectStop();
    DTMF_DetectFinish();
}

// N frame cycles of `kind` as a call feeds the detector: the voice service pushes a frame's 160
// samples, then the device-monitor task takes one processing step (its event 100 per frame).
void RunFrameCycles(const std::string& kind, int frames)
{
    constexpr int kFrame = 160, kLap = 6560;   // a whole number of frames and of blocks
    std::vector<INT16> pcm = Samples(kind, kLap);
    DTMF_DetectStart(dtmf_test::Collect, 0, DTMF_MODE_ALL);
    DTMF_DetectRun(0);
    for (int i = 0; i < frames; ++i) {
        DTMF_DetectPushVoiceData(pcm.data() + (i * kFrame) % kLap, kFrame);
        (void)DTMF_Detect_Process();
    }
    DTMF_DetectStop();
    DTMF_DetectFinish();
}

// Keys of the pad heard, of 16 per round, over `rounds` rounds starting at growing silences (so
// the keys meet the blocks at every phase).
int Heard(double dbm0, double offset, int onMs, bool amr475, int rounds, double twistDb = 0)
{
    int heard = 0;
    for (int r = 0; r < rounds; ++r) {
        Signal s;
        s.Silence(800 + 13 * r).Keys(kPad, onMs, 65, dbm0, twistDb, offset).Silence(1600);
        const std::vector<INT16> pcm = amr475 ? dtmf_test::ThroughAmr(s.Pcm(), MR475) : s.Pcm();
        heard += static_cast<int>(dtmf_test::Digits(dtmf_test::Detect(pcm)).size());
    }
    return heard;
}

// Vowels on a moving pitch: harmonics of f0 shaped by three formants, 200-ms syllables with 50-ms
// gaps; with a key over each syllable when `key` is set. Characters the detector reports.
std::string VoicedSpeech(double pitchLow, double pitchHigh, double dbm0, char key)
{
    constexpr double kFormants[4][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {570, 840, 2410}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pitch(pitchLow, pitchHigh);
    std::vector<INT16> pcm;
    double phase = 0;
    for (int syllable = 0; syllable < 40; ++syllable) {
        const double* f = kFormants[syllable % 4];
        const double f0 = pitch(rng);
        std::vector<double> weights;
        for (double h = f0; h < 3800; h += f0) {
            double w = 0;
            for (int k = 0; k < 3; ++k) { w += 1.0 / (1.0 + std::pow((h - f[k]) / 120.0, 2)) / (k + 1); }
            weights.push_back(w + 0.3 * f0 / h);   // a glottal slope under the formants
        }
        double norm = 0;
        for (double w : weights) { norm += w * w; }
        const double scale = dtmf_test::Amplitude(dbm0) * std::numbers::sqrt2 / std::sqrt(2 * norm);
        Signal keyed;
        if (key != 0) { keyed.Key(key, 1600, dbm0 - 6); }
        for (int n = 0; n < 1600; ++n) {
            const double vibrato = f0 * (1 + 0.03 * std::sin(2 * std::numbers::pi * 5 * n / 8000.0));
            phase += 2 * std::numbers::pi * vibrato / 8000.0;
            double v = 0;
            for (size_t h = 0; h < weights.size(); ++h) { v += weights[h] * std::sin((h + 1) * phase); }
            v = v * scale + (key != 0 ? keyed.Pcm()[n] : 0);
            pcm.push_back(static_cast<INT16>(std::clamp(std::lround(v), -32768L, 32767L)));
        }
        pcm.insert(pcm.end(), 400, 0);
    }
    return dtmf_test::Digits(dtmf_test::Detect(pcm));
}

void PrintRejectionSide()
{
    constexpr int kRounds = 16;
    const int keys = 16 * kRounds;
    std::printf("keys heard of %d (70-ms keys, 65-ms pauses, -10 dBm0 unless said):\n", keys);
    for (double offset : {0.0, 0.01, 0.015, 0.02, 0.025, 0.03, 0.035}) {
        std::printf("  %4.1f %% high %4d   low %4d\n", 100 * offset, Heard(-10, offset, 70, false, kRounds),
                    Heard(-10, -offset, 70, false, kRounds));
    }
    for (int ms : {20, 25, 30, 35, 40, 45, 50}) { std::printf("  %2d-ms keys  %4d\n", ms, Heard(-10, 0, ms, false, kRounds)); }
    for (double twist : {-8.0, -4.0, 4.0, 8.0}) { std::printf("  twist %+3.0f dB (columns) %4d\n", twist, Heard(-16, 0, 70, false, kRounds, twist)); }
    for (double dbm0 : {-3.0, -10.0, -25.0}) { std::printf("  AMR 4.75 at %+4.0f dBm0 %4d\n", dbm0, Heard(dbm0, 0, 70, true, kRounds)); }
    std::printf("voiced speech, 40 syllables of 200 ms, characters reported:\n");
    for (auto [low, high] : {std::pair{90.0, 140.0}, std::pair{180.0, 260.0}, std::pair{250.0, 350.0}}) {
        std::printf("  pitch %3.0f-%3.0f Hz at -10 dBm0: \"%s\"; with a '5' 6 dB below it: \"%s\"\n", low, high,
                    VoicedSpeech(low, high, -10, 0).c_str(), VoicedSpeech(low, high, -10, '5').c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3) {   // a counted run: kind, blocks
        RunBlocks(argv[1], std::atoi(argv[2]));
        return 0;
    }
    if (argc == 4) {   // a counted run: "cycle", kind, frames
        RunFrameCycles(argv[2], std::atoi(argv[3]));
        return 0;
    }
    const int blocks = 2000;
    for (const char* kind : {"key", "noise"}) {
        const auto start = Clock::now();
        RunBlocks(kind, blocks);
        const double hostUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / blocks;
        std::printf("%-48s %8.1f us host per block\n", (std::string("205-sample block, ") + kind).c_str(), hostUs);
        const int counted = 200;
        bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(argv[0], {kind, std::to_string(counted)},
                                                                            {kind, "0"}, counted),
                                      "205-sample block");
    }
    for (const char* kind : {"key", "noise"}) {
        const int counted = 250;
        std::printf("%-48s\n", (std::string("20-ms frame cycle (push 160, one step), ") + kind).c_str());
        bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(argv[0], {"cycle", kind, std::to_string(counted)},
                                                                            {"cycle", kind, "0"}, counted),
                                      "frame cycle");
    }
    PrintRejectionSide();
    return 0;
}
