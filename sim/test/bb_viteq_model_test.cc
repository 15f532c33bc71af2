// The channel equaliser's results against its arithmetic done plainly in 64 bits, on bursts from
// quiet to full scale: the model narrows its path metrics where it can show that nothing
// overflows, and no burst may tell the difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "bb_dsp.h"
#include "sim/chip.h"

namespace sim {
namespace {

constexpr std::uint32_t kStates = BB_VITEQ_STATES;

struct Burst {
    std::vector<std::uint32_t> samples;
    std::array<std::uint32_t, kStates> bm{};
    std::uint32_t tap0 = 0;
    std::uint32_t cfg = 0;
    std::uint32_t first = 0;   // the index of the first symbol's sample (the last one backward)
};

struct Result {
    std::vector<std::uint8_t> decisions;
    std::array<std::uint32_t, kStates> metrics{};
    bool operator==(const Result&) const = default;
};

std::int32_t I(std::uint32_t s) { return static_cast<std::int16_t>(s & 0xFFFFu); }
std::int32_t Q(std::uint32_t s) { return static_cast<std::int16_t>(s >> 16); }

// The unit's recursion, one symbol at a time, with its 64-bit metrics and their ceiling.
Result Reference(const Burst& b)
{
    constexpr std::int64_t kUnreached = std::int64_t{1} << 40;
    const std::uint32_t symbols = b.cfg & BB_VITEQ_SYMBOLS_MASK;
    const unsigned shift = 17u - std::min(13u, (b.cfg >> BB_VITEQ_SHIFT_SHIFT) & BB_VITEQ_SHIFT_MASK);
    const unsigned softShift = (b.cfg >> BB_VITEQ_SOFT_SHIFT) & 0xFu;
    const int step = (b.cfg & BB_VITEQ_BACKWARD) ? -1 : 1;
    Result out;
    out.decisions.assign(symbols * kStates, 0);
    std::int64_t metric[kStates];
    std::fill(std::begin(metric), std::end(metric), kUnreached);
    metric[(b.cfg >> BB_VITEQ_START_SHIFT) & 0xFu] = 0;
    for (std::uint32_t k = 0; k < symbols; ++k) {
        const std::uint32_t r = b.samples[b.first + k * step];
        std::int64_t next[kStates];
        for (std::uint32_t ns = 0; ns < kStates; ++ns) {
            const int sign = (ns & 1u) ? -1 : 1;
            std::int64_t cand[2];
            for (std::uint32_t top = 0; top < 2; ++top) {
                const std::uint32_t ps = (ns >> 1) | (top << 3);
                const std::int64_t dI = I(r) - (I(b.bm[ps]) + sign * I(b.tap0));
                const std::int64_t dQ = Q(r) - (Q(b.bm[ps]) + sign * Q(b.tap0));
                cand[top] = metric[ps] + ((dI * dI + dQ * dQ) >> shift);
            }
            const bool one = cand[1] < cand[0];
            const std::int64_t diff = std::min(one ? cand[0] - cand[1] : cand[1] - cand[0], kUnreached) >> softShift;
            out.decisions[k * kStates + ns] = static_cast<std::uint8_t>((one ? 0x80 : 0) | std::min<std::int64_t>(diff, 127));
            next[ns] = std::min(cand[one ? 1 : 0], kUnreached);
        }
        const std::int64_t best = *std::min_element(std::begin(next), std::end(next));
        for (std::uint32_t s = 0; s < kStates; ++s) { metric[s] = next[s] - best; }
    }
    for (std::uint32_t s = 0; s < kStates; ++s) { out.metrics[s] = static_cast<std::uint32_t>(std::min<std::int64_t>(metric[s], UINT32_MAX)); }
    return out;
}

std::uint32_t Addr(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

Result OnTheUnit(const Burst& b)
{
    Result out;
    out.decisions.assign((b.cfg & BB_VITEQ_SYMBOLS_MASK) * kStates, 0);
    hwp_bbViteq->cfg = b.cfg;
    hwp_bbViteq->tap0 = b.tap0;
    hwp_bbViteq->sampleAddr = Addr(b.samples.data() + b.first);
    hwp_bbViteq->bmSumAddr = Addr(b.bm.data());
    hwp_bbViteq->decisionAddr = Addr(out.decisions.data());
    hwp_bbViteq->metricAddr = Addr(out.metrics.data());
    hwp_bbViteq->command = BB_VITEQ_CMD_EQUALIZE;
    return out;
}

struct Scale {
    const char* what;
    std::int32_t sample;    // largest |I| and |Q| of a sample
    std::int32_t channel;   // largest |I| and |Q| of a branch sum and of the new symbol's tap
    bool corners;           // every value at +-its largest (the widest metric spread)
    std::uint32_t shiftField;
};

TEST(BbViteqModel, EveryBurstGivesTheUnitsDecisionsAndMetricsFromQuietToFullScale)
{
    // Quiet bursts fit 32-bit squares; loud ones 32-bit metrics with 64-bit squares; full scale
    // with the smallest shift fits neither and keeps 64 bits; the corner cases push the metrics'
    // spread to the bounds the narrowing rests on.
    const Scale scales[] = {
        {"quiet", 2000, 1000, false, 13},         {"quiet corners", 4000, 2000, true, 13},
        // A sample's and an expected sample's difference at 16 bits' edge, and one past it.
        {"16-bit differences at most", 16383, 8192, true, 13}, {"17-bit differences", 16384, 8192, true, 13},
        {"loud", 20000, 10000, false, 13},        {"loud corners", 32767, 16384, true, 13},
        {"full scale", 32767, 32767, false, 13},  {"full scale corners", 32767, 32767, true, 13},
        {"full scale, shift 6", 32767, 32767, true, 11}, {"full scale, shift 17", 32767, 32767, true, 0},
    };
    Board board;
    Chip chip(board);
    std::mt19937 rng(94);
    for (const Scale& scale : scales) {
        auto value = [&](std::int32_t most) {
            const std::int32_t v = scale.corners ? ((rng() & 1u) ? most : -most)
                                                 : std::uniform_int_distribution<std::int32_t>(-most, most)(rng);
            return static_cast<std::uint16_t>(v);
        };
        auto word = [&](std::int32_t most) { return value(most) | (std::uint32_t{value(most)} << 16); };
        for (std::uint32_t symbols : {0u, 1u, 4u, 5u, 62u, 148u}) {
            for (bool backward : {false, true}) {
                SCOPED_TRACE(testing::Message() << scale.what << ", " << symbols << " symbols" << (backward ? ", backward" : ""));
                Burst b;
                for (std::uint32_t k = 0; k < 148; ++k) { b.samples.push_back(word(scale.sample)); }
                for (std::uint32_t& s : b.bm) { s = word(scale.channel); }
                b.tap0 = word(scale.channel);
                b.first = backward ? 147 : 0;
                b.cfg = symbols | (scale.shiftField << BB_VITEQ_SHIFT_SHIFT) | ((rng() % 16u) << BB_VITEQ_SOFT_SHIFT) |
                        ((rng() % kStates) << BB_VITEQ_START_SHIFT) | (backward ? BB_VITEQ_BACKWARD : 0u);
                EXPECT_TRUE(OnTheUnit(b) == Reference(b));
            }
        }
    }
}

}  // namespace
}  // namespace sim
