// The SDK's packet data end to end over the air on the network on loopback: the real "API Main
// Task" and the SDK's network family above the framework, the real "API", "Sim", MM with GMM, SM,
// SNDCP, LLC, RLU, RLD and RR with its MAC, the layer-1 stand-in as osmo-bts-trx's transceiver,
// osmo-pcu, osmo-sgsn and osmo-ggsn behind it, a test task as the application's main task. The
// application attaches, activates its context on APN "internet", reads the address the GGSN gave,
// and deactivates the context.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "cfw_on_stack.h"
#include "cfw_task.h"
#include "glue_double.h"
#include "gprs_air.h"
#include "live_subscriber.h"
#include "mmc_bench.h"
#include "rr_live_cell.h"
#include "sdk_core.h"
#include "sdk_live_app.h"
#include "sim/chip.h"
#include "sim/models/sim_if_model.h"
#include "task_bench.h"

namespace {

constexpr u32 kSeconds = 1000;   // in the waits' milliseconds

constexpr auto kTasks = task_bench::WithTasksAbove(gprs_air::kStack,
    std::array{sxs_StackTask(SXS_TASK_API, cfw_on_stack::kApiTask), sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse)});

struct Outcome {
    bool started = false;
    bool attachAsked = false, attached = false, attachedAgainAnswered = false;
    bool activateAsked = false, activated = false;
    bool ipRead = false;
    char ip[16] = {};
    bool deactivateAsked = false, deactivated = false;
};
Outcome g_out;

// The application's context: APN "internet", no user name or password.
Network_PDP_Context_t Internet()
{
    Network_PDP_Context_t context{};
    std::strcpy(context.apn, "internet");
    return context;
}

void Scenario()
{
    sdk_live::StartApplication();
    glue_double::Clear();
    gprs_air::OpenTheCard();
    if (testing::Test::HasFatalFailure()) { return; }
    sdk_live::PowerOn();
    task_bench::Sleep(400);
    gprs_air::StartAndCamp();
    if (testing::Test::HasFatalFailure()) { return; }
    g_out.started = true;

    g_out.attachAsked = Network_StartAttach();
    if (g_out.attachAsked) { g_out.attached = sdk_live::Await(API_EVENT_ID_NETWORK_ATTACHED, 40 * kSeconds); }
    // Attached already: answered at once, without a request.
    g_out.attachedAgainAnswered = g_out.attached && Network_StartAttach();
    if (g_out.attached) {
        g_out.activateAsked = Network_StartActive(Internet());
        if (g_out.activateAsked) { g_out.activated = sdk_live::Await(API_EVENT_ID_NETWORK_ACTIVATED, 30 * kSeconds); }
    }
    if (g_out.activated) {
        g_out.ipRead = Network_GetIp(g_out.ip, sizeof g_out.ip);
        std::printf("application: IP %s\n", g_out.ip);
        g_out.deactivateAsked = Network_StartDeactive(1);
        if (g_out.deactivateAsked) { g_out.deactivated = sdk_live::Await(API_EVENT_ID_NETWORK_DEACTIVED, 20 * kSeconds); }
    }
    gprs_air::StopStack();
}

TEST(SdkGprsLive, AttachesActivatesInternetReadsTheGgsnsAddressAndDeactivates)
{
    g_out = {};
    const sim::RunResult r = rr_test::RunWithStandIn(kTasks, Scenario, [](sim::Chip& chip) {
        chip.Model<sim::SimIfModel>().Insert(0, live_subscriber::Card());
        mmc_bench::UseChip(&chip);
    });
    mmc_bench::UseChip(nullptr);
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    const std::string events = "\nSDK events:" + sdk_live::History() + "\nAPI:" + cfw_on_stack::ApiHistory();
    ASSERT_TRUE(g_out.started);
    EXPECT_TRUE(g_out.attachAsked);
    ASSERT_TRUE(g_out.attached) << events;
    EXPECT_TRUE(sdk_live::CallbackGave(NETWORK_STATUS_ATTACHED)) << events;
    EXPECT_TRUE(g_out.attachedAgainAnswered);
    EXPECT_TRUE(g_out.activateAsked);
    ASSERT_TRUE(g_out.activated) << events;
    EXPECT_TRUE(sdk_live::CallbackGave(NETWORK_STATUS_ACTIVATED)) << events;
    ASSERT_TRUE(g_out.ipRead);
    // An address of osmo-ggsn's pool 10.45.0.0/24 other than its own 10.45.0.1.
    EXPECT_EQ(std::string(g_out.ip).rfind("10.45.0.", 0), 0u) << g_out.ip;
    EXPECT_NE(std::string(g_out.ip), "10.45.0.1");
    EXPECT_TRUE(g_out.deactivateAsked);
    EXPECT_TRUE(g_out.deactivated) << events;
    EXPECT_TRUE(sdk_live::CallbackGave(NETWORK_STATUS_DEACTIVED)) << events;
}

}  // namespace
