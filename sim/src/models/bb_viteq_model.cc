#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "bb_dsp.h"
#include "bb_samples.h"
#include "sim/chip.h"
#include "sim/models/bb_dsp_models.h"

namespace sim {

using bb::At;
using bb::I;
using bb::Q;

// ---- Viterbi unit, channel equaliser
BbViteqModel::BbViteqModel(Chip&) : RegisterBlock("BB Viterbi equaliser", REG_BB_VITEQ_BASE, 0x1000) {}

std::uint32_t BbViteqModel::Read(std::uint32_t offset)
{
    if (offset == offsetof(HWP_BB_VITEQ_T, status)) { return 0; }
    return Unmapped(offset);
}

void BbViteqModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_BB_VITEQ_T, cfg):          cfg_ = value; return;
    case offsetof(HWP_BB_VITEQ_T, tap0):         tap0_ = value; return;
    case offsetof(HWP_BB_VITEQ_T, sampleAddr):   samples_ = value; return;
    case offsetof(HWP_BB_VITEQ_T, bmSumAddr):    bmSum_ = value; return;
    case offsetof(HWP_BB_VITEQ_T, decisionAddr): decisions_ = value; return;
    case offsetof(HWP_BB_VITEQ_T, metricAddr):   metrics_ = value; return;
    case offsetof(HWP_BB_VITEQ_T, command):
        if (value != BB_VITEQ_CMD_EQUALIZE) { Chip::Current().Fault("BB Viterbi equaliser: bad command"); return; }
        Equalize();
        return;
    default: Unmapped(offset, "write"); return;
    }
}

namespace {

constexpr std::uint32_t kStates = BB_VITEQ_STATES;
// A state no path has reached yet; metrics at or above it are held at it.
constexpr std::int64_t kUnreached = std::int64_t{1} << 40;
// Symbols after which every state is reached from every other: the state is the last four
// symbols, the newest in bit 0.
constexpr std::uint32_t kMemory = 4;

// What a burst's trellis needs besides its metrics: the per-burst constants kept out of the
// per-state work (the expected sample of each predecessor state for either new symbol depends
// on the taps alone).
struct Trellis {
    const std::uint32_t* samples;
    int step;
    std::uint8_t* decisions;
    unsigned shift, softShift;
    // expected[a][ps]: the sample expected from predecessor state ps when the new symbol is +1
    // (a = 0) or -1 (a = 1), as I and Q.
    std::int32_t expectedI[2][kStates], expectedQ[2][kStates];
};

// The add-compare-select of symbols [from, to), each renormalised to its best. The unit's
// arithmetic is 64-bit (Metric std::int64_t, with the kUnreached ceiling); Metric std::uint32_t
// (and the squares summed in 32 bits with NarrowSquares) gives the same values only where
// Equalize has shown that nothing can exceed them.
template <typename Metric, bool NarrowSquares>
void Run(const Trellis& t, std::uint32_t from, std::uint32_t to, Metric* metric)
{
    constexpr bool kWide = std::is_same_v<Metric, std::int64_t>;
    const unsigned shift = t.shift, softShift = t.softShift;
    // The survivor into a state of its two predecessors ps0 and ps0 | 8, with the decision's
    // soft value.
    auto survive = [softShift](Metric cand0, Metric cand1, std::uint8_t& decision) {
        const bool one = cand1 < cand0;
        Metric diff = one ? cand0 - cand1 : cand1 - cand0;
        if constexpr (kWide) { diff = diff < kUnreached ? diff : kUnreached; }
        diff >>= softShift;
        decision = static_cast<std::uint8_t>((one ? 0x80u : 0u) | static_cast<std::uint32_t>(diff < 127 ? diff : 127));
        const Metric chosen = one ? cand1 : cand0;
        if constexpr (kWide) { return chosen < kUnreached ? chosen : kUnreached; }
        return chosen;
    };
    auto distance = [shift](std::int32_t dI, std::int32_t dQ) {
        if constexpr (NarrowSquares) {
            const auto uI = static_cast<std::uint32_t>(dI), uQ = static_cast<std::uint32_t>(dQ);
            return static_cast<Metric>((uI * uI + uQ * uQ) >> shift);
        }
        return static_cast<Metric>((std::int64_t{dI} * dI + std::int64_t{dQ} * dQ) >> shift);
    };
    Metric next[kStates];
    for (std::uint32_t k = from; k < to; ++k) {
        const std::uint32_t r = t.samples[static_cast<std::ptrdiff_t>(k) * t.step];
        const std::int32_t rI = I(r), rQ = Q(r);
        std::uint8_t* decision = t.decisions + k * kStates;
        Metric best = kWide ? static_cast<Metric>(kUnreached) : static_cast<Metric>(UINT32_MAX);
        // States 2j and 2j + 1 share their predecessors j and j | 8, one symbol apart.
        for (std::uint32_t j = 0; j < kStates / 2; ++j) {
            const Metric m0 = metric[j], m1 = metric[j | 8u];
            const Metric plus = survive(m0 + distance(rI - t.expectedI[0][j], rQ - t.expectedQ[0][j]),
                                        m1 + distance(rI - t.expectedI[0][j | 8u], rQ - t.expectedQ[0][j | 8u]),
                                        decision[2 * j]);
            const Metric minus = survive(m0 + distance(rI - t.expectedI[1][j], rQ - t.expectedQ[1][j]),
                                         m1 + distance(rI - t.expectedI[1][j | 8u], rQ - t.expectedQ[1][j | 8u]),
                                         decision[2 * j + 1]);
            next[2 * j] = plus;
            next[2 * j + 1] = minus;
            best = std::min(best, std::min(plus, minus));
        }
        for (std::uint32_t s = 0; s < kStates; ++s) { metric[s] = next[s] - best; }
    }
}

std::uint32_t Magnitude(std::int32_t v) { return static_cast<std::uint32_t>(v < 0 ? -v : v); }

#ifdef __SSE2__
// Run<std::uint32_t, true> four states at a time, where every difference of a sample and an
// expected sample fits 16 bits (one multiply-add of the (I, Q) pairs then gives a distance
// exactly) and every candidate 31 bits (signed compares then order them as unsigned ones do).
// The host's vector unit does what the unit does for each state in turn; the results are the same.
std::uint32_t IqPair(std::int32_t i, std::int32_t q)
{
    return (static_cast<std::uint32_t>(i) & 0xFFFFu) | (static_cast<std::uint32_t>(q) << 16);
}

__m128i Min(__m128i a, __m128i b)
{
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
}

void RunPacked(const Trellis& t, std::uint32_t from, std::uint32_t to, std::uint32_t* metric)
{
    // expected[a][v]: the (I, Q) pairs of predecessor states 4v to 4v + 3 for the new symbol a.
    __m128i expected[2][4];
    for (unsigned a = 0; a < 2; ++a) {
        for (unsigned v = 0; v < 4; ++v) {
            alignas(16) std::uint32_t pairs[4];
            for (unsigned i = 0; i < 4; ++i) { pairs[i] = IqPair(t.expectedI[a][4 * v + i], t.expectedQ[a][4 * v + i]); }
            expected[a][v] = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs));
        }
    }
    __m128i m[4];
    for (unsigned v = 0; v < 4; ++v) { m[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(metric + 4 * v)); }
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(t.shift));
    const __m128i softShift = _mm_cvtsi32_si128(static_cast<int>(t.softShift));
    const __m128i softMost = _mm_set1_epi32(127), oneBit = _mm_set1_epi32(0x80), ones = _mm_set1_epi32(-1);
    for (std::uint32_t k = from; k < to; ++k) {
        const std::uint32_t r = t.samples[static_cast<std::ptrdiff_t>(k) * t.step];
        const __m128i received = _mm_set1_epi32(static_cast<int>(IqPair(I(r), Q(r))));
        auto distance = [&](__m128i e) {
            const __m128i d = _mm_sub_epi16(received, e);
            return _mm_srl_epi32(_mm_madd_epi16(d, d), shift);
        };
        // The survivors of predecessors ps (cand0) and ps | 8 (cand1), with their decisions.
        auto survive = [&](__m128i cand0, __m128i cand1, __m128i& decision) {
            const __m128i one = _mm_cmpgt_epi32(cand0, cand1);
            const __m128i notOne = _mm_xor_si128(one, ones);
            __m128i diff = _mm_sub_epi32(_mm_xor_si128(_mm_sub_epi32(cand0, cand1), notOne), notOne);   // |cand0 - cand1|
            diff = Min(_mm_srl_epi32(diff, softShift), softMost);
            decision = _mm_or_si128(diff, _mm_and_si128(one, oneBit));
            return _mm_or_si128(_mm_and_si128(one, cand1), _mm_andnot_si128(one, cand0));
        };
        // States 2j and 2j + 1 share their predecessors j and j | 8: j = 4h .. 4h + 3 a vector.
        __m128i plus[2], minus[2], plusDecision[2], minusDecision[2];
        for (unsigned h = 0; h < 2; ++h) {
            plus[h] = survive(_mm_add_epi32(m[h], distance(expected[0][h])),
                              _mm_add_epi32(m[h + 2], distance(expected[0][h + 2])), plusDecision[h]);
            minus[h] = survive(_mm_add_epi32(m[h], distance(expected[1][h])),
                               _mm_add_epi32(m[h + 2], distance(expected[1][h + 2])), minusDecision[h]);
        }
        const __m128i next[4] = {_mm_unpacklo_epi32(plus[0], minus[0]), _mm_unpackhi_epi32(plus[0], minus[0]),
                                 _mm_unpacklo_epi32(plus[1], minus[1]), _mm_unpackhi_epi32(plus[1], minus[1])};
        const __m128i decisions = _mm_packus_epi16(
            _mm_packs_epi32(_mm_unpacklo_epi32(plusDecision[0], minusDecision[0]), _mm_unpackhi_epi32(plusDecision[0], minusDecision[0])),
            _mm_packs_epi32(_mm_unpacklo_epi32(plusDecision[1], minusDecision[1]), _mm_unpackhi_epi32(plusDecision[1], minusDecision[1])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t.decisions + k * kStates), decisions);
        __m128i best = Min(Min(next[0], next[1]), Min(next[2], next[3]));
        best = Min(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
        best = Min(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
        for (unsigned v = 0; v < 4; ++v) { m[v] = _mm_sub_epi32(next[v], best); }
    }
    for (unsigned v = 0; v < 4; ++v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(metric + 4 * v), m[v]); }
}
#endif

}  // namespace

// The unit's 64-bit path metrics cost a 32-bit host two words for every add, compare and square,
// and the model runs for every burst of every test. After the first four symbols the burst goes
// on in 32 bits where that is exact, which this shows. Let D bound every branch distance of the
// burst: (maxI^2 + maxQ^2) >> shift, max the largest |sample - expected| it can meet. From any
// state every state is reached in four symbols, so once four symbols are done a state's metric is
// at most the best of four symbols before plus 4D, and the best never falls (distances are not
// negative): renormalised, every metric is in [0, 4D], and every candidate in [0, 5D]. While 5D
// fits in 32 bits no candidate, difference or survivor reaches kUnreached (its ceilings change
// nothing) and 32-bit sums, differences and comparisons are exact; the final metrics are then
// below UINT32_MAX as the unit's are. Where maxI^2 + maxQ^2 itself fits in 32 bits the squares
// may be summed in 32 bits too; where every sample's and expected sample's I and Q difference
// fits 16 bits, the states go four at a time (RunPacked). Otherwise the burst stays in 64 bits.
void BbViteqModel::Equalize()
{
    const std::uint32_t symbols = cfg_ & BB_VITEQ_SYMBOLS_MASK;
    const std::uint32_t start = (cfg_ >> BB_VITEQ_START_SHIFT) & 0xFu;
    Trellis t;
    t.shift = 17u - std::min(13u, (cfg_ >> BB_VITEQ_SHIFT_SHIFT) & BB_VITEQ_SHIFT_MASK);
    t.softShift = (cfg_ >> BB_VITEQ_SOFT_SHIFT) & 0xFu;
    t.step = (cfg_ & BB_VITEQ_BACKWARD) ? -1 : 1;
    t.samples = At<const std::uint32_t>(samples_);
    t.decisions = At<std::uint8_t>(decisions_);
    const auto* bm = At<const std::uint32_t>(bmSum_);
    std::uint32_t expectedMaxI = 0, expectedMaxQ = 0;
    for (std::uint32_t ps = 0; ps < kStates; ++ps) {
        t.expectedI[0][ps] = I(bm[ps]) + I(tap0_);
        t.expectedQ[0][ps] = Q(bm[ps]) + Q(tap0_);
        t.expectedI[1][ps] = I(bm[ps]) - I(tap0_);
        t.expectedQ[1][ps] = Q(bm[ps]) - Q(tap0_);
        for (unsigned a = 0; a < 2; ++a) {
            expectedMaxI = std::max(expectedMaxI, Magnitude(t.expectedI[a][ps]));
            expectedMaxQ = std::max(expectedMaxQ, Magnitude(t.expectedQ[a][ps]));
        }
    }
    std::int64_t wide[kStates];
    std::fill(std::begin(wide), std::end(wide), kUnreached);
    wide[start] = 0;
    const std::uint32_t settled = std::min(symbols, kMemory);
    Run<std::int64_t, false>(t, 0, settled, wide);

    std::uint32_t sampleMaxI = 0, sampleMaxQ = 0;
    for (std::uint32_t k = 0; k < symbols; ++k) {
        const std::uint32_t r = t.samples[static_cast<std::ptrdiff_t>(k) * t.step];
        sampleMaxI = std::max(sampleMaxI, Magnitude(I(r)));
        sampleMaxQ = std::max(sampleMaxQ, Magnitude(Q(r)));
    }
    const std::uint64_t maxI = std::uint64_t{sampleMaxI} + expectedMaxI, maxQ = std::uint64_t{sampleMaxQ} + expectedMaxQ;
    const std::uint64_t squares = maxI * maxI + maxQ * maxQ;
    const std::uint64_t bound = squares >> t.shift;   // D
    auto* out = At<std::uint32_t>(metrics_);
    const bool settledWithin = std::all_of(std::begin(wide), std::end(wide),
                                           [bound](std::int64_t m) { return static_cast<std::uint64_t>(m) <= 4 * bound; });
    if (symbols > settled && 5 * bound <= UINT32_MAX && settledWithin) {
        std::uint32_t narrow[kStates];
        for (std::uint32_t s = 0; s < kStates; ++s) { narrow[s] = static_cast<std::uint32_t>(wide[s]); }
#ifdef __SSE2__
        if (maxI <= INT16_MAX && maxQ <= INT16_MAX && 5 * bound <= INT32_MAX) {
            RunPacked(t, settled, symbols, narrow);
        } else
#endif
        if (squares <= UINT32_MAX) {
            Run<std::uint32_t, true>(t, settled, symbols, narrow);
        } else {
            Run<std::uint32_t, false>(t, settled, symbols, narrow);
        }
        std::copy(std::begin(narrow), std::end(narrow), out);
        return;
    }
    Run<std::int64_t, false>(t, settled, symbols, wide);
    for (std::uint32_t s = 0; s < kStates; ++s) { out[s] = static_cast<std::uint32_t>(std::min<std::int64_t>(wide[s], UINT32_MAX)); }
}

}  // namespace sim
