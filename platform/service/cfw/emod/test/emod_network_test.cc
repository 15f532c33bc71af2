// The cell-information test on the live cell of the network on loopback: the application's
// requests through the "CFW" task and the real stack interface task to RR, which finds, reads and
// camps on osmo-bts-trx's cell by itself through LAPDm and the layer-1 stand-in's Osmocom back
// end (MM, CC and RLU are recorders). What the application reads is what osmo-bsc broadcasts
// (ARFCN 871, BSIC 63, 001-01, LAC 1, CI 6969) at the level the link gives; the network has one
// BTS, so the neighbour list is empty and the neighbour report holds none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cfw_emod.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_on_stack.h"
#include "cfw_task.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "lap.h"
#include "osmo_trx_air.h"
#include "osmo_trx_downlink.h"
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_live_cell.h"
#include "rr_task.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

constexpr u16 kArfcn = rr_test::kLiveArfcn;
constexpr u32 kSeconds = 1000;
constexpr u8 kCcMbx = 6;
constexpr UINT16 kStartUti = 5, kEndUti = 6;

l1_standin::OsmoTrxDownlink* g_downlink;

// What the scenario saw, checked after the run.
struct Seen {
    bool camped = false;
    UINT32 started = ~0u;
    bool servingReported = false, neighboursReported = false;
    UINT32 read = ~0u;
    CFW_TSM_CURR_CELL_INFO serving{};
    CFW_TSM_ALL_NEBCELL_INFO neighbours{};
    int levelDbm = 0;                 // the carrier's level on the link when the reports were read
    u8 baNb = 0;                      // the neighbour frequencies RR's BA list holds
    UINT32 ended = ~0u;
    bool stopAnswered = false;
    cfw_on_stack::Event stop{};
};
Seen g_seen;

// The reports of both kinds within `limitMs`; each report is the latest values, so later ones
// only refresh what the application reads.
void AwaitReports(u32 limitMs)
{
    cfw_on_stack::Event e;
    const u32 step = 1 * kSeconds;
    for (u32 waited = 0; waited < limitMs && !(g_seen.servingReported && g_seen.neighboursReported); waited += step) {
        while (cfw_on_stack::AwaitEvent(EV_CFW_TSM_INFO_IND, step, &e)) {
            EXPECT_EQ(e.type, 0) << "a report, not a failure (code 0x" << std::hex << e.p1 << ")";
            EXPECT_EQ(e.uti, kStartUti);
            g_seen.servingReported |= e.p2 == 1;
            g_seen.neighboursReported |= e.p2 == 2;
        }
    }
}

void Scenario()
{
    cfw_on_stack::StartFramework();
    rr_test::InsertLiveSim();
    ASSERT_TRUE(task_bench::WaitUntil([] { return rr_test::LiveCellOnAir(*g_downlink); }, 60 * kSeconds, 100))
        << "the cell did not come on the air within 60 s";
    // From the stack's start RR scans, synchronises, reads the system information and camps.
    g_seen.camped = rr_test::CampOnLiveCell();
    ASSERT_TRUE(g_seen.camped) << "RR did not camp on the cell";

    // The application's test, both reports asked for; a few measurements' reports are let come.
    CFW_TSM_FUNCTION_SELECT both{TRUE, TRUE};
    g_seen.started = CFW_EmodOutfieldTestStart(&both, kStartUti, CFW_SIM_0);
    if (g_seen.started == ERR_SUCCESS) {
        AwaitReports(10 * kSeconds);
        task_bench::Sleep(3 * kSeconds);
        // Until RR's first idle measurements are averaged in, the level is the power scan's (the
        // link's level itself, off the RXLEV scale); on a loaded host the stand-in's paced frames
        // can bring them a few seconds later, so the read is repeated for a while.
        for (u32 waited = 0;; waited += kSeconds) {
            g_seen.read = CFW_GetCellInfo(&g_seen.serving, &g_seen.neighbours, CFW_SIM_0);
            g_seen.levelDbm = g_downlink->LevelDbm(kArfcn);
            const int rxlevScale = 110 - std::clamp(g_seen.levelDbm + 110, 0, 63);
            if (g_seen.read != ERR_SUCCESS || std::abs(g_seen.serving.nTSM_AvRxLevel - rxlevScale) <= 2 ||
                waited >= 10 * kSeconds) {
                break;
            }
            task_bench::Sleep(kSeconds);
        }
        g_seen.baNb = rr_Data[0].Rri.BaNb;
        g_seen.ended = CFW_EmodOutfieldTestEnd(kEndUti, CFW_SIM_0);
        g_seen.stopAnswered = cfw_on_stack::AwaitEvent(EV_CFW_TSM_STOP_RSP, 5 * kSeconds, &g_seen.stop);
    }

    rr_test::StopOnStandin();
}

TEST(EmodCellInfoLive, TheApplicationReadsTheCellRrCampedOnByItself)
{
    std::string error;
    auto trx = l1_standin::OsmoTrxAir::Open("127.0.0.1:5700", rr_test::kLiveBsic, error);
    ASSERT_NE(trx, nullptr) << error;
    l1_standin::OsmoTrxDownlink downlink(*trx);
    g_downlink = &downlink;
    g_seen = {};
    l1_standin::Install(downlink, {.arfcn = kArfcn});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
        sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
        sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<RR_RLU_MBX>),
        sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<RR_MM_MBX>),
        sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<kCcMbx>),
        sxs_StackTask(SXS_TASK_API, cfw_on_stack::kApiTask),
        sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse),
    };
    const sim::RunResult r = rr_test::RunOnLiveCell(*trx, kStack, Scenario);
    g_downlink = nullptr;
    std::printf("stand-in: %u uplink bursts, %u refused, %u frames run late\n%s", trx->UplinkBursts(), trx->RefusedBursts(),
                l1_standin::MissedFrames(), sim::FormatTrxLinkStats(trx->Link().Stats()).c_str());
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;

    ASSERT_TRUE(g_seen.camped);
    ASSERT_EQ(g_seen.started, ERR_SUCCESS);
    EXPECT_TRUE(g_seen.servingReported) << "events:" << cfw_on_stack::History() << "; API:" << cfw_on_stack::ApiHistory();
    EXPECT_TRUE(g_seen.neighboursReported) << "events:" << cfw_on_stack::History();
    ASSERT_EQ(g_seen.read, ERR_SUCCESS);

    const CFW_TSM_CURR_CELL_INFO& s = g_seen.serving;
    EXPECT_EQ(s.nTSM_Arfcn, kArfcn);
    EXPECT_EQ(s.nTSM_Bsic, rr_test::kLiveBsic);
    const UINT8 lai[5] = {0x00, 0xF1, 0x10, 0x00, 0x01};   // 001-01, LAC 1
    EXPECT_EQ(std::vector<UINT8>(s.nTSM_LAI, s.nTSM_LAI + 5), std::vector<UINT8>(lai, lai + 5));
    EXPECT_EQ(s.nTSM_CellID[0] << 8 | s.nTSM_CellID[1], rr_test::kLiveCi);
    EXPECT_TRUE(s.nTSM_BCCHDec);
    EXPECT_EQ(s.nTSM_CurrBand, 18) << "DCS 1800";
    EXPECT_EQ(s.nTSM_CCCHconf, 0) << "CCCH combined with SDCCH/4";
    EXPECT_EQ(s.nTSM_BsAgBlkRes, 1);
    EXPECT_EQ(s.nTSM_MaxRetrans, 3) << "rach max transmission 7";
    // The level in -dBm as RR keeps it while camped: from the measured RXLEV, whose scale ends at
    // 63 (-48 dBm and stronger), so a carrier on loopback at -37 dBm reads 47.
    std::printf("serving level %u (-dBm), the link's %d dBm; BA list %u frequencies\n", s.nTSM_AvRxLevel, g_seen.levelDbm,
                g_seen.baNb);
    EXPECT_NEAR(s.nTSM_AvRxLevel, 110 - std::clamp(g_seen.levelDbm + 110, 0, 63), 2);

    // osmo-bsc has one BTS: its SI2 lists no neighbour frequency, and the report holds none.
    EXPECT_EQ(g_seen.baNb, 0);
    EXPECT_EQ(g_seen.neighbours.nTSM_NebCellNUM, 0);

    EXPECT_EQ(g_seen.ended, ERR_SUCCESS);
    ASSERT_TRUE(g_seen.stopAnswered) << "events:" << cfw_on_stack::History();
    EXPECT_EQ(g_seen.stop.p1, ERR_SUCCESS);
    EXPECT_EQ(g_seen.stop.uti, kEndUti);
}

}  // namespace
