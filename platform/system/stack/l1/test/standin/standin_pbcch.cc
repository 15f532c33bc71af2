#include "standin_pbcch.h"

#include <algorithm>
#include <array>

namespace l1_standin {
namespace {

constexpr std::uint32_t kMultiframe = 52;
// The radio blocks B0-B11 of a 52-multiframe begin at 4k + k div 3 (idle and PTCCH frames
// between every three).
constexpr std::uint32_t BlockStart(unsigned k) { return 4 * k + k / 3; }
static_assert(BlockStart(3) == 13 && BlockStart(6) == 26 && BlockStart(9) == 39);

// The PBCCH blocks of a multiframe in time order, for 1 to 4 of them.
constexpr std::array<std::array<std::uint8_t, 4>, 4> kPbcchBlocks{{{0}, {0, 6}, {0, 3, 6}, {0, 3, 6, 9}}};

unsigned Blocks(const PbcchLayout& layout) { return std::clamp<unsigned>(layout.blocks, 1, 4); }

// The block's position among the multiframe's PBCCH blocks, when frame `first` begins one.
std::optional<unsigned> PositionOf(const PbcchLayout& layout, std::uint32_t first)
{
    const unsigned n = Blocks(layout);
    for (unsigned i = 0; i < n; ++i) {
        if (first % kMultiframe == BlockStart(kPbcchBlocks[n - 1][i])) { return i; }
    }
    return std::nullopt;
}

}  // namespace

std::optional<BlockSlot> PbcchBlockEnding(const PbcchLayout& layout, std::uint8_t tn, std::uint32_t fn)
{
    const std::uint32_t first = (fn + kHyperframe - 3) % kHyperframe;
    if (!PositionOf(layout, first)) { return std::nullopt; }
    return BlockSlot{Channel::Pbcch, tn, first};
}

std::optional<PsiPlace> PsiPlaceAt(const PbcchLayout& layout, std::uint32_t fn)
{
    const auto position = PositionOf(layout, fn);
    if (!position) { return std::nullopt; }
    const std::uint32_t n = Blocks(layout);
    const std::uint32_t period = std::clamp<std::uint32_t>(layout.repeatPeriod, 1, 16);
    const std::uint32_t blocks = period * n;   // a PSI1 period's
    const std::uint32_t multiframe = fn / kMultiframe;
    const std::uint32_t index = (multiframe % period) * n + *position;
    // PSI1's blocks: B0 of the period's first multiframe, and its B6 with more than one block.
    const std::uint32_t secondPsi1 = n == 1 ? 0 : (n == 2 ? 1 : 2);
    const std::uint32_t psi1Blocks = n == 1 ? 1 : 2;
    const std::uint32_t others = std::min<std::uint32_t>(layout.highRate > psi1Blocks ? layout.highRate - psi1Blocks : 0,
                                                         blocks - psi1Blocks);
    // The period's blocks in time order up to this one: PSI1, then the high-rate cycle's other
    // messages in the blocks PSI1 leaves, then the low-rate cycle's.
    std::uint32_t highRate = 0, other = 0, lowRate = 0;
    for (std::uint32_t j = 0; j < index; ++j) {
        const bool psi1 = j == 0 || j == secondPsi1;
        if (psi1 || other < others) {
            other += psi1 ? 0 : 1;
            ++highRate;
        } else {
            ++lowRate;
        }
    }
    if (index == 0 || index == secondPsi1) { return PsiPlace{PsiPlace::Cycle::Psi1, highRate, other}; }
    if (other < others) { return PsiPlace{PsiPlace::Cycle::HighRate, highRate, other}; }
    if (layout.lowRate == 0) { return std::nullopt; }
    const std::uint32_t lowRatePerPeriod = blocks - psi1Blocks - others;
    const std::uint32_t message = ((multiframe / period) * lowRatePerPeriod + lowRate) % layout.lowRate;
    return PsiPlace{PsiPlace::Cycle::LowRate, message, message};
}

}  // namespace l1_standin
