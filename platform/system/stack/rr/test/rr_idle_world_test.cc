// The "RR" task idle in the booted firmware over the layer-1 stand-in's scripted world of two
// cells: from the stack's start it scans, synchronises on the stronger cell, reads its system
// information and camps (the PLMN found, the cell reported to MM); layer 1 gets the paging group
// libosmocore computes for the SIM's IMSI; a paging for that IMSI reaches MM; the neighbour grows
// stronger in simulated time and RR reselects and camps there; the BCCH reading requests go out
// only when they change. An hour of camping while the cells take turns, without leaking. MM, CC, RLU and the stack interface are recording doubles; MM's paging
// check is MM's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <osmocom/gsm/gsm0502.h>
#include <osmocom/gsm/protocol/gsm_04_08.h>
}

#include "itf_l1.h"
#include "l1_standin.h"
#include "rr_cell_fsm.h"
#include "rr_evt.h"
#include "rr_mm_sim.h"
#include "rr_nas.h"
#include "rr_plmn_fsm.h"
#include "rr_rrd_fixture.h"
#include "rr_standin_stack.h"
#include "rr_task.h"
#include "rr_world_cells.h"
#include "scripted_network.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using l1_standin::Block;
using l1_standin::ScriptedNetwork;
using l1_standin::WorldCell;
using rr_test::BlockOf;
using rr_test::Bytes;

constexpr u16 kFirst = 20, kSecond = 30;
constexpr u8 kBands = 0x4C;
constexpr u64 kImsi = 262420123456789ull;   // rr_test::SetMmSim's ordinary SIM

ScriptedNetwork* g_net;

std::vector<l1_standin::Request> RequestsOf(u32 id)
{
    std::vector<l1_standin::Request> out;
    for (const auto& r : l1_standin::Requests()) {
        if (r.id == id) { out.push_back(r); }
    }
    return out;
}

template <typename T>
T As(const std::vector<u8>& body)
{
    T t{};
    std::memcpy(&t, body.data(), std::min(sizeof(T), body.size()));
    return t;
}

u16 CellIndArfcn(const task_bench::Got& got) { return static_cast<u16>(got.At(offsetof(rr_CellInd_t, Arfcn)) | got.At(offsetof(rr_CellInd_t, Arfcn) + 1) << 8); }

// Once RR has started, the SIM as RR and MM would have read it (home PLMN 262-42, the IMSI's
// last digits), and the stack's start.
void StartStack()
{
    task_bench::Sleep(1);
    rr_test::ResetMmSims();
    rr_Data_t& ctx = rr_Data[0];
    ctx.SimPresent = TRUE;
    ctx.GprsWanted = FALSE;
    ctx.Rri.ImsiMod1000 = kImsi % 1000;
    ctx.Rri.HPlmnDur = 10;
    const u8 plmn[3] = {0x62, 0xF2, 0x24};
    std::memcpy(ctx.Rri.HPlmn, plmn, 3);
    std::memset(ctx.Rri.LRPlmn, 0xFF, 3);
    task_bench::Post(RR_TASK_MBX, STK_START_REQ, 0, {kBands, 0xFF, 0xFF, 0xFF, 0});
}

void StopStack() { rr_test::StopOnStandin(); }

bool CellIndOn(u16 arfcn, u32 ms)
{
    return task_bench::WaitFor([arfcn](const task_bench::Got& g) { return g.id == RR_CELL_IND && CellIndArfcn(g) == arfcn; }, ms, 50)
        .has_value();
}

void Scenario()
{
    StartStack();

    // Power scan, synchronisation on the stronger carrier, its SI read: camped and reported.
    auto cell = task_bench::WaitFor(task_bench::Message(RR_CELL_IND), 60000);
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(CellIndArfcn(*cell), kFirst);
    EXPECT_EQ(rri_CFsm[0].CurState, 0x86);
    EXPECT_EQ(rri_PFsm[0].CurState & FSM_STATE_MASK, RRI_PCAMP) << "RR_PLMN_FOUND_IND taken";
    EXPECT_FALSE(RequestsOf(L1_POWER_REQ).empty());

    // The paging configuration: the group libosmocore gives the IMSI on this CCCH.
    const auto cch = RequestsOf(L1_CCH_REQ);
    ASSERT_FALSE(cch.empty());
    const auto req = As<l1_CchReq_t>(cch.back().body);
    EXPECT_EQ(req.Arfcn, kFirst);
    gsm48_control_channel_descr desc{};
    desc.ccch_conf = 1;
    desc.bs_ag_blks_res = 1;
    desc.bs_pa_mfrms = 3;
    EXPECT_EQ(req.Group, gsm0502_calc_paging_group(&desc, kImsi));
    EXPECT_EQ(req.BsPaMfrms, 5);
    EXPECT_EQ(req.BcchSdcchComb, 1);

    // A paging for the SIM's IMSI, once paging reaches MM (2 s after the first camping); one for
    // another IMSI stays in RR.
    task_bench::Sleep(2500);
    WorldCell* first = g_net->Cells().Find(kFirst);
    first->ccch.push_back(BlockOf("31062100082926241032547699"));
    first->ccch.push_back(BlockOf("31062100082926241032547698"));
    auto paging = task_bench::WaitFor(task_bench::Message(RR_PAGING_IND), 5000);
    ASSERT_TRUE(paging.has_value());
    task_bench::Sleep(1000);
    EXPECT_TRUE(task_bench::Take(task_bench::Message(RR_PAGING_IND)).empty()) << "only the SIM's";

    // The neighbour grows 30 dB stronger: after its SI and two looks, RR reselects and camps there.
    g_net->Cells().LevelAt(kSecond, sim::Chip::Current().Now(), -45);
    auto moved = task_bench::WaitFor([](const task_bench::Got& g) { return g.id == RR_CELL_IND && CellIndArfcn(g) == kSecond; }, 120000, 50);
    ASSERT_TRUE(moved.has_value()) << "reselected";
    EXPECT_EQ(rr_Data[0].MainCell->Arfcn, kSecond);
    EXPECT_EQ(rri_CFsm[0].CurState, 0x86);
    const auto lastCch = As<l1_CchReq_t>(RequestsOf(L1_CCH_REQ).back().body);
    EXPECT_EQ(lastCch.Arfcn, kSecond) << "paging read on the new cell";

    // Each BCCH reading request differs from the one before.
    const auto bcch = RequestsOf(L1_BCCH_REQ);
    EXPECT_FALSE(bcch.empty());
    for (size_t i = 1; i < bcch.size(); ++i) { EXPECT_NE(bcch[i].body, bcch[i - 1].body) << "request " << i; }
    StopStack();
}

// An hour camped while the two cells take turns being the stronger every ten minutes: RR follows
// each turn, and a paging after it reaches MM from the new cell.
void HourScenario()
{
    StartStack();
    ASSERT_TRUE(CellIndOn(kFirst, 60000));
    u16 strong = kFirst, weak = kSecond;
    for (int turn = 0; turn < 6; ++turn) {
        SCOPED_TRACE(testing::Message() << "turn " << turn);
        const sim::Time from = sim::Chip::Current().Now();
        g_net->Cells().LevelAt(weak, from, -50);
        g_net->Cells().LevelAt(strong, from, -80);
        std::swap(strong, weak);
        ASSERT_TRUE(CellIndOn(strong, 5 * 60000)) << "reselected to " << strong;
        task_bench::Sleep(3000);
        (void)task_bench::Take(task_bench::Message(RR_PAGING_IND));
        g_net->Cells().Find(strong)->ccch.push_back(BlockOf("31062100082926241032547698"));
        ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(RR_PAGING_IND), 5000).has_value());
        task_bench::Received().clear();
        const sim::Time left = from + sim::Seconds(600) - sim::Chip::Current().Now();
        task_bench::Sleep(static_cast<u32>(left / sim::kMillisecond));
    }
    EXPECT_EQ(rr_Data[0].MainCell->Arfcn, strong);
    EXPECT_EQ(rri_CFsm[0].CurState, 0x86);
    StopStack();
}

// The two cells of the world, RR on the stand-in and recorders for its other neighbours.
void RunInWorld(void (*scenario)(), sim::Time limit, bool leakCheck)
{
    ScriptedNetwork network(1000);
    network.Cells().Add(rr_test::WorldCellOf(kFirst, 0x15, -60, 1));
    network.Cells().Add(rr_test::WorldCellOf(kSecond, 0x2A, -75, 2));
    g_net = &network;
    l1_standin::Install(network, {.arfcn = kFirst});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
        sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, task_bench::kRecorder<RR_LAP_MBX>),
        sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<RR_RLU_MBX>),
        sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<RR_MM_MBX>),
        sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<rr_test::kCcMbx>),
        sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<RR_API_MBX>),
    };
    task_bench::RunOnNewChip({.stack = kStack, .scenario = scenario, .limit = limit, .leakCheck = leakCheck});
}

}  // namespace

TEST(RrIdleWorld, CampsFromStartPagesMmAndReselectsToTheStrongerNeighbour) { RunInWorld(Scenario, sim::Seconds(600), false); }

// Heap blocks and generic queues are back where they were once the stack has stopped.
TEST(RrIdleHour, CampedForAnHourFollowsTheStrongerCellWithoutLeaking) { RunInWorld(HourScenario, sim::Seconds(4000), true); }
