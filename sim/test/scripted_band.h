// A band of carriers at known levels, one scripted cell per carrier sending dummy bursts in every
// timeslot: what a power scan or the monitoring of a neighbour list measures, with no FCCH tone
// or idle slot to miss. Each has its own BSIC and frame phase.
#pragma once

#include <span>
#include <vector>

#include "scripted_cell.h"

namespace sim::test {

struct CarrierLevel {
    std::uint32_t arfcn;
    double levelDbm;
};

inline std::vector<CellConfig> BandAtLevels(std::span<const CarrierLevel> carriers, std::uint32_t band = 1)
{
    std::vector<CellConfig> cells;
    std::uint32_t k = 0;
    for (const CarrierLevel& c : carriers) {
        CellConfig cell;
        cell.arfcn = c.arfcn;
        cell.band = band;
        cell.levelDbm = c.levelDbm;
        cell.slots.fill(SlotUse::Dummy);
        cell.bsic = static_cast<std::uint8_t>((k * 11 + 5) & 0x3F);
        cell.link.epoch = QuarterBits(1000 + 1733 * std::uint64_t{k});
        cell.link.fnAtEpoch = 1000 + 7919 * k;
        cells.push_back(cell);
        ++k;
    }
    return cells;
}

}  // namespace sim::test
