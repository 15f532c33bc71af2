// The layer-1 stand-in on a dedicated channel over its scripted world, driven by a test task in
// RR's place: HANDOVER ACCESS by handover kind (until PHYSICAL INFORMATION for a non-synchronised
// one, one block of bursts for the synchronised ones), a target the world does not hold, the
// measurement of each SACCH period, and the radio link counter running out when the serving
// cell fades.
#include <gtest/gtest.h>

#include <optional>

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

constexpr u8 kRrMbx = 3;
constexpr u8 kLapMbx = 4;
constexpr u16 kServing = 20, kTarget = 30, kNowhere = 40;
constexpr u8 kServingBsic = 0x15, kTargetBsic = 0x2A;
constexpr Dedicated kSdcch{0x43, 1, 0, 5, kServing, 2};
constexpr Dedicated kTargetSdcch{0x44, 0, 1, 2, kTarget, 0};
constexpr u8 kHoRef = 0x5A;
constexpr sim::Time kSacchPeriod = 102 * kFrame;   // an SDCCH's SACCH multiframe

ScriptedNetwork* g_net;

std::optional<task_bench::Got> Wait(u32 id, u32 ms) { return task_bench::WaitFor(task_bench::Message(id), ms, 5); }

void Handover(const Dedicated& c, u8 hoType, u8 bsic)
{
    l1_ConnectReq_t req = ConnectReqOf(c);
    req.HoType = hoType;
    req.HORef = kHoRef;
    req.Bsic = bsic;
    task_bench::Post(L1_MBX, L1_CONNECT_REQ, 0, BytesOf(req));
}

size_t AccessBlocks()
{
    size_t n = 0;
    for (const Sent& s : Uplink()) { n += s.handoverAccess && s.info == kHoRef && s.slot.channel == Channel::Sdcch ? 1 : 0; }
    return n;
}

// The SACCH header's timing advance of the last uplink SACCH block.
std::optional<u8> LastSacchTa()
{
    for (auto it = Uplink().rbegin(); it != Uplink().rend(); ++it) {
        if (it->slot.channel == Channel::Sacch) { return it->block[1]; }
    }
    return std::nullopt;
}

size_t SacchBlocks()
{
    size_t n = 0;
    for (const Sent& s : Uplink()) { n += s.slot.channel == Channel::Sacch ? 1 : 0; }
    return n;
}

void RunInWorld(void (*scenario)())
{
    ScriptedNetwork network(5000);
    network.Cells().Add({.arfcn = kServing, .bsic = kServingBsic, .levels = {{0, -60}}});
    network.Cells().Add({.arfcn = kTarget, .bsic = kTargetBsic, .levels = {{0, -75}}});
    g_net = &network;
    Install(network, {.arfcn = kServing});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, kTaskParse),
        sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<kRrMbx>),
        sxs_StackTask(SXS_TASK_LAPDM, task_bench::kRecorder<kLapMbx>),
    };
    task_bench::RunOnNewChip({.stack = kStack, .scenario = scenario, .limit = sim::Seconds(600)});
}

// By handover kind: how many uplink blocks carry HANDOVER ACCESS before PHYSICAL INFORMATION
// (none for an assignment, one block of four bursts for the synchronised kinds, every block for
// a non-synchronised one until PHYSICAL INFORMATION comes), and the timing advance taken from it.
TEST(L1StandInDedicated, HandoverAccessByKindUntilPhysicalInformation)
{
    struct Case {
        const char* what;
        u8 hoType;
        bool untilPhyInfo;
        size_t blocks;   // for the others
    };
    static const Case kCases[] = {
        {"assignment", 1, false, 0},
        {"non-synchronised", 2, true, 0},
        {"pre-synchronised", 3, false, 1},
        {"pseudo-synchronised", 4, false, 1},
        {"synchronised", 5, false, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        static const Case* s_case;
        s_case = &c;
        RunInWorld([] {
            const Case& k = *s_case;
            Connect(kSdcch);
            ASSERT_TRUE(Wait(L1_CONNECT_CNF, 2000).has_value());
            Handover(kTargetSdcch, k.hoType, kTargetBsic);
            ASSERT_TRUE(Wait(L1_CONNECT_CNF, 2000).has_value());
            const size_t sacch = SacchBlocks();
            task_bench::Sleep(1000);
            if (!k.untilPhyInfo) {
                EXPECT_EQ(AccessBlocks(), k.blocks);
            } else {
                const size_t before = AccessBlocks();
                EXPECT_GE(before, 4u) << "every block of the new channel";
                EXPECT_EQ(SacchBlocks(), sacch) << "nothing but access bursts before the channel is taken";
                task_bench::Post(L1_MBX, L1_PHY_INFO_REQ, 0, {9});
                task_bench::Sleep(1000);
                EXPECT_LE(AccessBlocks(), before + 1) << "none after PHYSICAL INFORMATION";
                EXPECT_EQ(LastSacchTa(), std::optional<u8>{9});
            }
            task_bench::Post(L1_MBX, L1_RELEASE_REQ, 0, {0});
            Stop();
        });
    }
}

// A handover target the world's synchronisation does not find with the commanded BSIC: layer
// 1's error for the connection with the target's carrier, and no confirmation; the way back to
// the old channel (timing advance 0xFF: the old one) is confirmed and keeps its timing advance.
TEST(L1StandInDedicated, UnreachableHandoverTargetIsALayer1Error)
{
    struct Case {
        const char* what;
        u16 arfcn;
        u8 bsic;
    };
    static const Case kCases[] = {
        {"no cell on the carrier", kNowhere, kTargetBsic},
        {"another BSIC", kTarget, 0x2B},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        static const Case* s_case;
        s_case = &c;
        RunInWorld([] {
            const Case& k = *s_case;
            Connect(kSdcch);
            ASSERT_TRUE(Wait(L1_CONNECT_CNF, 2000).has_value());
            Dedicated target = kTargetSdcch;
            target.arfcn = k.arfcn;
            Handover(target, 2, k.bsic);
            const auto error = Wait(L1_ERROR_IND, 2000);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(BodyOf<l1_ErrorInd_t>(*error).Arfcn, k.arfcn);
            EXPECT_EQ(BodyOf<l1_ErrorInd_t>(*error).Cause, 3);
            EXPECT_FALSE(Wait(L1_CONNECT_CNF, 500).has_value());
            EXPECT_EQ(AccessBlocks(), 0u);
            Dedicated back = kSdcch;
            back.ta = 0xFF;
            Handover(back, 6, kServingBsic);
            ASSERT_TRUE(Wait(L1_CONNECT_CNF, 2000).has_value());
            task_bench::Sleep(1000);
            EXPECT_EQ(LastSacchTa(), std::optional<u8>{kSdcch.ta});
            Stop();
        });
    }
}

// Each SACCH period RR gets the serving carrier's level; once the cell fades below what the
// mobile decodes, the radio link counter (radio-link timeout code 1: 8 blocks) runs out in 8
// SACCH periods, not sooner, and layer 1 reports it once per run-out.
TEST(L1StandInDedicated, MeasurementsEachSacchPeriodAndTheRadioLinkRunsOut)
{
    RunInWorld([] {
        Connect(kSdcch, 0, 1);
        ASSERT_TRUE(Wait(L1_CONNECT_CNF, 2000).has_value());
        task_bench::Received().clear();
        task_bench::Sleep(static_cast<u32>(10 * kSacchPeriod / sim::kMillisecond));
        const auto monitors = task_bench::Take(task_bench::Message(L1_MONITOR_IND));
        EXPECT_GE(monitors.size(), 9u);
        EXPECT_LE(monitors.size(), 11u);
        for (const auto& m : monitors) { EXPECT_EQ(BodyOf<l1_MonitorInd_t>(m).RxLevFull, 50); }
        EXPECT_TRUE(task_bench::Take(task_bench::Message(L1_ERROR_IND)).empty());

        const sim::Time fade = sim::Chip::Current().Now();
        g_net->Cells().LevelAt(kServing, fade, -120);
        const auto error = Wait(L1_ERROR_IND, 20000);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(BodyOf<l1_ErrorInd_t>(*error).Cause, 1);
        EXPECT_EQ(BodyOf<l1_ErrorInd_t>(*error).Arfcn, kServing);
        const sim::Time after = error->at - fade;
        EXPECT_GT(after, 7 * kSacchPeriod);
        EXPECT_LE(after, 9 * kSacchPeriod);
        Stop();
    });
}

}  // namespace
