// The scripted back end's world of several cells: each on its own carrier with its BSIC, its
// level as the mobile receives it (steps in simulated time), whether its synchronisation burst
// can be found, its system information by BCCH position, and the paging and CBCH blocks the
// test queues for it or places at their CBCH slots. Carriers without a cell read as noise.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "sim/time.h"
#include "standin_air.h"
#include "standin_pbcch.h"

namespace l1_standin {

// A cell's PBCCH: its timeslot on the BCCH carrier, its blocks a multiframe and PSI1 period, and
// the PSI it broadcasts: PSI1, the other messages of the high-rate cycle and those of the
// low-rate cycle, each in its order. PSI1 names the counts its cycles have here.
struct PbcchCell {
    std::uint8_t tn = 1;
    std::uint8_t blocks = 1;
    std::uint8_t repeatPeriod = 1;
    Block psi1{};
    std::vector<Block> highRate{};
    std::vector<Block> lowRate{};
    // PSI1's occurrences count in the high-rate cycle: two with more than one PBCCH block.
    PbcchLayout Layout() const;
};

struct WorldCell {
    std::uint16_t arfcn = 0;
    std::uint8_t bsic = 0;
    // Level in dBm from each step's time on, the first from the start.
    struct Step {
        sim::Time from;
        int dBm;
    };
    std::vector<Step> levels{{0, -70}};
    bool synchronisable = true;
    // The BCCH's blocks by TC ((FN div 51) mod 8, TS 45.002 6.3.1.3): SI1 at 0, SI2 at 1, SI3
    // at 2 and 6, SI4 at 3 and 7, SI13 at 4 as a cell usually places them.
    std::array<std::optional<Block>, 8> bcch{};
    std::deque<Block> ccch{}; // paging and other CCCH blocks, one per CCCH block in turn
    std::deque<Block> cbch{}; // CBCH blocks, one per CBCH block in turn
    // CBCH messages at their message slots (frame number div 408: the basic CBCH's four blocks of
    // each eight multiframes), before the queue: a slot nobody reads loses its message.
    std::map<std::uint32_t, std::array<Block, 4>> cbchSlots{};
    std::optional<PbcchCell> pbcch{};
};

class World {
public:
    // Noise: the level of a carrier without a cell.
    static constexpr int kNoiseDbm = -110;

    WorldCell& Add(const WorldCell& cell);
    WorldCell* Find(std::uint16_t arfcn);
    bool Empty() const { return cells_.empty(); }
    // The cell's level changes to `dBm` at `from`.
    void LevelAt(std::uint16_t arfcn, sim::Time from, int dBm);

    int LevelDbm(std::uint16_t arfcn, sim::Time now);
    std::optional<std::uint8_t> Synchronise(std::uint16_t arfcn);
    // The block of `slot` on the cell of `arfcn`; none where no cell is or nothing is queued.
    std::optional<Block> Receive(std::uint16_t arfcn, const BlockSlot& slot);

private:
    std::map<std::uint16_t, WorldCell> cells_;
};

}  // namespace l1_standin
