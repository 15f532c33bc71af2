// GMM against osmo-sgsn and osmo-hlr of the network on loopback (scripts/network/network.sh),
// through the Gb double in the place of RLC/MAC, layer 1, the BTS and the PCU: the real MM, LLC,
// SNDCP and SM tasks and the real "Sim" task over a card whose COMP128v1 key the HLR holds, the
// chip paced to the wall clock. The double is a second PCU of the cell (its own NSE, BVCI 1801,
// RAI 001-01-1-0, CI 6969). With osmo-ggsn behind the SGSN (in its network namespace, its tun
// at 10.45.0.1), a PDP context carries an ICMP echo through SNDCP and LLC and back.
#include "api_msg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api_cap.h"

struct osmo_prim_hdr;
#include "gb_double.h"
#include "live_subscriber.h"
#include "itf_il.h"
#include "itf_snd.h"
#include "itf_stack_cfg.h"
#include "llc.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "mmc_bench.h"
#include "network_log.h"
#include "network_vty.h"
#include "pdp_live.h"
#include "sgsn_live.h"
#include "sgsn_live_stack.h"
#include "rr_evt.h"
#include "sim/models/sim_if_model.h"
#include "sim_task.h"
#include "sm.h"
#include "sm_itf.h"
#include "snd.h"
#include "sxr_queu.h"
#include "sxr_tim.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using mmc_bench::Bytes;

constexpr u32 kSim = 0;
constexpr u32 kSeconds = 1000;   // in the waits' milliseconds
constexpr u16 kNsei = 1801, kBvci = 1801, kCellId = 6969;
using live_subscriber::kEfImsi;
using live_subscriber::kImsi;
const Bytes kLai{0x00, 0xF1, 0x10, 0x00, 0x01};   // 001-01, LAC 1

constexpr auto kTasks = task_bench::WithTasksAbove(sgsn_live::kStack, std::array{
    sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<MM_API_MBX>)});

u8 GmmState() { return mmp_Fsm[kSim].CurState & FSM_STATE_MASK; }
u32 PTmsi()
{
    const u8* p = mmCtx[kSim].mmsimIf.PTmsi;
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

// What an element's VTY answers (enabled), as one text.
std::string VtyAnswer(int port, const std::vector<std::string>& commands)
{
    std::string out = network_vty::Ask(port, commands);
    EXPECT_FALSE(network_vty::Failed(out)) << out;
    return out;
}

// The same from the scenario. The chip stands still while the client runs and then catches up
// with the wall clock at full speed, which would bring the firmware's timers forward against
// the network's: the time the client took is pumped through before anything else happens.
std::string Vty(int port, const std::vector<std::string>& commands)
{
    const auto start = std::chrono::steady_clock::now();
    std::string out = VtyAnswer(port, commands);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    gb_double::Pump(static_cast<u32>(took.count()) + 100);
    return out;
}
constexpr int kSgsnVty = 4245;

// The SGSN authenticates every attach while the test runs (the network script leaves it optional).
class SgsnAuthenticates {
public:
    SgsnAuthenticates() { (void)VtyAnswer(kSgsnVty, {"configure terminal", "sgsn", "authentication required", "end"}); }
    ~SgsnAuthenticates() { (void)VtyAnswer(kSgsnVty, {"configure terminal", "sgsn", "authentication optional", "end"}); }
    SgsnAuthenticates(const SgsnAuthenticates&) = delete;
    SgsnAuthenticates& operator=(const SgsnAuthenticates&) = delete;
};

// The SGSN's view of the subscriber.
std::string SgsnContext() { return Vty(kSgsnVty, {std::string("show mm-context imsi ") + kImsi}); }

// The double's link to the SGSN, the card opened, the stack started with GPRS on demand.
void StartOnTheSgsn()
{
    static_assert(kNsei == kBvci);
    sgsn_live::LinkUp(kNsei, kCellId);
    if (testing::Test::HasFatalFailure()) { return; }
    sgsn_live::GprsOnDemand();
    mmc_bench::OpenSim(kEfImsi, false, kLai, true, {0x01, 0x02, 0x03, 0x04});
    sgsn_live::NoPTmsi();
    mmc_bench::StartStack();
    gb_double::Pump(200);
}

// Attach with authentication and P-TMSI reallocation; the TLLI then derives from the new P-TMSI.
void Attach()
{
    sgsn_live::GprsCell(0);
    gb_double::Pump(100);
    mmc_bench::PostMm(MMP_ATTACH_REQ, {1});
    ASSERT_TRUE(gb_double::PumpUntil([] { return GmmState() == MMP_REG; }, 30 * kSeconds))
        << "GMM state " << int(GmmState()) << ", " << gb_double::UplinkCount() << " frames up, " << gb_double::DownlinkCount()
        << " down";
    gb_double::Pump(1000);   // the ATTACH COMPLETE reaches the SGSN
    const u32 ptmsi = PTmsi();
    EXPECT_NE(ptmsi, 0xFFFFFFFFu);
    EXPECT_EQ(gb_double::Tlli(kSim), ptmsi | 0xC0000000u) << "a local TLLI from the new P-TMSI";
    const std::string ctx = SgsnContext();
    char text[16];
    std::snprintf(text, sizeof text, "%08x", ptmsi);
    EXPECT_NE(ctx.find(text), std::string::npos) << "the SGSN's P-TMSI is the card's: " << ctx;
    EXPECT_NE(ctx.find("GMM State: Registered"), std::string::npos) << ctx;
    EXPECT_NE(ctx.find("Cell ID: 6969"), std::string::npos) << ctx;
}

void Detach()
{
    mmc_bench::PostMm(MMP_DETACH_REQ, {1});
    ASSERT_TRUE(gb_double::PumpUntil([] { return GmmState() == MMP_NULL; }, 20 * kSeconds)) << "GMM state " << int(GmmState());
    const std::string ctx = SgsnContext();
    EXPECT_EQ(ctx.find("GMM State: Registered"), std::string::npos) << "the SGSN let the context go: " << ctx;
}

// The test moves the cell to routing area 001-01-1-1: the double resets its BVC with the new
// cell and RR indicates it; GMM updates the routing area and the SGSN follows. osmo-sgsn starts
// a fresh LLC entity for the foreign TLLI the request comes with, so its accept goes out with
// N(U) 0 again: LLC takes it after the change of TLLI, and the update ends before the SGSN's
// first repeat (6 s later).
void RoutingAreaUpdate()
{
    const std::string log = NetworkLog("sgsn");
    gb_double::SetCell(1, 1, kCellId + 1);
    ASSERT_TRUE(gb_double::PumpUntil(gb_double::BvcsUp, 10 * kSeconds)) << "Gb link stage " << gb_double::Stage();
    sgsn_live::GprsCell(1);
    ASSERT_TRUE(gb_double::PumpUntil([] { return GmmState() == MMP_PIP; }, 5 * kSeconds)) << "GMM state " << int(GmmState());
    ASSERT_TRUE(gb_double::PumpUntil([] { return GmmState() == MMP_REG; }, 5 * kSeconds)) << "GMM state " << int(GmmState());
    EXPECT_EQ(mmCtx[kSim].mmsimIf.RAI[5], 1) << "the new routing area is the card's";
    gb_double::Pump(1000);
    const std::string run = NetworkLog("sgsn").substr(log.size());
    EXPECT_NE(run.find("-> GMM RA UPDATE REQUEST"), std::string::npos) << run;
    EXPECT_NE(run.find("<- GMM ROUTING AREA UPDATE ACCEPT"), std::string::npos) << run;
    const std::string ctx = SgsnContext();
    EXPECT_NE(ctx.find("Routeing Area: 001-01-1-1,"), std::string::npos) << ctx;
    EXPECT_EQ(gb_double::Tlli(kSim), PTmsi() | 0xC0000000u) << "a local TLLI from the P-TMSI the accept gave";
}

// The HLR withdraws the subscription (the SGSN's VTY plays it). osmo-sgsn deletes the context
// and tells the mobile with a DETACH REQUEST of type IMSI detach (cause 10): in network mode II
// GMM answers it and stays registered for GPRS.
void NetworkDetach()
{
    const u32 up = gb_double::UplinkCount();
    (void)Vty(kSgsnVty, {std::string("update-subscriber imsi ") + kImsi + " cancel subscription-withdraw"});
    ASSERT_TRUE(gb_double::PumpUntil([up] { return gb_double::UplinkCount() > up; }, 10 * kSeconds)) << "no answer";
    const std::vector<u8>& f = gb_double::LastUplink();
    ASSERT_GE(f.size(), 3u + 2u + 3u);
    EXPECT_EQ(std::vector<u8>(f.begin() + 3, f.end() - 3), (std::vector<u8>{0x08, 0x06})) << "DETACH ACCEPT";
    gb_double::Pump(2000);
    EXPECT_EQ(GmmState(), MMP_REG);
    EXPECT_EQ(SgsnContext().find("GMM State: Registered"), std::string::npos) << "the SGSN let the context go";
}

// ---- A PDP context through osmo-ggsn ----

bool PumpUntil(const std::function<bool()>& done, u32 maxMs) { return gb_double::PumpUntil(done, maxMs); }

void RunOnTheSgsn(void (*scenario)()) { sgsn_live::Run(kTasks, scenario); }

TEST(GmmOnOsmoSgsn, AttachWithAuthenticationAndPtmsiReallocationThenDetach)
{
    const SgsnAuthenticates authentication;
    const std::string log = NetworkLog("sgsn");
    RunOnTheSgsn([] {
        StartOnTheSgsn();
        Attach();
        Detach();
    });
    const std::string run = NetworkLog("sgsn").substr(log.size());
    // The SRES the card computed is the HLR's: the accept follows the response.
    const std::size_t response = run.find("-> GMM AUTH AND CIPH RESPONSE");
    ASSERT_NE(response, std::string::npos) << "authenticated";
    EXPECT_NE(run.find("<- GMM ATTACH ACCEPT", response), std::string::npos);
}

TEST(GmmOnOsmoSgsn, NetworkImsiDetachFromTheSgsnVtyIsAnswered)
{
    RunOnTheSgsn([] {
        StartOnTheSgsn();
        Attach();
        NetworkDetach();
    });
}

TEST(GmmOnOsmoSgsn, RoutingAreaUpdateAfterTheCellMoves)
{
    RunOnTheSgsn([] {
        StartOnTheSgsn();
        Attach();
        RoutingAreaUpdate();
    });
}

// The pool address reaches the framework, an echo through SNDCP, LLC and the Gb double is
// answered from the GGSN's tun, and the context is let go before the detach.
TEST(GmmOnOsmoSgsn, PdpContextOnApnInternetCarriesAnEchoToTheGgsn)
{
    const std::string ggsn = NetworkLog("ggsn");
    static pdp_live::Context s_ctx;
    s_ctx = pdp_live::Context{};
    RunOnTheSgsn([] {
        StartOnTheSgsn();
        Attach();
        pdp_live::Activate(s_ctx, PumpUntil);
        if (!testing::Test::HasFatalFailure()) {
            // The second in three SN-UNITDATA segments each way.
            pdp_live::PingTheGgsn(s_ctx, PumpUntil, {56, 1400});
            pdp_live::Deactivate(s_ctx, PumpUntil);
        }
        Detach();
    });
    const std::string run = NetworkLog("ggsn").substr(ggsn.size());
    char address[32];
    std::snprintf(address, sizeof address, "IPv4=%u.%u.%u.%u", s_ctx.address[0], s_ctx.address[1], s_ctx.address[2],
                  s_ctx.address[3]);
    const std::size_t created = run.find(address);
    EXPECT_NE(created, std::string::npos) << "the GGSN created the context it gave the address of: " << run;
    EXPECT_NE(run.find("Deleting PDP context", created), std::string::npos) << "and deleted it: " << run;
}

}  // namespace

// libosmogb's BSSGP hands its users what it received; the double reads its PDUs itself.
extern "C" int bssgp_prim_cb(osmo_prim_hdr*, void*) { return 0; }
