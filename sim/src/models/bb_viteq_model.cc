#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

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

// The arithmetic is the unit's (64-bit path metrics, renormalised to the best each symbol); the
// loops only keep the per-burst constants out of the per-state work: the expected sample of each
// predecessor state for either new symbol depends on the taps alone, and the model runs for every
// burst of every test.
void BbViteqModel::Equalize()
{
    constexpr std::uint32_t kStates = BB_VITEQ_STATES;
    constexpr std::int64_t kUnreached = std::int64_t{1} << 40;
    const std::uint32_t symbols = cfg_ & BB_VITEQ_SYMBOLS_MASK;
    const unsigned shift = 17u - std::min(13u, (cfg_ >> BB_VITEQ_SHIFT_SHIFT) & BB_VITEQ_SHIFT_MASK);
    const unsigned softShift = (cfg_ >> BB_VITEQ_SOFT_SHIFT) & 0xFu;
    const std::uint32_t start = (cfg_ >> BB_VITEQ_START_SHIFT) & 0xFu;
    const int step = (cfg_ & BB_VITEQ_BACKWARD) ? -1 : 1;
    const auto* samples = At<const std::uint32_t>(samples_);
    const auto* bm = At<const std::uint32_t>(bmSum_);
    auto* decisions = At<std::uint8_t>(decisions_);
    // expected[a][ps]: the sample expected from predecessor state ps when the new symbol is +1
    // (a = 0) or -1 (a = 1), as I and Q.
    std::int32_t expectedI[2][kStates], expectedQ[2][kStates];
    for (std::uint32_t ps = 0; ps < kStates; ++ps) {
        expectedI[0][ps] = I(bm[ps]) + I(tap0_);
        expectedQ[0][ps] = Q(bm[ps]) + Q(tap0_);
        expectedI[1][ps] = I(bm[ps]) - I(tap0_);
        expectedQ[1][ps] = Q(bm[ps]) - Q(tap0_);
    }
    std::int64_t metric[kStates], next[kStates];
    std::fill(std::begin(metric), std::end(metric), kUnreached);
    metric[start] = 0;
    // The survivor into state ns of the two predecessors ps0 and ps0 | 8, with the decision's
    // soft value.
    auto survive = [&](std::int64_t cand0, std::int64_t cand1, std::uint8_t& decision) {
        const bool one = cand1 < cand0;
        std::int64_t diff = one ? cand0 - cand1 : cand1 - cand0;
        diff = (diff < kUnreached ? diff : kUnreached) >> softShift;
        decision = static_cast<std::uint8_t>((one ? 0x80u : 0u) | static_cast<std::uint32_t>(diff < 127 ? diff : 127));
        const std::int64_t chosen = one ? cand1 : cand0;
        return chosen < kUnreached ? chosen : kUnreached;
    };
    auto distance = [shift](std::int32_t dI, std::int32_t dQ) {
        return (std::int64_t{dI} * dI + std::int64_t{dQ} * dQ) >> shift;
    };
    for (std::uint32_t k = 0; k < symbols; ++k) {
        const std::uint32_t r = samples[static_cast<std::ptrdiff_t>(k) * step];
        const std::int32_t rI = I(r), rQ = Q(r);
        std::uint8_t* decision = decisions + k * kStates;
        std::int64_t best = kUnreached;
        // States 2j and 2j + 1 share their predecessors j and j | 8, one symbol apart.
        for (std::uint32_t j = 0; j < kStates / 2; ++j) {
            const std::int64_t m0 = metric[j], m1 = metric[j | 8u];
            const std::int64_t plus = survive(m0 + distance(rI - expectedI[0][j], rQ - expectedQ[0][j]),
                                              m1 + distance(rI - expectedI[0][j | 8u], rQ - expectedQ[0][j | 8u]),
                                              decision[2 * j]);
            const std::int64_t minus = survive(m0 + distance(rI - expectedI[1][j], rQ - expectedQ[1][j]),
                                               m1 + distance(rI - expectedI[1][j | 8u], rQ - expectedQ[1][j | 8u]),
                                               decision[2 * j + 1]);
            next[2 * j] = plus;
            next[2 * j + 1] = minus;
            best = std::min(best, std::min(plus, minus));
        }
        for (std::uint32_t s = 0; s < kStates; ++s) { metric[s] = next[s] - best; }
    }
    auto* out = At<std::uint32_t>(metrics_);
    for (std::uint32_t s = 0; s < kStates; ++s) { out[s] = static_cast<std::uint32_t>(std::min<std::int64_t>(metric[s], UINT32_MAX)); }
}

}  // namespace sim
