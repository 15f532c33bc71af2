#include "l1_air_bench.h"
#include "l1_cell_network.h"

#include <gtest/gtest.h>

#include "itf_l1.h"
#include "l1_ctx.h"
#include "scripted_ccch.h"
#include "sim/models/modulator_model.h"

namespace l1_air {

void CampWithMonitoring(u32 sim, u16 arfcn, u8 pageMode, u8 rla)
{
    InitReq(sim);
    task_bench::Sleep(20);
    SynchReq(sim, arfcn, rla);
    ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, sim, 4000).has_value());
    task_bench::Post(L1_MBX, L1_CCH_REQ, sim, {static_cast<u8>(arfcn), static_cast<u8>(arfcn >> 8), 0, 1, 4, 0, 0, pageMode, 0, 0});
    task_bench::Bytes list {2, 1, 0, 0, static_cast<u8>(arfcn), static_cast<u8>(arfcn >> 8), 60, 0};
    list.resize(4 + 2 * L1_MONITOR_LIST_SIZE, 0);
    task_bench::Post(L1_MBX, L1_MONITOR_REQ, sim, list);
    task_bench::Sleep(200);
}

CellNetwork::CellNetwork(AirBench& bench, sim::test::ScriptedCell& cell, const l1_standin::Dedicated& channel)
    : CellNetwork(cell, channel)
{
    bench.Chip().Model<sim::ModulatorModel>().SetSink(this);
    // The stand-in hands layer 1 the blocks the air carries.
    bench.Bursts().SetBlockScript([this](std::uint32_t fn) { return Downlink(fn); });
}

std::optional<sim::test::L2Block> CellNetwork::Downlink(std::uint32_t fn)
{
    // The stand-in names a block by its first frame only: once the module is dedicated its
    // windows are the channel's, before they are the CCCH's.
    const bool dedicated = l1_Ctx.State[0] == L1_STATE_DEDICATED;
    if (dedicated && l1_standin::DownlinkEnding(channel_, (fn + 3) % l1_standin::kHyperframe)) { return Dedicated(fn); }
    if (sim::test::CcchBlockAt(fn, false)) { return Ccch(fn); }
    return sim::test::kDummyPaging;
}

}  // namespace l1_air
