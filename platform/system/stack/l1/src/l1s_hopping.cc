// The frequency-hopping sequence of TS 45.002 clause 6.2.3, for the frame after the current one:
// jobs program frame N + 1 during frame N.
#include <array>

#include "l1.h"

namespace {

// RNTABLE of TS 45.002 clause 6.2.3, indexed by (HSN xor T1R) + T3 (0 to 113); padded to 128.
constexpr std::array<u8, 128> l1s_RnTable = {
    48,  98,  63,  1,   36,  95,  78,  102, 94,  73,  0,   64,  25,  81,  76,  59,
    124, 23,  104, 100, 101, 47,  118, 85,  18,  56,  96,  86,  54,  2,   80,  34,
    127, 13,  6,   89,  57,  103, 12,  74,  55,  111, 75,  38,  109, 71,  112, 29,
    11,  88,  87,  19,  3,   68,  110, 26,  33,  31,  8,   45,  82,  58,  40,  107,
    32,  5,   106, 92,  62,  67,  77,  108, 122, 37,  60,  66,  121, 42,  51,  126,
    117, 114, 4,   90,  43,  52,  53,  113, 120, 72,  16,  49,  7,   79,  119, 61,
    22,  84,  9,   97,  91,  15,  21,  24,  46,  39,  93,  105, 65,  70,  125, 99,
    17,  123,
};

// 2^NBIN - 1 for N channels (1 to 64), NBIN the bits needed to hold N.
constexpr std::array<u8, 65> l1s_NBin = [] {
    std::array<u8, 65> t{};
    for (u32 n = 1; n < t.size(); ++n) {
        u32 mask = 1;
        while (mask < n) { mask = mask * 2 + 1; }   // the smallest 2^k - 1 not below n
        t[n] = static_cast<u8>(mask);
    }
    return t;
}();
static_assert(l1s_NBin[1] == 1 && l1s_NBin[2] == 3 && l1s_NBin[3] == 3 && l1s_NBin[4] == 7 &&
              l1s_NBin[7] == 7 && l1s_NBin[8] == 15 && l1s_NBin[16] == 31 && l1s_NBin[63] == 63 && l1s_NBin[64] == 127);

struct NextFrame {
    u32 fn;
    u8 t1r, t2, t3;
};

// MAI of frame `f` for N channels.
u32 mobileAllocationIndex(const l1_FreqParam_t& fp, const NextFrame& f)
{
    const u32 n = fp.NbArfcn;
    if (fp.Hsn == 0) { return (f.fn + fp.Maio) % n; }   // cyclic hopping
    const u8 mask = l1s_NBin[n];
    const u32 m = f.t2 + l1s_RnTable[(fp.Hsn ^ f.t1r) + f.t3];
    const u32 mPrime = m & mask;
    const u32 tPrime = f.t3 & mask;
    const u32 s = mPrime < n ? mPrime : (mPrime + tPrime) % n;
    return (s + fp.Maio) % n;
}

u16 hop(const l1_FreqParam_t* fp, const NextFrame& f)
{
    // A mobile allocation holds 1 to 64 channels; an empty one has nothing to hop on.
    if (fp->NbArfcn == 0 || fp->NbArfcn > 64) { return fp->MA[0]; }
    if (fp->NbArfcn == 1) { return fp->MA[0]; }
    return fp->MA[mobileAllocationIndex(*fp, f)];
}

NextFrame nextOfFn(u32 fn)
{
    const u32 next = (fn + 1) % L1_FN_MAX;
    return {next, static_cast<u8>((next / 1326) % 64), static_cast<u8>(next % 26), static_cast<u8>(next % 51)};
}

}  // namespace

extern "C" u16 l1s_HoppingArfcn(const l1_FreqParam_t* FreqParam)
{
    const l1_Ctx_t& c = l1_Ctx;
    NextFrame f{c.Fn == L1_FN_MAX - 1 ? 0 : c.Fn + 1, c.T1R, static_cast<u8>(c.T2 == 25 ? 0 : c.T2 + 1),
                static_cast<u8>(c.T3 == 50 ? 0 : c.T3 + 1)};
    if (c.T2 == 25 && c.T3 == 50) { f.t1r = (c.T1R + 1) % 64; }
    return hop(FreqParam, f);
}

extern "C" u16 l1s_HoppingArfcnSlave(const l1_FreqParam_t* FreqParam, const l1_Cell_t* Cell)
{
    const u32 fn = static_cast<u32>((static_cast<u64>(l1_Ctx.Fn) + static_cast<u32>(Cell->FnOf)) % L1_FN_MAX);
    return hop(FreqParam, nextOfFn(fn));
}
