/*
 * Answers what a mobile hears on each carrier from a map of cells keyed by ARFCN. Receive picks
 * the block by channel: BCCH, PBCCH and placed CBCH blocks follow from the frame number and can be
 * read again, while queued CCCH and CBCH blocks are used up by reading. LevelAt keeps each cell's
 * steps in time order, which LevelDbm relies on.
 */
#include "scripted_world.h"

#include <algorithm>

namespace l1_standin {

PbcchLayout PbcchCell::Layout() const
{
    const std::size_t psi1 = blocks > 1 ? 2 : 1;
    return {blocks, repeatPeriod, static_cast<std::uint8_t>(psi1 + highRate.size()), static_cast<std::uint8_t>(lowRate.size())};
}

namespace {

std::optional<Block> PsiOn(const PbcchCell& pbcch, const BlockSlot& slot)
{
    if (slot.tn != pbcch.tn) { return std::nullopt; }
    const auto place = PsiPlaceAt(pbcch.Layout(), slot.fn);
    if (!place) { return std::nullopt; }
    switch (place->kind) {
    case PsiPlace::Cycle::Psi1: return pbcch.psi1;
    case PsiPlace::Cycle::HighRate: return pbcch.highRate[place->other];
    case PsiPlace::Cycle::LowRate: return pbcch.lowRate[place->other];
    }
    return std::nullopt;
}

}  // namespace

// A second cell on the same ARFCN overwrites the first in place, dropping its queues and levels.
WorldCell& World::Add(const WorldCell& cell) { return cells_[cell.arfcn] = cell; }

WorldCell* World::Find(std::uint16_t arfcn)
{
    auto it = cells_.find(arfcn);
    return it == cells_.end() ? nullptr : &it->second;
}

void World::LevelAt(std::uint16_t arfcn, sim::Time from, int dBm)
{
    if (WorldCell* cell = Find(arfcn)) {
        auto& steps = cell->levels;
        steps.push_back({from, dBm});
        // The stable sort keeps steps of equal time in order of arrival, so the latest call wins:
        // -90 set at time 0 overrides the default -70.
        std::stable_sort(steps.begin(), steps.end(), [](const WorldCell::Step& a, const WorldCell::Step& b) { return a.from < b.from; });
    }
}

int World::LevelDbm(std::uint16_t arfcn, sim::Time now)
{
    const WorldCell* cell = Find(arfcn);
    if (cell == nullptr) { return kNoiseDbm; }
    int level = kNoiseDbm;
    for (const WorldCell::Step& step : cell->levels) {
        // Steps are sorted, so the last one not after `now` holds; before the first step the
        // carrier reads as noise.
        if (step.from > now) { break; }
        level = step.dBm;
    }
    return level;
}

std::optional<std::uint8_t> World::Synchronise(std::uint16_t arfcn)
{
    const WorldCell* cell = Find(arfcn);
    if (cell == nullptr || !cell->synchronisable) { return std::nullopt; }
    return cell->bsic;
}

std::optional<Block> World::Receive(std::uint16_t arfcn, const BlockSlot& slot)
{
    WorldCell* cell = Find(arfcn);
    if (cell == nullptr) { return std::nullopt; }
    std::deque<Block>* queue = nullptr;
    switch (slot.channel) {
    case Channel::Bcch: return cell->bcch[(slot.fn / 51) % 8];
    case Channel::Ccch: queue = &cell->ccch; break;
    case Channel::Cbch: {
        const auto at = cell->cbchSlots.find(slot.fn / kCbchSlotFrames);
        // Frame 542 gives slot 1, block 2 (134 / 51). The index stays below 4 only in the first
        // four multiframes of each eight, where CbchBlockEnding places its blocks.
        if (at != cell->cbchSlots.end()) { return at->second[(slot.fn % kCbchSlotFrames) / 51]; }
        queue = &cell->cbch;
        break;
    }
    case Channel::Sdcch:
    case Channel::Sacch:
    case Channel::Tch:
    case Channel::SacchT:
    case Channel::Pdch: return std::nullopt;
    case Channel::Pbcch: return cell->pbcch ? PsiOn(*cell->pbcch, slot) : std::nullopt;
    }
    if (queue->empty()) { return std::nullopt; }
    const Block block = queue->front();
    queue->pop_front();
    return block;
}

}  // namespace l1_standin
