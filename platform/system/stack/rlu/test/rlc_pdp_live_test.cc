// A PDP context and a bulk transfer over the air on the network on loopback
// (scripts/network/network.sh): the real "Sim", MM with GMM, SM, SNDCP, LLC, RLU, RLD and RR with
// its MAC above the layer-1 stand-in as osmo-bts-trx's transceiver; osmo-pcu is the network side
// of RLC/MAC, osmo-sgsn, osmo-hlr and osmo-ggsn stand behind it. RR camps on the live cell by
// itself, GMM attaches on the test's request (as the framework asks), and the test, as the
// framework, opens a context on APN "internet" and sends ICMP echoes of 1400 octets to the GGSN's
// tun, each echoed back whole. The goodput of the echoes is printed in simulated and in wall time
// (a benchmark figure, not a check).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gprs_air.h"
#include "live_subscriber.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mmc_bench.h"
#include "pdp_live.h"
#include "rr_live_cell.h"
#include "rr_rrd_fixture.h"
#include "sim/chip.h"
#include "sim/time.h"
#include "sim/models/sim_if_model.h"
#include "task_bench.h"

namespace {

constexpr u32 kSim = 0;
constexpr u32 kSeconds = 1000;   // in the waits' milliseconds
constexpr size_t kBulkPayload = 1400;
constexpr u16 kBulkEchoes = 6;

constexpr auto kStack = task_bench::WithTasksAbove(gprs_air::kStack, std::array{sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<MM_API_MBX>)});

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
    gprs_air::OpenTheCard();
    if (testing::Test::HasFatalFailure()) { return; }
    gprs_air::StartAndCamp();
    if (testing::Test::HasFatalFailure()) { return; }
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
    gprs_air::StopStack();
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
