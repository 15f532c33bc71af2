// What a scripted cell's common channels carry for the idle-mode tests: paging messages with and
// without an identity and their page mode, the layer-2 fill frame, and where the CCCH, BCCH and
// CBCH blocks fall on the 51-multiframe (TS 45.002 7 table 5).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "scripted_cell.h"

namespace sim::test {

enum class PageMode : std::uint8_t { Normal = 0, Extended = 1, Reorganisation = 2, Same = 3 };

// PAGING REQUEST TYPE 1 (TS 44.018 9.1.22) with one IMSI (its digits), or with none.
L2Block PagingRequest1(PageMode mode, std::string_view imsi = {});
// An empty UI frame of layer 2 (TS 44.006 5.4.2.3) padded with 0x2B.
extern const L2Block kFillFrame;

// First frame of CCCH block 0-8 in the 51-multiframe; the index of the block starting at fn.
extern const std::uint8_t kCcchBlockStart[9];
std::optional<unsigned> CcchBlockAt(std::uint32_t fn, bool combined);
// TC of a frame: (fn div 51) mod 8, which decides the system information the BCCH carries.
constexpr unsigned TcOf(std::uint32_t fn) { return (fn / 51) % 8; }

}  // namespace sim::test
