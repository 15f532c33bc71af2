// The music equaliser's words against the cookbook written again in numpy with
// the same quantisation, and the bands the calibration can get wrong.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "hal_os_port_double.h"
#include "sim/shell_output.h"
#include "vpp_music_eq.h"

namespace {

using Words = std::array<int, 6>;

struct Band {
    int type, gain, param, freq;
};

CALIB_AUDIO_IIR_EQ_T Eq(const std::vector<Band>& bands)
{
    CALIB_AUDIO_IIR_EQ_T eq {};
    for (std::size_t b = 0; b < bands.size(); ++b) {
        eq.band[b].type = static_cast<INT16>(bands[b].type);
        eq.band[b].gain = static_cast<INT16>(bands[b].gain);
        eq.band[b].param = static_cast<INT16>(bands[b].param);
        eq.band[b].freq = static_cast<INT16>(bands[b].freq);
    }
    return eq;
}

Words Of(const CALIB_AUDIO_IIR_EQ_BAND_T& b) { return {b.num[0], b.num[1], b.num[2], b.den[0], b.den[1], b.den[2]}; }

// One band computed alone (band 0 of interface 0).
Words One(Band band, int fs)
{
    CALIB_AUDIO_IIR_EQ_T eq = Eq({band});
    calc_coeffs_for_voc(&eq, fs, 0);
    return Of(eq.band[0]);
}

constexpr Words kPass {16384, 0, 0, 16384, 0, 0};

TEST(VppMusicEq, EveryTypeAtEveryRateIsTheCookbooksInNumpy)
{
    if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) { GTEST_SKIP() << "python3-numpy missing"; }
    const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    const int gains[] = {-24, -12, -3, 0, 5, 12, 0x0106, 0x01F4};
    const int params[] = {0, 1, 3, 7, 14, 40, 200, 700, -7};
    const int freqs[] = {0, 40, 100, 1000, 3150, 5512, 8000, 12000, 20000, 24000, 40000};
    std::vector<std::array<int, 5>> cases;
    for (int type = 0; type <= 6; ++type) {
        for (int fs : rates) {
            for (int g : gains) {
                for (int p : params) {
                    for (int f : freqs) { cases.push_back({type, g, p, f, fs}); }
                }
            }
        }
    }
    char path[] = "/tmp/vpp_eq_cases_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text;
    for (const auto& c : cases) {
        text += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " " +
                std::to_string(c[3]) + " " + std::to_string(c[4]) + "\n";
    }
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    std::istringstream reference(sim::ShellOutput(std::string(VPP_EQ_REFERENCE_SCRIPT) + " < " + path));
    std::remove(path);

    const Words kept {11, 22, 33, 44, 55, 66};
    std::size_t compared = 0, exact = 0, saturated = 0, passedThrough = 0;
    std::string line;
    for (const auto& c : cases) {
        if (!std::getline(reference, line)) { break; }
        ++compared;
        SCOPED_TRACE("type " + std::to_string(c[0]) + " gain " + std::to_string(c[1]) + " param " +
                     std::to_string(c[2]) + " freq " + std::to_string(c[3]) + " fs " + std::to_string(c[4]));
        // The slot holds a known pattern first: a band of unknown type leaves it.
        coeffs[0][0] = {{11, 22, 33}, {44, 55, 66}};
        const Words got = One({c[0], c[1], c[2], c[3]}, c[4]);
        Words want {};
        if (line == "keep") {
            want = kept;
        } else {
            std::istringstream f(line);
            for (int& w : want) { f >> w; }
        }
        bool same = true;
        for (std::size_t k = 0; k < 6; ++k) {
            // Two builds of the same double arithmetic may differ in the last bit of
            // a cosine, which moves a word across its rounding point: one LSB.
            EXPECT_NEAR(got[k], want[k], 1) << "word " << k;
            same = same && got[k] == want[k];
        }
        exact += same;
        saturated += std::find(want.begin(), want.end(), 32767) != want.end() ||
                     std::find(want.begin(), want.end(), -32767) != want.end();
        passedThrough += want == kPass;
    }
    EXPECT_EQ(compared, cases.size()) << "the reference answered for every case";
    EXPECT_GE(exact * 1000, compared * 998) << exact << " of " << compared << " exact";
    // The table reaches the saturated words and the pass-through bands, not only
    // plain filters.
    EXPECT_GT(saturated, 100u);
    EXPECT_GT(passedThrough, 1000u);
}

TEST(VppMusicEq, PlainBandsKnownByHand)
{
    // Butterworth low-pass at 1000 Hz and 44100 Hz: b = (1 - cos w0) / 2 / a0 ...
    EXPECT_EQ(One({LPF, 0, 7, 1000}, 44100), (Words {75, 151, 75, 16384, 29475, -13394}));
    // Skip, and a band above half the rate whatever its type, pass the signal.
    EXPECT_EQ(One({SKIP, 12, 7, 1000}, 44100), kPass);
    EXPECT_EQ(One({peakingEQ, 12, 7, 12000}, 22050), kPass);
    EXPECT_EQ(One({6, 12, 7, 12000}, 22050), kPass);
    // The gain is the low byte: 0x0106 is +6 dB, 0x00FA is -6 dB.
    EXPECT_EQ(One({peakingEQ, 0x0106, 7, 1000}, 8000), One({peakingEQ, 6, 7, 1000}, 8000));
    EXPECT_EQ(One({highShelf, 0x00FA, 7, 1000}, 8000), One({highShelf, -6, 7, 1000}, 8000));
    EXPECT_NE(One({peakingEQ, 6, 7, 1000}, 8000), One({peakingEQ, 0, 7, 1000}, 8000));
    // A peak or shelf of 0 dB is flat: its numerator is its denominator.
    for (int type : {peakingEQ, lowShelf, highShelf}) {
        const Words w = One({type, 0, 7, 2500}, 32000);
        EXPECT_EQ(w[3], 16384) << type;
        EXPECT_NEAR(w[0], 16384, 1) << type;
        EXPECT_NEAR(w[1], -w[4], 1) << type;
        EXPECT_NEAR(w[2], -w[5], 1) << type;
    }
}

TEST(VppMusicEq, AllSevenBandsLandInTheirSlotsAndTheRecord)
{
    CALIB_AUDIO_IIR_EQ_T eq = Eq({{LPF, 0, 7, 1000},
                                  {SKIP, 0, 0, 0},
                                  {peakingEQ, 6, 7, 1000},
                                  {highShelf, 3, 7, 4000},
                                  {lowShelf, -3, 7, 200},
                                  {HPF, 0, 7, 100},
                                  {peakingEQ, -12, 14, 8000}});
    eq.flag = 1;
    calc_coeffs_for_voc(&eq, 48000, 3);
    EXPECT_EQ(eq.flag, 1);
    for (int b = 0; b < 7; ++b) {
        const Words w = Of(eq.band[b]);
        EXPECT_EQ(w, (Words {coeffs[3][b].num[0], coeffs[3][b].num[1], coeffs[3][b].num[2], coeffs[3][b].den[0],
                             coeffs[3][b].den[1], coeffs[3][b].den[2]}))
            << b;
        EXPECT_EQ(w, One({eq.band[b].type, eq.band[b].gain, eq.band[b].param, eq.band[b].freq}, 48000)) << b;
    }
    // An interface outside the table writes nothing.
    CALIB_AUDIO_IIR_EQ_T before = eq;
    calc_coeffs_for_voc(&eq, 8000, 6);
    calc_coeffs_for_voc(&eq, 8000, -1);
    EXPECT_EQ(std::memcmp(&before, &eq, sizeof eq), 0);
}

TEST(VppMusicEq, BandsWithoutFiniteCoefficientsPassThroughWithATrace)
{
    struct Case {
        const char* name;
        Band band;
        int fs;
    };
    const Case cases[] = {
        {"low-pass of quality 0", {LPF, 0, 0, 1000}, 8000},
        {"peak of quality 0", {peakingEQ, 6, 0, 1000}, 8000},
        {"low shelf of quality 0", {lowShelf, 6, 0, 1000}, 8000},
        {"low shelf with a negative root", {lowShelf, 24, 700, 1000}, 44100},
        {"no sample rate", {peakingEQ, 6, 7, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os_port_double::Reset();
        coeffs[0][0] = {{1, 2, 3}, {4, 5, 6}};
        EXPECT_EQ(One(c.band, c.fs), kPass);
        if (c.fs != 0) {
            ASSERT_EQ(os_port_double::g.traces.size(), 1u);
            EXPECT_NE(os_port_double::g.traces[0].find("no finite coefficients"), std::string::npos)
                << os_port_double::g.traces[0];
        }
    }
    // Coefficients beyond the Q14 range saturate: a 31-dB peak at a tenth of the
    // rate.
    const Words w = One({peakingEQ, 31, 7, 800}, 8000);
    EXPECT_EQ(w[0], 32767);
}

}  // namespace
