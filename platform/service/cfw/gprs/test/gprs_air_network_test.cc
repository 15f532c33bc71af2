// The framework's packet-data service over the air on the network on loopback
// (scripts/network/network.sh): "CFW" with the network and packet-data services above the real
// "API", "Sim", MM with GMM, SM, SNDCP, LLC, RLU, RLD and RR with its MAC, the layer-1 stand-in as
// osmo-bts-trx's transceiver, osmo-pcu, osmo-sgsn and osmo-ggsn behind it. RR camps on the live
// cell by itself; the application attaches (852) and activates a context on APN "internet" (853,
// an address of the GGSN's pool and its DNS server); a double of the TCP/IP glue sends an ICMP echo
// with CFW_GprsSendData and takes the GGSN's answer as 5022; the application deactivates the
// context and the network confirms it (853 with the deactivated state).
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_gprs.h"
#include "cfw_nw.h"
#include "cfw_on_stack.h"
#include "cfw_shell.h"
#include "cfw_task.h"
#include "glue_double.h"
#include "gprs_air.h"
#include "gprs_app_steps.h"
#include "gprs_live_steps.h"
#include "live_subscriber.h"
#include "mm_fsm.h"
#include "mmc_bench.h"
#include "rr_live_cell.h"
#include "rr_rrd_fixture.h"
#include "sim/chip.h"
#include "sim/models/sim_if_model.h"
#include "task_bench.h"

namespace {

constexpr u32 kSim = 0;
constexpr u32 kSeconds = 1000;   // in the waits' milliseconds
constexpr UINT8 kCid = 1;
constexpr UINT16 kAttachUti = 0x51, kActUti = 0x52, kDeactUti = 0x53;
constexpr UINT8 kActivated = 1, kDeactivated = 0;

constexpr auto kTasks = task_bench::WithTasksAbove(gprs_air::kStack,
    std::array{sxs_StackTask(SXS_TASK_API, cfw_on_stack::kApiTask), sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse)});

u8 GmmState() { return mmp_Fsm[kSim].CurState & FSM_STATE_MASK; }

bool Wait(const std::function<bool()>& done, u32 maxMs) { return task_bench::WaitUntil(done, maxMs, 20); }

std::string Events() { return "; events" + cfw_on_stack::History() + ", to API" + cfw_on_stack::ApiHistory(); }

// The framework powered on above the stack (the card opened for MM first, as SIM open reads it),
// then the stack started and camped on the live cell.
void StartOnTheCell()
{
    cfw_on_stack::StartApplicationSide();
    glue_double::Clear();
    gprs_air::OpenTheCard();
    if (testing::Test::HasFatalFailure()) { return; }
    // The power-on starts the services, the network service with its static procedures.
    ASSERT_EQ(CFW_ShellControl(CFW_CONTROL_CMD_POWER_ON), ERR_SUCCESS);
    task_bench::Sleep(400);
    gprs_air::StartAndCamp();
}

// The application's attach: 852 with the attached state and no error.
void Attach()
{
    ASSERT_EQ(CFW_GprsAtt(1, kAttachUti, CFW_SIM_0), ERR_SUCCESS);
    cfw_on_stack::Event ev{};
    ASSERT_TRUE(cfw_on_stack::AwaitEvent(EV_CFW_GPRS_ATT_RSP, 40 * kSeconds, &ev))
        << "no 852; GMM state " << int(GmmState()) << ", RR state " << int(rr_test::State()) << Events();
    EXPECT_EQ(ev.p1, 0u);
    EXPECT_EQ(ev.type, 1u) << "attached";
    EXPECT_EQ(ev.uti, kAttachUti);
    EXPECT_EQ(GmmState(), MMP_REG);
    UINT8 state = 0;
    EXPECT_EQ(CFW_GetGprsAttState(&state, CFW_SIM_0), ERR_SUCCESS);
    EXPECT_EQ(state, 1);
}

// Context 1 on APN "internet": 853 with the activated state, an address of the GGSN's pool and
// its DNS server.
void Activate(pdp_live::Context& ctx)
{
    ASSERT_EQ(gprs_app::DefineInternetContext(kCid, CFW_SIM_0), ERR_SUCCESS);
    ASSERT_EQ(CFW_GprsAct(1, kCid, kActUti, CFW_SIM_0), ERR_SUCCESS);
    cfw_on_stack::Event ev{};
    ASSERT_TRUE(cfw_on_stack::AwaitEvent(EV_CFW_GPRS_ACT_RSP, 30 * kSeconds, &ev)) << "no 853" << Events();
    EXPECT_EQ(ev.p1, kCid);
    ASSERT_EQ(ev.type, kActivated) << "cause " << ev.p2;
    gprs_live::ExpectGgsnAddressAndDns(kCid, ctx.address);
}

// The application's deactivation: the network accepts it, 853 with the deactivated state.
void Deactivate()
{
    ASSERT_EQ(CFW_GprsAct(0, kCid, kDeactUti, CFW_SIM_0), ERR_SUCCESS);
    cfw_on_stack::Event ev{};
    ASSERT_TRUE(cfw_on_stack::AwaitEvent(EV_CFW_GPRS_ACT_RSP, 20 * kSeconds, &ev)) << "no deactivation" << Events();
    EXPECT_EQ(ev.p1, kCid);
    EXPECT_EQ(ev.type, kDeactivated) << "cause " << ev.p2;
    EXPECT_EQ(ev.uti, kDeactUti);
    UINT8 state = 1;
    EXPECT_EQ(CFW_GetGprsActState(kCid, &state, CFW_SIM_0), ERR_SUCCESS);
    EXPECT_EQ(state, 0) << "the context is inactive";
}

void Scenario()
{
    StartOnTheCell();
    if (!testing::Test::HasFatalFailure()) { Attach(); }
    if (!testing::Test::HasFatalFailure()) {
        static pdp_live::Context s_ctx;
        s_ctx = {};
        Activate(s_ctx);
        if (!testing::Test::HasFatalFailure()) {
            gprs_live::PingThroughTheGlue(kCid, s_ctx.address, Wait);
            Deactivate();
        }
    }
    gprs_air::StopStack();
}

TEST(CfwGprsOverTheAir, AttachContextEchoAndTheApplicationsDeactivation)
{
    const sim::RunResult r = rr_test::RunWithStandIn(kTasks, Scenario, [](sim::Chip& chip) {
        chip.Model<sim::SimIfModel>().Insert(0, live_subscriber::Card());
        mmc_bench::UseChip(&chip);
    });
    mmc_bench::UseChip(nullptr);
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
}

}  // namespace

