// The block analysis against the same formulas written again in numpy float32
// (test/tools/dtmf_reference.py): for every block the eight key energies bit for bit and the
// search's result in each mode, over keys, tones, voiced speech, noise and garbage at levels
// around and far from the thresholds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>

#include "dtmf_analysis.h"
#include "dtmf_fixture.h"
#include "sim/shell_output.h"

namespace {

using dtmf::kBlockLen;

constexpr double kRowHz[4] = {697, 770, 852, 941};
constexpr double kColumnHz[4] = {1209, 1336, 1477, 1633};

// Blocks of sines, each at its level in dBm0 with a random phase, over optional white noise.
class Blocks {
public:
    // Each sine gets one phase before the sample loop, so it runs unbroken through the block; the
    // next block draws new ones. The noise is scaled to the RMS of a sine at the same level, and
    // the default of -200 dBm0 lies far below one PCM step. An empty list leaves the noise alone.
    void Add(std::initializer_list<std::pair<double, double>> hzAndDbm0, double noiseDbm0 = -200)
    {
        std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
        std::normal_distribution<double> noise(0, dtmf_test::Amplitude(noiseDbm0) / std::numbers::sqrt2);
        std::vector<std::pair<double, double>> parts;
        for (const auto& [hz, dbm0] : hzAndDbm0) { parts.emplace_back(hz, phase(rng_)); }
        for (int n = 0; n < kBlockLen; ++n) {
            double v = noise(rng_);
            size_t i = 0;
            for (const auto& [hz, dbm0] : hzAndDbm0) {
                v += dtmf_test::Amplitude(dbm0) * std::sin(2 * std::numbers::pi * hz * n / 8000 + parts[i++].second);
            }
            // The sum can exceed 16 bits and would wrap in the cast: a row at -3 dBm0 with an 8 dB
            // louder column puts the column at +5 dBm0, above the +3.14 dBm0 of full scale. It is
            // clipped instead.
            pcm.push_back(static_cast<INT16>(std::clamp(std::lround(v), -32768L, 32767L)));
        }
    }
    void AddRaw(const std::function<INT16(int)>& sample)
    {
        for (int n = 0; n < kBlockLen; ++n) { pcm.push_back(sample(n)); }
    }
    std::mt19937& Rng() { return rng_; }
    // Blocks lie end to end without separators, so both adders must append exactly kBlockLen
    // samples.
    std::vector<INT16> pcm;

private:
    // With a fixed seed a failing block number names the same signal on the next run; an added
    // draw shifts the random parts of the blocks after it.
    std::mt19937 rng_{20261214};
};

Blocks MakeBlocks()
{
    Blocks b;
    for (int key = 0; key < 16; ++key) {
        // Key 6, for example, is row 1 and column 2: 770 Hz with 1477 Hz.
        const double row = kRowHz[key / 4];
        const double column = kColumnHz[key % 4];
        for (double dbm0 : {-3.0, -10.0, -25.0, -42.0, -45.0, -48.0}) {
            for (double offset : {0.0, 0.015, -0.015, 0.035, -0.035}) {
                for (double twist : {0.0, 4.0, -4.0, 8.0, -8.0}) {
                    b.Add({{row * (1 + offset), dbm0}, {column * (1 + offset), dbm0 + twist}});
                }
            }
            // Over noise, and with a voice's pitch or a harmonic beneath or beside it.
            b.Add({{row, dbm0}, {column, dbm0}}, dbm0 - 15);
            for (double pitch : {200.0, 250.0, 300.0, 350.0}) { b.Add({{row, dbm0}, {column, dbm0}, {pitch, dbm0 - 22}}); }
            b.Add({{row, dbm0}, {column, dbm0}, {2 * column, dbm0 - 20}});
        }
    }
    for (double hz : {1400.0, 2300.0, 1900.0}) {
        for (double dbm0 : {-3.0, -10.0, -20.0, -25.0, -30.0}) {
            for (double offset : {0.0, 0.01, -0.02}) { b.Add({{hz * (1 + offset), dbm0}}); }
            // The second tone is the double of 1400 Hz but the half of the others: 2800, 1150 and
            // 950 Hz, 25 dB down.
            b.Add({{hz, dbm0}, {hz == 1400 ? 2800 : hz == 2300 ? 1150 : 950, dbm0 - 25}});
            b.Add({{hz, dbm0}, {697, dbm0 - 8}});
        }
    }
    std::uniform_real_distribution<double> hz(100, 3900), level(-50, -3);
    for (int i = 0; i < 300; ++i) { b.Add({{hz(b.Rng()), level(b.Rng())}, {hz(b.Rng()), level(b.Rng())}}, level(b.Rng())); }
    for (int i = 0; i < 100; ++i) { b.Add({}, level(b.Rng())); }
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int i = 0; i < 50; ++i) { b.AddRaw([&](int) { return static_cast<INT16>(any(b.Rng())); }); }
    // The extremes: a constant, full-scale alternation at 4000 Hz, a square wave of six samples a
    // period (1333 Hz, close to the 1336-Hz column), and silence.
    b.AddRaw([](int) { return static_cast<INT16>(-32768); });
    b.AddRaw([](int n) { return static_cast<INT16>(n % 2 ? 32767 : -32768); });
    b.AddRaw([](int n) { return static_cast<INT16>((n / 3) % 2 ? 32767 : -32768); });
    b.AddRaw([](int) { return static_cast<INT16>(0); });
    return b;
}

TEST(DtmfReference, EveryBlocksEnergiesAndResultAreThoseOfSinglePrecisionNumpy)
{
    if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) { GTEST_SKIP() << "python3-numpy missing"; }
    const Blocks b = MakeBlocks();
    char path[] = "/tmp/dtmf_blocks_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, b.pcm.data(), b.pcm.size() * sizeof(INT16)), static_cast<ssize_t>(b.pcm.size() * sizeof(INT16)));
    close(fd);
    std::istringstream reference(sim::ShellOutput(std::string(DTMF_REFERENCE_SCRIPT) + " " + path));
    std::remove(path);
    const size_t blocks = b.pcm.size() / kBlockLen;
    size_t compared = 0;
    int keys = 0;
    std::string line;
    // Stops at the shorter of the two; compared counts the lines actually read, so a script that
    // ends early shows in the check after the loop.
    for (size_t k = 0; k < blocks && std::getline(reference, line); ++k, ++compared) {
        SCOPED_TRACE("block " + std::to_string(k));
        std::istringstream fields(line);
        const INT16* x = b.pcm.data() + k * kBlockLen;
        int expected[3];
        std::array<UINT32, 8> bits{};
        // A line holds eight bit patterns in hex, then the results for modes 0, 1 and 2 in
        // decimal. std::hex stays set on the stream, so without std::dec a result of 10 would be
        // read as 16.
        for (UINT32& v : bits) { fields >> std::hex >> v; }
        fields >> std::dec >> expected[0] >> expected[1] >> expected[2];
        for (UINT8 mode = 0; mode < 3; ++mode) {
            const int got = dtmf::dtmf_check_character(x, kBlockLen, mode);
            EXPECT_EQ(got, expected[mode]) << "mode " << int(mode);
            keys += got > 0;
        }
        std::array<UINT32, 8> ours{};
        // Compared as bits, so a difference in the last place counts. The array holds what the
        // calls above left there, so the copy has to precede the next block's calls.
        std::memcpy(ours.data(), dtmf::magnitude.data(), sizeof ours);
        EXPECT_EQ(ours, bits);
    }
    EXPECT_EQ(compared, blocks) << "the reference answered for every block";
    EXPECT_GT(keys, 1000) << "the blocks reach the characters, not only the rejections";
}

}  // namespace
