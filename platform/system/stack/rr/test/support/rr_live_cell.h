// The live cell of the network on loopback (scripts/network/cfg/osmo-bsc.cfg) as the stack's
// live tests find it through the layer-1 stand-in's Osmocom back end, and the SIM they camp with.
#pragma once

#include <functional>
#include <span>

#include "cs_types.h"
#include "sim/chip.h"
#include "sxs_task_cfg.h"

namespace l1_standin {
class OsmoTrxAir;
class OsmoTrxDownlink;
}

namespace rr_test {

constexpr u16 kLiveArfcn = 871;   // DCS 1800, BSIC 63, MCC 001, MNC 01, LAC 1, CI 6969
constexpr u8 kLiveBsic = 63;
constexpr u16 kLiveLac = 1;
constexpr u16 kLiveCi = 6969;
// The SIM is osmo-hlr's subscriber 001010000000001 (scripts/network/subscribers.txt).
constexpr const char* kLiveImsi = "001010000000001";

// The cell is on the air with GPRS once its SCH gives the BSIC and its SYSTEM INFORMATION TYPE 3
// has the GPRS indicator (libosmocore's reading of the rest octets): osmo-bts leaves it out of
// the broadcast until osmo-pcu, which restarts with the BTS, is connected again.
bool LiveCellOnAir(l1_standin::OsmoTrxDownlink& downlink);

// The SIM as RR and MM would have read it: the subscriber's IMSI, access class 0, home PLMN
// 001-01, no TMSI.
void InsertLiveSim();

// From the stack's start on GSM 900 and DCS 1800, RR finds, reads and camps on the live cell by
// itself: true once its RR_CELL_IND for the cell reached MM (within 90 s), which MM then takes.
bool CampOnLiveCell();

// The firmware with `stack` on a new chip whose air is the BTS's transceiver link, paced to it,
// until the scenario switches it off (240 s of simulated time at most). `prepare` sees the chip
// before the firmware runs (to insert a card).
sim::RunResult RunOnLiveCell(l1_standin::OsmoTrxAir& trx, std::span<const sxs_TaskCfg_t> stack,
                             const std::function<void()>& scenario,
                             const std::function<void(sim::Chip&)>& prepare = nullptr, sim::Time limit = sim::Seconds(240));

// A long run's simulated time, and a lossy air on the packet channels (OsmoTrxAir::LosePdchBlocks).
struct StandInAir {
    sim::Time limit = sim::Seconds(240);
    unsigned pdchLossPercent = 0;
    u32 lossSeed = 1;
};

// The same with the layer-1 stand-in installed as the transceiver of the BTS at 127.0.0.1:5700,
// camping by itself (a run that returned at once, with the reason, when the transceiver's sockets
// cannot be opened); the link's statistics printed after the run. LiveDownlink() reads the cell's downlink meanwhile.
sim::RunResult RunWithStandIn(std::span<const sxs_TaskCfg_t> stack, const std::function<void()>& scenario,
                              const std::function<void(sim::Chip&)>& prepare = nullptr, const StandInAir& air = {});
bool LiveCellOnAir();

}  // namespace rr_test
