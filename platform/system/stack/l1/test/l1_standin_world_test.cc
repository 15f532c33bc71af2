// The stand-in over a scripted world of several cells, with test tasks in RR's and CB's places
// posting layer 1's requests: power scans and monitoring follow the levels as they change in
// simulated time, synchronisation finds a cell's BSIC (or not) and reads its BCCH, the serving
// cell's CCCH and CBCH come in, and CBCH slots layer 1 is told to skip are not delivered (a
// message placed at a skipped slot is lost with it).
#include <gtest/gtest.h>

#include "itf_l1.h"
#include "l1_standin.h"
#include "scripted_network.h"
#include "standin_rr.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using task_bench::Bytes;
using namespace l1_standin;
using namespace l1_standin::rr;

constexpr u8 kRrMbx = 3, kCbMbx = 17;

ScriptedNetwork* g_net;

Block Tagged(u8 tag)
{
    Block b;
    b.fill(0x2B);
    b[0] = tag;
    return b;
}

std::optional<task_bench::Got> Wait(u32 id, u32 ms = 5000) { return task_bench::WaitFor(task_bench::Message(id), ms, 5); }

std::vector<u8> MonitorLevels(u8 nb)
{
    auto ind = Wait(L1_MONITOR_IND);
    if (!ind) { return {}; }
    const auto body = BodyOf<l1_MonitorInd_t>(*ind);
    return std::vector<u8>(body.RlaL, body.RlaL + std::min(nb, body.MonNb));
}

void Scenario()
{
    // Power: each carrier's level as the world has it now, noise where no cell is.
    l1_PowerReq_t power{};
    power.Nb = 4;
    for (u16 i = 0; i < 4; ++i) { power.List[i].Arfcn = static_cast<u16>(10 * (i + 1)); }
    const Bytes whole = BytesOf(power);
    const Bytes req(whole.begin(), whole.begin() + offsetof(l1_PowerReq_t, List) + 4 * sizeof(ArfRssi_t));
    task_bench::Post(L1_MBX, L1_POWER_REQ, 0, req);
    auto rsp = Wait(L1_POWER_RSP);
    ASSERT_TRUE(rsp.has_value());
    const auto levels = BodyOf<l1_PowerRsp_t>(*rsp);
    ASSERT_EQ(levels.Nb, 4);
    EXPECT_EQ(levels.List[0].Rssi, 60);
    EXPECT_EQ(levels.List[1].Rssi, 80);
    EXPECT_EQ(levels.List[2].Rssi, 75);
    EXPECT_EQ(levels.List[3].Rssi, 110) << "noise";

    // Synchronisation: found with its BSIC and its BCCH read; a cell whose burst cannot be found.
    task_bench::Post(L1_MBX, L1_SYNCH_REQ, 0, BytesOf(l1_SynchReq_t{10, 60, 1, {}}));
    task_bench::Post(L1_MBX, L1_SYNCH_REQ, 0, BytesOf(l1_SynchReq_t{30, 75, 3, {}}));
    auto found = Wait(L1_SYNCH_FOUND);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(BodyOf<l1_SynchFound_t>(*found).Arfcn, 10);
    EXPECT_EQ(BodyOf<l1_SynchFound_t>(*found).Bsic, 5);
    auto si = Wait(L1_DATA_IND);
    ASSERT_TRUE(si.has_value());
    EXPECT_EQ(BodyOf<l1_DataInd_t>(*si).Arfcn, 10);
    EXPECT_EQ(BodyOf<l1_DataInd_t>(*si).ChnId, L1_BCCH_ID);
    EXPECT_EQ((BodyOf<l1_DataInd_t>(*si).Timestamp / 51) % 8, 0u) << "SI1's position";
    EXPECT_EQ(PayloadOf(*si)[0], 0x01);
    auto lost = Wait(L1_SYNCH_NOT_FOUND);
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(BodyOf<l1_SynchNotFound_t>(*lost).Arfcn, 30);
    task_bench::Post(L1_MBX, L1_STOP_SYNCH_REQ, 0, BytesOf(l1_StopSynchReq_t{10}));
    task_bench::Sleep(100);
    (void)task_bench::Take(task_bench::Message(L1_DATA_IND));
    task_bench::Sleep(1000);
    EXPECT_TRUE(task_bench::Take(task_bench::Message(L1_DATA_IND)).empty()) << "no BCCH once stopped";

    // Monitoring: cell 20 rises from -80 to -55 dBm at 5 s.
    l1_MonitorReq_t monitor{};
    monitor.MonNb = 2;
    monitor.Tag = 1;
    monitor.ArfcnL[0] = 10;
    monitor.ArfcnL[1] = 20;
    task_bench::Post(L1_MBX, L1_MONITOR_REQ, 0, BytesOf(monitor));
    EXPECT_EQ(MonitorLevels(2), (std::vector<u8>{60, 80}));
    task_bench::Sleep(5000);
    (void)task_bench::Take(task_bench::Message(L1_MONITOR_IND));
    EXPECT_EQ(MonitorLevels(2), (std::vector<u8>{60, 55}));

    // Camped on cell 10: its paging block and its CBCH.
    l1_CchReq_t cch{};
    cch.Arfcn = 10;
    task_bench::Post(L1_MBX, L1_CCH_REQ, 0, BytesOf(cch));
    auto paging = Wait(L1_DATA_IND, 2000);
    ASSERT_TRUE(paging.has_value());
    EXPECT_EQ(BodyOf<l1_DataInd_t>(*paging).ChnId, L1_CCCH_ID);
    EXPECT_EQ(BodyOf<l1_DataInd_t>(*paging).Arfcn, 10);
    EXPECT_EQ(PayloadOf(*paging)[0], 0x15);
    // Asked for past the CBCH blocks of a slot (its first four multiframes), reading starts with
    // the first block of the next.
    ASSERT_TRUE(task_bench::WaitUntil([] { return g_net->FrameNumber() % 408 > 220; }, 3000, 5));
    task_bench::Post(L1_MBX, L1_CBCH_REQ, 0, BytesOf(l1_CbchReq_t{}));
    std::vector<u32> slots;
    for (int i = 0; i < 4; ++i) {
        auto block = Wait(L1_DATA_IND, 5000);
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(block->mbx, kCbMbx);
        EXPECT_EQ(BodyOf<l1_DataInd_t>(*block).ChnId, L1_CBCH_ID);
        const u32 fn = BodyOf<l1_DataInd_t>(*block).Timestamp;
        EXPECT_EQ(fn % 51, 32u);
        EXPECT_EQ(PayloadOf(*block)[0], 0x20 + i);
        slots.push_back(fn / 408);
    }
    EXPECT_EQ(slots.front(), slots.back()) << "one message slot";
    task_bench::Post(L1_MBX, L1_CBCH_SKIP_REQ, 0, {0x10, 1});
    auto next = Wait(L1_DATA_IND, 10000);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(BodyOf<l1_DataInd_t>(*next).Timestamp / 408, slots.front() + 2) << "the slot after skipped";
    EXPECT_EQ(PayloadOf(*next)[0], 0x20);

    // Messages at their slots: the one whose slot is skipped is gone, not delayed.
    WorldCell& cell = *g_net->Cells().Find(10);
    cell.cbch.clear();
    ASSERT_TRUE(task_bench::WaitUntil([] { return g_net->FrameNumber() % 408 < 20; }, 3000, 5));
    (void)task_bench::Take(task_bench::Message(L1_DATA_IND));
    const u32 now = g_net->FrameNumber() / 408;
    for (const u8 tag : {0x30, 0x40, 0x50}) {
        auto& message = cell.cbchSlots[now + 1 + (tag - 0x30) / 0x10];
        for (u8 k = 0; k < 4; ++k) { message[k] = Tagged(static_cast<u8>(tag + k)); }
    }
    task_bench::Post(L1_MBX, L1_CBCH_SKIP_REQ, 0, {0x10, 1});
    for (const u8 tag : {0x40, 0x50}) {
        for (u8 k = 0; k < 4; ++k) {
            auto block = Wait(L1_DATA_IND, 5000);
            ASSERT_TRUE(block.has_value());
            EXPECT_EQ(PayloadOf(*block)[0], tag + k);
            EXPECT_EQ(BodyOf<l1_DataInd_t>(*block).Timestamp / 408, now + 1 + (tag - 0x30) / 0x10);
        }
    }
    task_bench::Post(L1_MBX, L1_STOP_CH_REQ, 0, {0x30});
    task_bench::Sleep(4000);
    (void)task_bench::Take(task_bench::Message(L1_DATA_IND));
    task_bench::Sleep(4000);
    EXPECT_TRUE(task_bench::Take(task_bench::ToMailbox(kCbMbx)).empty()) << "CBCH stopped";
    Stop();
}

TEST(L1StandInWorld, LevelsSynchronisationBcchMonitoringPagingAndCbchOfSeveralCells)
{
    ScriptedNetwork network(1000);
    WorldCell a{.arfcn = 10, .bsic = 5, .levels = {{0, -60}}};
    a.bcch[0] = Tagged(0x01);
    a.ccch.push_back(Tagged(0x15));
    for (int slot = 0; slot < 3; ++slot) {
        for (u8 k = 0; k < 4; ++k) { a.cbch.push_back(Tagged(static_cast<u8>(0x20 + k))); }
    }
    network.Cells().Add(a);
    network.Cells().Add({.arfcn = 20, .bsic = 9, .levels = {{0, -80}}});
    network.Cells().LevelAt(20, sim::Seconds(5), -55);
    network.Cells().Add({.arfcn = 30, .bsic = 3, .levels = {{0, -75}}, .synchronisable = false});
    g_net = &network;
    Install(network, {.arfcn = 10});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, kTaskParse),
        sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<kRrMbx>),
        sxs_StackTask(SXS_TASK_CB, task_bench::kRecorder<kCbMbx>),
    };
    task_bench::RunOnNewChip({.stack = kStack, .scenario = Scenario, .limit = sim::Seconds(600)});
}

}  // namespace
