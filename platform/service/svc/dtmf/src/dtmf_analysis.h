// What the detector's files share: the block analysis (key and tone search) and the debounce
// that turns per-block results into reported characters.
#pragma once

#include <array>

#include "cs_types.h"
#include "dtmf.h"

namespace dtmf {

constexpr int kBlockLen = 205;        // samples per analysis, 25.6 ms
constexpr int kMinAnalysisLen = 128;  // shorter blocks are not searched

// Negative search results: no character, and the test that failed.
enum SearchCode : int {
    kShortRows = -16,
    kNoRow = -15,
    kRowNotDominant = -14,
    kShortColumns = -13,
    kNoColumn = -12,
    kColumnNotDominant = -11,
    kNotTwoTones = -10,
    kHarmonicOrPitch = -9,   // also: no signalling tone loud enough
    kToneNotDominant = -8,
    kToneCrossCheck = -7,    // also: tones-only mode found no tone
};

// "123A456B789C*0#D": key = row x 4 + column; then the tones 'E' 1400, 'F' 2300, 'G' 1900 Hz.
constexpr char kCharacters[] = "123A456B789C*0#DEFG";

// Energies of the last analysis: rows 697-941 Hz, then columns 1209-1633 Hz.
extern std::array<float, 8> magnitude;

// Rows (line_row 0) or columns (1) of the block into `magnitude`: 0, or kShortRows/kShortColumns
// for a block too short to search.
int dtmf_calc_magnitude(const INT16* x, int len, int line_row);
// A signalling tone's character, 0 for a block too short, or a negative code. Reads the DTMF
// energies of `magnitude`, which must be those of this block.
int tone_check_character(const INT16* x, int len);
// The block's character ('0'-'9', 'A'-'G', '*', '#') or a negative code, in the given mode.
int dtmf_check_character(const INT16* x, int len, UINT8 mode);
// Nonzero when the block carries signal: fewer than half of its samples are below 128 in size.
int dtmf_validframe_check(const INT16* x, int len);

// The debounce. A block's result: a character extends or replaces the held one, a block without
// one closes it; a closed key held for 2 blocks (a tone for 3) is reported through `report`,
// once until the next quiet block.
struct Debounce {
    char firstFlag;     // 'X' while a held character may still change; 0 once a second came
    char held;          // 'Y' when none
    INT16 count;        // blocks the held character was seen
    INT16 dtFlag;       // reporting allowed; set by a quiet block, cleared by a report
    UINT32 blocks;      // blocks analysed
};
constexpr Debounce kDebounceAtRest = {'X', 'Y', 0, 1, 0};
extern Debounce g_debounce;

// One block through the search and the debounce (mode: DTMF_MODE_*); reports go to `report`.
void checkDtmfChar(const INT16* pcm, int len, UINT8 mode, DTMF_CALLBACK_T report);

}  // namespace dtmf
