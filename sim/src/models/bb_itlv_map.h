// Where bit k of a coded block goes in the interleaving buffer (TS 45.003 3.1.3, 3.2.3, 3.3.4,
// 4.1.4, 4.3.4): burst position relative to the block offset, and bit index within the burst.
#pragma once

#include <cstdint>

namespace sim::bb {

struct ItlvPlace { std::uint8_t burst; std::uint8_t bit; };

// Depth of the kind's buffer in burst positions; 0 for an unknown kind.
unsigned ItlvDepth(unsigned kind);
// The places of the 456 (228) bits of a block of the kind.
const ItlvPlace* ItlvMap(unsigned kind);

}  // namespace sim::bb
