// The debounce: a key counts once it was seen in two blocks in a row (a signalling tone in three),
// and is reported when the blocks carrying it end; after a report nothing more is reported until
// a quiet block, so a key is never reported twice for one press.
#include <cstdint>
#include <cstdlib>

#include "dtmf_analysis.h"

namespace dtmf {

Debounce g_debounce = kDebounceAtRest;

namespace {

constexpr int kQuietLevel = 128;       // dtmfValid: samples below this size carry no signal
constexpr int kKeyMinBlocks = 2;
constexpr int kToneMinBlocks = 3;
constexpr int kToneLongBlocks = 14;

bool IsTone(char c) { return c >= 'E' && c <= 'G'; }

// Reports the held character when it lasted long enough and reporting is allowed.
void CloseHeld(Debounce& d, DTMF_CALLBACK_T report)
{
    if (d.dtFlag == 0 || d.held == 'Y') { return; }
    UINT32 persistence = 0;
    if (IsTone(d.held)) {
        if (d.count >= kToneLongBlocks) {
            persistence = DTMF_PERSIST_TONE_LONG;
        } else if (d.count >= kToneMinBlocks) {
            persistence = DTMF_PERSIST_TONE_SHORT;
        } else {
            return;
        }
    } else if (d.count < kKeyMinBlocks) {
        return;
    }
    d.dtFlag = 0;
    report(d.held, persistence);
}

}  // namespace

int dtmf_validframe_check(const INT16* x, int len)
{
    int quiet = 0;
    for (int i = 0; i < len; ++i) {
        if (std::abs(static_cast<int>(x[i])) < kQuietLevel) { ++quiet; }
    }
    return 2 * quiet < len ? 1 : 0;
}

void checkDtmfChar(const INT16* pcm, int len, UINT8 mode, DTMF_CALLBACK_T report)
{
    Debounce& d = g_debounce;
    int c = -1;
    if (dtmf_validframe_check(pcm, len) == 0) {
        d.dtFlag = 1;
    } else {
        c = dtmf_check_character(pcm, len, mode);
    }
    ++d.blocks;
    if (c <= 0) {
        CloseHeld(d, report);
        d.firstFlag = 'X';
        d.held = 'Y';
        d.count = 0;
        return;
    }
    // A second character without a block between closes the first and is itself ignored.
    if (d.firstFlag != 'X') { return; }
    if (d.held == 'Y') {
        d.held = static_cast<char>(c);
        d.count = 1;
    } else if (d.held == c) {
        if (d.count < INT16_MAX) { ++d.count; }   // a tone held for minutes stays long, never wraps
    } else {
        CloseHeld(d, report);
        d.firstFlag = 0;
        d.held = static_cast<char>(c);
        d.count = 0;
    }
}

}  // namespace dtmf
