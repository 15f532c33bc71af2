// The character search over one block: the eight key frequencies, the signalling tones and the
// checks that keep speech and single tones from posing as keys. All in single precision.
#include <algorithm>
#include <numeric>
#include <span>

#include "dtmf_analysis.h"
#include "dtmf_goertzel.h"

namespace dtmf {

std::array<float, 8> magnitude;

namespace {

constexpr float kKeyPresence = 205000000.0f;
constexpr float kTonePresence = 2050000000.0f;
constexpr float kPeakToOthers = 10.2f;      // col_threshold
constexpr float kShareOfAll = 0.9f;
constexpr float kHarmonicShare = 0.01f;     // second harmonic and pitch against the column
constexpr float kToneCrossShare = 0.001f;

constexpr int kRows = 0;
constexpr int kToneCharBase = 16;           // 'E' in kCharacters

// Index of the largest energy of the group, or -1 when none reaches above `presence`; -2 when the
// largest is not kPeakToOthers times every other one.
int DominantOf(std::span<const float> e, float presence)
{
    const auto peak = static_cast<int>(std::max_element(e.begin(), e.end()) - e.begin());
    if (e[peak] <= presence) { return -1; }
    for (int i = 0; i < static_cast<int>(e.size()); ++i) {
        if (i != peak && e[peak] < kPeakToOthers * e[i]) { return -2; }
    }
    return peak;
}

float SumOf(std::span<const float> e) { return std::accumulate(e.begin(), e.end(), 0.0f); }

}  // namespace

int dtmf_calc_magnitude(const INT16* x, int len, int line_row)
{
    if (len < kMinAnalysisLen) { return line_row == kRows ? kShortRows : kShortColumns; }
    const std::span<const INT16> block(x, static_cast<size_t>(len));
    const int first = line_row == kRows ? 0 : 4;
    for (int i = first; i < first + 4; ++i) { magnitude[i] = GoertzelEnergy(block, dtmf_coeff[i]); }
    return 0;
}

int tone_check_character(const INT16* x, int len)
{
    if (len < kMinAnalysisLen) { return 0; }
    const std::span<const INT16> block(x, static_cast<size_t>(len));
    std::array<float, 3> tone{};
    for (size_t i = 0; i < tone.size(); ++i) { tone[i] = GoertzelEnergy(block, tone_coeff[i]); }
    const auto winner = static_cast<size_t>(std::max_element(tone.begin(), tone.end()) - tone.begin());
    if (tone[winner] <= kTonePresence) { return kHarmonicOrPitch; }
    std::array<float, 2> reference{};
    for (size_t i = 0; i < reference.size(); ++i) { reference[i] = GoertzelEnergy(block, tone_reference_coeff[i]); }
    // Summed in this order: the keys' energies, the tones, the references.
    const float all = SumOf(magnitude) + SumOf(tone) + SumOf(reference);
    if (tone[winner] < kShareOfAll * all) { return kToneNotDominant; }
    if (GoertzelEnergy(block, tone_cross_coeff[winner]) >= kToneCrossShare * tone[winner]) { return kToneCrossCheck; }
    return kCharacters[kToneCharBase + winner];
}

int dtmf_check_character(const INT16* x, int len, UINT8 mode)
{
    if (int rc = dtmf_calc_magnitude(x, len, 0); rc < 0) { return rc; }
    if (int rc = dtmf_calc_magnitude(x, len, 1); rc < 0) { return rc; }
    if (mode == DTMF_MODE_ALL || mode == DTMF_MODE_TONES_ONLY) {
        const int tone = tone_check_character(x, len);
        if (tone > 0) { return tone; }
        if (mode == DTMF_MODE_TONES_ONLY) { return kToneCrossCheck; }
    }
    const std::span<const float> rows(magnitude.data(), 4);
    const std::span<const float> columns(magnitude.data() + 4, 4);
    const int row = DominantOf(rows, kKeyPresence);
    if (row < 0) { return row == -1 ? kNoRow : kRowNotDominant; }
    const int column = DominantOf(columns, kKeyPresence);
    if (column < 0) { return column == -1 ? kNoColumn : kColumnNotDominant; }
    if (rows[row] + columns[column] <= kShareOfAll * SumOf(magnitude)) { return kNotTwoTones; }
    // A key's columns are pure; speech and music carry harmonics and a voiced pitch below them.
    const std::span<const INT16> block(x, static_cast<size_t>(len));
    const float columnEnergy = columns[column];
    if (GoertzelEnergy(block, second_harmonic_coeff[4 + column]) >= kHarmonicShare * columnEnergy) { return kHarmonicOrPitch; }
    float pitch = GoertzelEnergy(block, pitch_coeff_est[0]);
    for (size_t i = 1; i < pitch_coeff_est.size(); ++i) { pitch = std::max(pitch, GoertzelEnergy(block, pitch_coeff_est[i])); }
    if (pitch >= kHarmonicShare * columnEnergy) { return kHarmonicOrPitch; }
    return kCharacters[row * 4 + column];
}

}  // namespace dtmf
