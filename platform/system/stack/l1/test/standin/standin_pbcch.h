// Where packet system information lies on a PBCCH (TS 45.002 6.3.2.4, TS 44.060 5.5.2.1): the
// PBCCH blocks of a 52-multiframe (the first BS_PBCCH_BLKS of B0, B6, B3, B9), the PSI1 period of
// PSI1_REPEAT_PERIOD multiframes whose PBCCH blocks, in time order, carry first the high-rate
// cycle (PSI1 in B0 of its first multiframe, and in B6 too with more than one PBCCH block) and
// then the low-rate cycle, which goes on from one period to the next. The cell of a world places
// its PSI by it, and the stand-in reads the blocks an L1_PBCCH_REQ's bitmaps name by it.
#pragma once

#include <cstdint>
#include <optional>

#include "standin_air.h"

namespace l1_standin {

// A PBCCH's organisation: blocks a multiframe (1-4), multiframes a PSI1 period (1-16), the
// messages of the high-rate cycle with PSI1's occurrences among them, of the low-rate cycle.
struct PbcchLayout {
    std::uint8_t blocks = 1;
    std::uint8_t repeatPeriod = 1;
    std::uint8_t highRate = 1;
    std::uint8_t lowRate = 0;
};

// The PBCCH block on timeslot `tn` whose last burst is frame `fn`.
std::optional<BlockSlot> PbcchBlockEnding(const PbcchLayout& layout, std::uint8_t tn, std::uint32_t fn);

// What a PBCCH block carries: the high-rate cycle's message `cycle` (bit `cycle` of PsiHrBitMap),
// PSI1 or the high-rate message `other` of those besides PSI1; or the low-rate cycle's message
// `cycle` (bit `cycle` of PsiLrBitMap, `other` the same). PSI1's second block, B6, is the
// high-rate cycle's message 1 with two PBCCH blocks and message 2 with three or four.
struct PsiPlace {
    enum class Cycle : std::uint8_t { Psi1, HighRate, LowRate };
    Cycle kind;
    std::uint32_t cycle;
    std::uint32_t other;
    bool operator==(const PsiPlace&) const = default;
};

// The place of the PBCCH block whose first burst is frame `fn`; none in a block the layout
// leaves empty (past both cycles).
std::optional<PsiPlace> PsiPlaceAt(const PbcchLayout& layout, std::uint32_t fn);

}  // namespace l1_standin
