// Cells of the layer-1 stand-in's scripted world as the RR tests that camp in it use them.
#pragma once

#include <cstdio>
#include <string>

#include "cs_types.h"
#include "scripted_world.h"

namespace rr_test {

// A block from hex digits, filled up with 0x2B.
inline l1_standin::Block BlockOf(const std::string& hex)
{
    l1_standin::Block b;
    b.fill(0x2B);
    for (size_t i = 0; i + 1 < hex.size() && i / 2 < b.size(); i += 2) { b[i / 2] = static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16)); }
    return b;
}

// SI1 to SI4 of a cell of 262-42, LAC 0x04D2: combined CCCH, BS_AG_BLKS_RES 1, BS_PA_MFRMS 5; its
// BA list (bit map 0) names carriers 20 and 30; `id` is its cell identity.
inline l1_standin::WorldCell WorldCellOf(u16 arfcn, u8 bsic, int dBm, u8 id)
{
    l1_standin::WorldCell c{.arfcn = arfcn, .bsic = bsic, .levels = {{0, dBm}}};
    c.bcch[0] = BlockOf("5506198fb38000000000000000000000000000e504002b");
    c.bcch[1] = BlockOf("59061a" "000000000000000000000000" "2008" "0000" "ff" "e50400");
    char cellId[5];
    std::snprintf(cellId, sizeof cellId, "%04x", id);
    c.bcch[2] = c.bcch[6] = BlockOf("49061b" + std::string(cellId) + "62f22404d2" "490301" "27" "5d40" "e50400" "392b2b2b");
    c.bcch[3] = c.bcch[7] = BlockOf("31061c62f22404d25d40e504002b2b2b2b2b2b2b2b2b2b");
    return c;
}

}  // namespace rr_test
