// The equaliser's ROM tables, computed by the compiler from the training sequences.
#include "spp_training.h"

namespace {

// Symbol of a training bit: 0 -> +1, 1 -> -1.
constexpr double Sym(UINT32 bit) { return bit ? -1.0 : 1.0; }

constexpr INT16 ToQ15(double v)
{
    const double scaled = v * 32768.0;
    const double r = scaled >= 0 ? scaled + 0.5 : scaled - 0.5;
    return static_cast<INT16>(r > 32767 ? 32767 : (r < -32768 ? -32768 : static_cast<long long>(r)));
}

// Least-squares estimator of `taps` taps from `rows` samples: sample k holds
// sum over t of tap t * symbol(first + taps - 1 + k - t). Returns (S^T S)^-1 S^T, tap-major,
// in Q15. bit(i) gives training bit i.
template <UINT32 kTaps, UINT32 kRows, typename Bit>
constexpr std::array<INT16, kTaps * kRows> LeastSquares(Bit bit, UINT32 first)
{
    double s[kRows][kTaps] = {};
    for (UINT32 k = 0; k < kRows; ++k) {
        for (UINT32 t = 0; t < kTaps; ++t) { s[k][t] = Sym(bit(first + kTaps - 1 + k - t)); }
    }
    // Gauss-Jordan on [S^T S | S^T].
    double a[kTaps][kTaps + kRows] = {};
    for (UINT32 i = 0; i < kTaps; ++i) {
        for (UINT32 j = 0; j < kTaps; ++j) {
            for (UINT32 k = 0; k < kRows; ++k) { a[i][j] += s[k][i] * s[k][j]; }
        }
        for (UINT32 k = 0; k < kRows; ++k) { a[i][kTaps + k] = s[k][i]; }
    }
    for (UINT32 c = 0; c < kTaps; ++c) {
        UINT32 pivot = c;
        for (UINT32 r = c + 1; r < kTaps; ++r) {
            if ((a[r][c] < 0 ? -a[r][c] : a[r][c]) > (a[pivot][c] < 0 ? -a[pivot][c] : a[pivot][c])) { pivot = r; }
        }
        for (UINT32 j = 0; j < kTaps + kRows; ++j) {
            const double t = a[c][j];
            a[c][j] = a[pivot][j];
            a[pivot][j] = t;
        }
        const double p = a[c][c];
        for (UINT32 j = 0; j < kTaps + kRows; ++j) { a[c][j] /= p; }
        for (UINT32 r = 0; r < kTaps; ++r) {
            if (r == c) { continue; }
            const double f = a[r][c];
            for (UINT32 j = 0; j < kTaps + kRows; ++j) { a[r][j] -= f * a[c][j]; }
        }
    }
    std::array<INT16, kTaps * kRows> out{};
    for (UINT32 t = 0; t < kTaps; ++t) {
        for (UINT32 k = 0; k < kRows; ++k) { out[t * kRows + k] = ToQ15(a[t][kTaps + k]); }
    }
    return out;
}

constexpr std::array<SppChestEntry, SPP_CHEST_SCH_ENTRY + 1> MakeChestTab()
{
    std::array<SppChestEntry, SPP_CHEST_SCH_ENTRY + 1> tab{};
    for (UINT32 tsc = 0; tsc < 8; ++tsc) {
        tab[tsc] = LeastSquares<SPP_CHEST_TAPS, SPP_CHEST_ROWS>([tsc](UINT32 i) { return spp_TscBit(kSppTscNburst[tsc], i); }, 0);
    }
    tab[SPP_CHEST_SCH_ENTRY] = LeastSquares<SPP_CHEST_TAPS, SPP_CHEST_ROWS>(spp_SchBit, SPP_CHEST_SCH_FIRST);
    return tab;
}

constexpr std::array<SppChest8Entry, 8> MakeChest8Tab()
{
    std::array<SppChest8Entry, 8> tab{};
    for (UINT32 tsc = 0; tsc < 8; ++tsc) {
        tab[tsc] = LeastSquares<SPP_CHEST8_TAPS, SPP_CHEST8_ROWS>([tsc](UINT32 i) { return spp_TscBit(kSppTscNburst[tsc], i); }, 0);
    }
    return tab;
}

// The state a pass starts in holds the four training bits next to its half burst, the nearest
// in bit 0: the first four bits for the backward pass, the last four for the forward one.
constexpr std::array<UINT8, 8> MakeStartStates(bool forward)
{
    std::array<UINT8, 8> st{};
    for (UINT32 tsc = 0; tsc < 8; ++tsc) {
        UINT32 s = 0;
        for (UINT32 b = 0; b < 4; ++b) {
            s |= spp_TscBit(kSppTscNburst[tsc], forward ? SPP_TSC_BITS - 1 - b : b) << b;
        }
        st[tsc] = static_cast<UINT8>(s);
    }
    return st;
}

// An estimator entry must stay below 1 in Q15 (the training sequences are nearly orthogonal).
template <typename Tab>
constexpr bool Unsaturated(const Tab& tab)
{
    for (const auto& e : tab) {
        for (INT16 v : e) { if (v == 32767 || v == -32768) { return false; } }
    }
    return true;
}

}  // namespace

constinit const std::array<SppChestEntry, SPP_CHEST_SCH_ENTRY + 1> g_sppChestTab = MakeChestTab();
constinit const std::array<SppChest8Entry, 8> g_spp_8TapChestTab = MakeChest8Tab();
constinit const std::array<UINT8, 8> g_sppNbFwequStartSt = MakeStartStates(true);
constinit const std::array<UINT8, 8> g_sppNbBwequStartSt = MakeStartStates(false);
static_assert(Unsaturated(MakeChestTab()) && Unsaturated(MakeChest8Tab()));
