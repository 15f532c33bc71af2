// The carrier-to-interference estimate behind the AMR codec mode request: each traffic burst's
// SNR into a history (101 bursts at full rate, 51 at half rate, about half a second either
// way), filtered by a FIR whose Q15 taps weigh the recent bursts most, clamped at 0 dB.
#include <algorithm>
#include <array>

#include "spc_block.h"
#include "spc_ctx.h"

namespace {

constexpr UINT32 kFullTaps = 101, kHalfTaps = 51;

// Linearly falling taps summing to 32768: the newest burst weighs n times the oldest.
template <UINT32 N>
constexpr std::array<INT32, N> Falling()
{
    std::array<INT32, N> t{};
    const INT32 sum = static_cast<INT32>(N * (N + 1) / 2);
    INT32 given = 0;
    for (UINT32 k = 0; k < N; ++k) {
        t[k] = static_cast<INT32>((N - k) * 32768 / sum);
        given += t[k];
    }
    t[0] += 32768 - given;   // the rounding to the newest
    return t;
}

constexpr std::array<INT32, kFullTaps> kAfsFilterCi = Falling<kFullTaps>();
constexpr std::array<INT32, kHalfTaps> kAhsFilterCi = Falling<kHalfTaps>();

std::array<INT16, kFullTaps> g_history{};   // newest first
UINT32 g_count = 0;                          // bursts in the history

}  // namespace

extern "C" INT16 spc_AmrCiUpdate(INT16 burstSnr, BOOL half)
{
    const UINT32 n = half ? kHalfTaps : kFullTaps;
    std::copy_backward(g_history.begin(), g_history.begin() + n - 1, g_history.begin() + n);
    g_history[0] = burstSnr;
    g_count = std::min(g_count + 1, n);
    // Until the history fills, the bursts seen so far stand for it.
    INT64 acc = 0, weight = 0;
    for (UINT32 k = 0; k < g_count; ++k) {
        const INT32 tap = half ? kAhsFilterCi[k] : kAfsFilterCi[k];
        acc += INT64{tap} * g_history[k];
        weight += tap;
    }
    const INT64 ci = weight == 0 ? 0 : (acc * 32768 / weight) >> 15;
    return static_cast<INT16>(std::clamp<INT64>(ci, 0, 32767));
}

extern "C" void spc_AmrCiReset(void)
{
    g_history.fill(0);
    g_count = 0;
}
