// Stands in for the BCPU program's normal-burst reception (equalisation and block decoding),
// beside the real program which does the rest: each frame whose windows asked for a normal
// burst gets its burst result (level, SNR, timing and frequency offsets as the simulator's truth
// gives them against the window's tuning and date) and, at the block's fourth burst, the block
// the scripted cell sent, then the equalisation interrupt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "scripted_cell.h"
#include "sim/chip.h"
#include "sim/event_queue.h"
#include "sim/models/air_model.h"
#include "sim/models/rx_front_end.h"

namespace l1_air {

class NBurstResponder {
public:
    NBurstResponder(sim::Chip& chip, const sim::Air& air, const sim::RxFrontEnd& frontEnd);
    ~NBurstResponder();

    // A cell and the BCCH blocks it was given (one per 51-multiframe in turn, the dummy paging
    // block when none).
    // `airIndex` is the cell's transmitter on the air, whose link (timing, offset) may change.
    void AddCell(const sim::test::ScriptedCell* cell, std::size_t airIndex, std::vector<sim::test::L2Block> bcch = {})
    {
        cells_.push_back({cell, airIndex, std::move(bcch)});
    }
    // A block the test wants instead of the cell's (nullopt: a bad block), by the cell's frame
    // number of its first burst.
    using BlockScript = std::function<std::optional<std::array<std::uint8_t, 23>>(std::uint32_t fn)>;
    void SetBlockScript(BlockScript script) { script_ = std::move(script); }

    // Polling stops while the low-power synchroniser skips frames (nothing is received then);
    // the frame after a skip starts it again.
    void Resume();

    // Results given so far: the last burst's frequency offset, the bursts answered.
    double LastFofHz() const { return lastFof_; }
    int LastTofQb() const { return lastTof_; }
    unsigned Bursts() const { return bursts_; }
    // Bursts answered per block, by the cell frame of the block's first burst (a block started
    // late counts from its first burst all the same).
    const std::map<std::uint32_t, unsigned>& BlockBursts() const { return blockBursts_; }

private:
    void Poll();
    static void OnWake(void* self);
    void Answer(std::uint8_t slot);
    sim::Chip& chip_;
    const sim::Air& air_;
    const sim::RxFrontEnd& frontEnd_;
    struct Cell {
        const sim::test::ScriptedCell* cell;
        std::size_t airIndex;
        std::vector<sim::test::L2Block> bcch;
    };
    std::vector<Cell> cells_;
    BlockScript script_;
    sim::EventQueue::Handle poll_ = 0;
    // Polling rests while the processor is halted; the poll that would come next, on the period.
    bool resting_ = false;
    sim::Time nextPoll_ = 0;
    std::uint32_t lastFn_ = 0xFFFFFFFFu;
    double lastFof_ = 0;
    int lastTof_ = 0;
    unsigned bursts_ = 0;
    std::uint32_t blockFn_ = 0xFFFFFFFFu;   // the cell frame of the block's first burst
    std::optional<sim::test::L2Block> block_;   // what that block carries
    std::map<std::uint32_t, unsigned> blockBursts_;
};

}  // namespace l1_air
