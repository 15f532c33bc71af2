// A PDP context and a bulk transfer over the air on the network on loopback
// (scripts/network/network.sh): the real "Sim", MM with GMM, SM, SNDCP, LLC, RLU, RLD and RR with
// its MAC above the layer-1 stand-in as osmo-bts-trx's transceiver; osmo-pcu is the network side
// of RLC/MAC, osmo-sgsn, osmo-hlr and osmo-ggsn stand behind it. RR camps on the live cell by
// itself, GMM attaches on the test's request (as the framework asks), and the test, as the
// framework, opens a context on APN "internet" and sends ICMP echoes of 1400 octets to the GGSN's
// tun, each echoed back whole. The goodput of the echoes is printed in simulated and in wall time
// (a benchmark figure, not a check).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <vector>

#include "api_cap.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "lap.h"
#include "live_subscriber.h"
#include "llc.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "mmc_bench.h"
#include "pdp_live.h"
#include "rld.h"
#include "rlu.h"
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_live_cell.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_task.h"
#include "sim/chip.h"
#include "sim/time.h"
#include "sim/models/sim_if_model.h"
#include "sim_task.h"
#include "sm.h"
#include "snd.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

constexpr u32 kSim = 0;
constexpr u32 kSeconds = 1000;   // in the waits' milliseconds
constexpr u8 kBands = L1_BAND_PGSM900 | L1_BAND_EGSM900 | L1_BAND_DCS1800;
constexpr u8 kOnePhase = 1;   // GprsAccessMeth: one-phase access on the RACH
const mmc_bench::Bytes kLai{0x00, 0xF1, 0x10, 0x00, 0x01};   // 001-01, LAC 1
constexpr size_t kBulkPayload = 1400;
constexpr u16 kBulkEchoes = 6;
constexpr u32 kSettleMs = 5 * kSeconds;

constexpr sxs_TaskCfg_t kStack[] = {
    sxs_StackTask(SXS_TASK_SIM, sim_TaskParse),
    sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
    sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
    sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
    sxs_StackTask(SXS_TASK_RLD, rld_TaskParse),
    sxs_StackTask(SXS_TASK_RLU, rlu_TaskParse),
    sxs_StackTask(SXS_TASK_LLC, llc_TaskParse),
    sxs_StackTask(SXS_TASK_MM, mm_TaskParse),
    sxs_StackTask(SXS_TASK_SM, sm_TaskParse),
    sxs_StackTask(SXS_TASK_SNDCP, snd_TaskParse),
    sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<MM_CC_MBX>),
    sxs_StackTask(SXS_TASK_SS, task_bench::kRecorder<MM_SS_MBX>),
    sxs_StackTask(SXS_TASK_SMS, task_bench::kRecorder<MM_SMS_MBX>),
    sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<MM_API_MBX>),
};

sim::Chip* g_chip;

u8 GmmState() { return mmp_Fsm[kSim].CurState & FSM_STATE_MASK; }

bool Wait(const std::function<bool()>& done, u32 maxMs) { return task_bench::WaitUntil(done, maxMs, 20); }

// What the run measured, printed after it.
struct Bulk {
    size_t octets = 0;   // IP octets echoed, each way
    double simulatedS = 0;
    double wallS = 0;
};
Bulk g_bulk;

// The card opened, the stack started with one-phase access, RR camped on the live cell by
// itself; GMM attaches on the framework's request.
void StartAndAttach()
{
    task_bench::Sleep(1);
    sap_StackCfg[kSim] = sap_StackCfgDefal;
    sap_StackCfg[kSim].AutoGprsAttach = FALSE;
    sap_StackDynCfg[kSim].GprsAccessMeth = kOnePhase;
    api_BuildMsNwkCap(kSim, &sap_StackCfg[kSim]);
    (void)api_BuildMsRACap(kSim, &sap_StackCfg[kSim], API_DEFAULT_BANDS);
    ASSERT_TRUE(Wait([] { return rr_test::LiveCellOnAir(); }, 60 * kSeconds)) << "the cell is not on the air";
    rr_test::InsertLiveSim();
    rr_Data[kSim].Rri.ImsiMod1000 = 2;   // the subscriber's IMSI ends in 002
    mmc_bench::OpenSim(live_subscriber::kEfImsi, false, kLai, true, {0xFF, 0xFF, 0xFF, 0xFF});
    mm_sim_t& s = mmCtx[kSim].mmsimIf;   // no P-TMSI yet: the attach names the IMSI
    std::memset(s.PTmsi, 0xFF, sizeof s.PTmsi);
    std::memset(s.PTmsiSign, 0xFF, sizeof s.PTmsiSign);
    s.GPRSCKSN = 7;
    mmc_bench::PostMm(STK_START_REQ, {kBands, 0xFF, 0xFF, 0xFF, 0});
    ASSERT_TRUE(Wait([] {
        const rr_Cell_t* c = rr_Data[kSim].MainCell;
        return c != nullptr && c->ReselP != nullptr && (c->ReselP->GprsStatus & 0x02) != 0;
    }, 40 * kSeconds)) << "RR did not camp on the cell with its GPRS parameters";
    // The cell asks for the IMSI attach: MM's location update goes first, then the start's work
    // is done (an emulated chip lags the wall clock for a while after it, and an uplink TBF whose
    // USFs go by before the chip reaches them is given up by osmo-pcu).
    EXPECT_TRUE(Wait([] { return (mmc_Fsm[kSim].CurState & FSM_STATE_MASK) == MMC_IDLE && rr_test::State() == RRD_VOID; },
                     30 * kSeconds)) << "MM's location update did not end";
    task_bench::Sleep(kSettleMs);
    mmc_bench::PostMm(MMP_ATTACH_REQ, {1});
    ASSERT_TRUE(Wait([] { return GmmState() == MMP_REG; }, 30 * kSeconds))
        << "GMM state " << int(GmmState()) << ", RR state " << int(rr_test::State());
}

// Echoes of kBulkPayload octets, two in flight at a time, each answered whole.
void BulkTransfer(const pdp_live::Context& ctx)
{
    const auto wall = std::chrono::steady_clock::now();
    const sim::Time start = g_chip->Now();
    size_t echoed = 0;
    for (u16 seq = 1; seq <= kBulkEchoes; seq += 2) {
        std::vector<pdp_live::Bytes> requests;
        for (u16 k = seq; k < seq + 2; ++k) {
            requests.push_back(pdp_live::EchoRequest(ctx.address, pdp_live::kGgsnTun, static_cast<u16>(100 + k), kBulkPayload));
            pdp_live::SendNpdu(requests.back());
        }
        std::vector<pdp_live::Bytes> got;
        ASSERT_TRUE(Wait([&got, &requests] {
            for (pdp_live::Bytes& p : pdp_live::TakeNpdus()) { got.push_back(std::move(p)); }
            return got.size() >= requests.size();
        }, 20 * kSeconds)) << got.size() << " of echoes " << seq << " and " << seq + 1 << " came back";
        for (size_t i = 0; i < requests.size(); ++i) {
            pdp_live::ExpectEchoReply(ctx, requests[i], got.at(i));
            echoed += requests[i].size();
        }
    }
    g_bulk = {.octets = echoed,
              .simulatedS = static_cast<double>(g_chip->Now() - start) / static_cast<double>(sim::kUnitsPerSecond),
              .wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count()};
}

void StopStack()
{
    EXPECT_EQ(l1_standin::UncodedBlocks(), 0u) << "blocks the stand-in could not code";
    mmc_bench::PostMm(mmc_bench::kStkStopReq, {0});
    task_bench::Sleep(2000);
    l1_standin::Stop();
    sap_StackDynCfg[kSim].GprsAccessMeth = 2;
}

void Scenario()
{
    StartAndAttach();
    if (!testing::Test::HasFatalFailure()) {
        static pdp_live::Context s_ctx;
        s_ctx = {};
        pdp_live::Activate(s_ctx, Wait);
        if (!testing::Test::HasFatalFailure()) {
            BulkTransfer(s_ctx);
            pdp_live::Deactivate(s_ctx, Wait);
        }
    }
    StopStack();
}

TEST(RlcOnOsmoPcu, PdpContextAndBulkEchoesThroughRlcAndTheMac)
{
    g_bulk = {};
    const sim::RunResult r = rr_test::RunWithStandIn(kStack, Scenario, [](sim::Chip& chip) {
        chip.Model<sim::SimIfModel>().Insert(0, live_subscriber::Card());
        mmc_bench::UseChip(&chip);
        g_chip = &chip;
    });
    g_chip = nullptr;
    mmc_bench::UseChip(nullptr);
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    if (g_bulk.octets != 0) {
        std::printf("bulk: %zu IP octets each way; goodput %.0f bit/s each way in simulated time (%.1f s), %.0f bit/s in wall "
                    "time (%.1f s)\n",
                    g_bulk.octets, 8.0 * static_cast<double>(g_bulk.octets) / g_bulk.simulatedS, g_bulk.simulatedS,
                    8.0 * static_cast<double>(g_bulk.octets) / g_bulk.wallS, g_bulk.wallS);
    }
}

}  // namespace
