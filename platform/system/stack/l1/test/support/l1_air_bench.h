// Layer 1 run as the "Layer 1" task of the booted firmware on the simulated chip, with the
// physical layer, the BCPU program and the radio over scripted cells on the air, and recording
// test tasks at the mailboxes of RR (3), LAPDm (4), RLU (12) and CB (17). A scenario runs as the
// start-up task: it posts RR's requests and waits in simulated time for what reaches RR.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cs_types.h"
#include "l1_ctx.h"
#include "scripted_cell.h"
#include "sim/chip.h"
#include "sim/models/air_model.h"
#include "sim/models/rx_front_end.h"
#include "l1_nburst_responder.h"
#include "task_bench.h"

namespace l1_air {

class AirBench {
public:
    // Without `nburstStandIn` the BCPU program equalises and decodes the normal bursts itself.
    explicit AirBench(std::uint64_t seed = 7, bool nburstStandIn = true);
    ~AirBench();

    // A cell on the air, known to the normal-burst stand-in with the BCCH blocks it sends.
    // Cells are the air's transmitters 0, 1, ... in the order added.
    sim::test::ScriptedCell& AddCell(const sim::test::CellConfig& config, std::vector<sim::test::L2Block> bcch = {});
    sim::Chip& Chip() { return chip_; }
    sim::Air& Air() { return air_; }
    sim::RxFrontEnd& FrontEnd() { return frontEnd_; }
    NBurstResponder& Bursts() { return *responder_; }   // with the stand-in only

    // LAPDm's own task at its mailbox instead of a recording one, for the dedicated channels.
    void UseLapdmTask() { lapdm_ = true; }
    // Frames with nothing to do are skipped as in the image: the HAL's low-power synchroniser
    // drives the frame clock for the physical layer. Without it every frame has its interrupt.
    void SkipFrames();
    // Skips the low-power synchroniser ran so far, and when each ended.
    const std::vector<sim::Time>& SkipEnds() const { return skipEnds_; }

    // Boots the firmware and runs `scenario` as the start-up task; the run ends with the module
    // switched off after it (blocks leaked by layer 1 fail the test).
    void Run(const std::function<void()>& scenario, sim::Time limit = sim::Seconds(300), bool leakCheck = true);

private:
    sim::Board board_;
    sim::Chip chip_;
    sim::Air air_;
    sim::RxFrontEnd frontEnd_;
    std::vector<std::unique_ptr<sim::test::ScriptedCell>> cells_;
    std::unique_ptr<NBurstResponder> responder_;
    bool lapdm_ = false;
    bool skipFrames_ = false;
    std::vector<sim::Time> skipEnds_;
};

// ---- In the scenario ----
void InitReq(u32 sim, u8 bands = L1_BAND_PGSM900 | L1_BAND_DCS1800, u8 totalInit = 3);
void SynchReq(u32 sim, u16 arfcn, u8 rla, u8 bcchRead = 0);
void StopSynchReq(u32 sim, u16 arfcn);
// The normal BCCH's TCs of `tcMap` read `count` times each (0: stops them).
void BcchReq(u32 sim, u16 arfcn, u8 tcMap, u8 count);
// The next message `id` for `sim` at RR's mailbox within `ms`.
std::optional<task_bench::Got> WaitRr(u32 id, u32 sim, u32 ms);

// Truth: where the layer's cell timing puts the cell's frame `FnOf + Fn` against where the
// cell's frame reaches the antenna over `truth` (its link on the air), in quarter bits (positive:
// the layer expects it later); a wrong frame number counts 5000 per frame.
double TimingErrorQb(const l1_Cell_t& cell, const sim::AirLink& truth);
inline double TimingErrorQb(const l1_Cell_t& cell, const sim::test::ScriptedCell& truth)
{
    return TimingErrorQb(cell, truth.Config().link);
}
// The layer's cell on `arfcn` of `sim`, or nullptr.
const l1_Cell_t* CellOn(u32 sim, u16 arfcn);

}  // namespace l1_air
