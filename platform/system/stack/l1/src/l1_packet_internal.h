// What the packet-transfer files share inside layer 1.
#pragma once

#include <bit>

#include "cs_types.h"
#include "l1_tbf_ctx.h"

namespace l1packet {

// The lowest and highest timeslot of a bitmap (bit n timeslot n); first 8 when it is empty.
struct TsSpan {
    u8 first = 8;
    u8 last = 0;
};
inline TsSpan SpanOf(u8 bits)
{
    if (bits == 0) { return {}; }
    return {static_cast<u8>(std::countr_zero(bits)), static_cast<u8>(7 - std::countl_zero(bits))};
}

}  // namespace l1packet

// The carrier whose band sets the TBF's uplink power: its frequency set's first, else the
// serving cell's.
u16 l1s_TbfCarrier(const l1_TBFCtx_t& Tbf);
