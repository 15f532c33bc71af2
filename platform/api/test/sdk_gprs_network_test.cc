// The SDK's packet data end to end over the air on the network on loopback: the real "API Main
// Task" and the SDK's network family above the framework, the real "API", "Sim", MM with GMM, SM,
// SNDCP, LLC, RLU, RLD and RR with its MAC, the layer-1 stand-in as osmo-bts-trx's transceiver,
// osmo-pcu, osmo-sgsn and osmo-ggsn behind it, a test task as the application's main task. The
// application attaches, activates its context on APN "internet", reads the address the GGSN gave,
// and deactivates the context; and, in a run of its own, the network deletes the context (the
// GGSN's APN shut down from its VTY), the application is told, and its next request activates the
// context again with a new address.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "cfw_on_stack.h"
#include "glue_double.h"
#include "gprs_air.h"
#include "sdk_core.h"
#include "sdk_live_app.h"
#include "sdk_live_gprs.h"
#include "sim/chip.h"
#include "task_bench.h"

namespace {

struct Outcome {
    bool started = false;
    bool attachAsked = false, attached = false, attachedAgainAnswered = false;
    bool activateAsked = false, activated = false;
    bool ipRead = false;
    char ip[16] = {};
    bool deactivateAsked = false, deactivated = false;
};
Outcome g_out;

using sdk_live::Internet;
using sdk_live::kSeconds;
using sdk_live::RunOnTheCell;

// The application started on the live cell, the glue double's record of an earlier run forgotten.
void StartAndCamp()
{
    glue_double::Clear();
    sdk_live::StartAndCamp();
}

void Scenario()
{
    StartAndCamp();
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
    const sim::RunResult r = RunOnTheCell(Scenario);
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

// ---- The context deleted by the network ----

constexpr int kGgsnVty = 4260;
constexpr const char* kGgsnNamespace = "hx-net-ggsn";

// osmo-ggsn's VTY in its namespace answers `commands` (enabled) while the chip keeps its pace.
std::string AskGgsn(const std::vector<std::string>& commands)
{
    std::string line = std::string("ip netns exec ") + kGgsnNamespace + " python3 " HX_NETWORK_SCRIPTS "/hxnet.py vty " +
                       std::to_string(kGgsnVty) + " --enable";
    for (const std::string& c : commands) { line += " '" + c + "'"; }
    line += " 2>&1";
    auto answer = std::async(std::launch::async, [line] {
        std::string out;
        if (FILE* p = popen(line.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, p) != nullptr) { out += buffer; }
            if (pclose(p) != 0) { out += "(the VTY session failed)"; }
        }
        return out;
    });
    const bool answered = task_bench::WaitUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20 * kSeconds, 50);
    return answered ? answer.get() : std::string("(no answer)");
}

// APN "internet" shut down (the GGSN deletes its contexts) or back in service.
std::string SetApnShutDown(bool down)
{
    return AskGgsn({"configure terminal", "ggsn ggsn0", "apn internet", down ? "shutdown" : "no shutdown"});
}

struct Deleted {
    bool activated = false;
    char firstIp[16] = {};
    std::string apnDown, apnUp;   // the GGSN's VTY answers
    bool told = false;            // API_EVENT_ID_NETWORK_DEACTIVED without a request
    bool inactive = false;        // and the SDK's state says so
    bool askedAgain = false, activatedAgain = false;
    bool ipRead = false;
    char ip[16] = {};
    bool deactivated = false;
};
Deleted g_del;

void DeletedByTheNetworkScenario()
{
    StartAndCamp();
    if (testing::Test::HasFatalFailure()) { return; }

    g_del.activated = sdk_live::AttachAndActivate();
    if (g_del.activated) {
        (void)Network_GetIp(g_del.firstIp, sizeof g_del.firstIp);
        g_del.apnDown = SetApnShutDown(true);
        g_del.told = sdk_live::Await(API_EVENT_ID_NETWORK_DEACTIVED, 30 * kSeconds);
        g_del.apnUp = SetApnShutDown(false);
        uint8_t state = 1;
        g_del.inactive = Network_GetActiveStatus(&state) && state == 0;
    }
    if (g_del.told) {
        g_del.askedAgain = Network_StartActive(Internet());
        if (g_del.askedAgain) { g_del.activatedAgain = sdk_live::Await(API_EVENT_ID_NETWORK_ACTIVATED, 30 * kSeconds); }
    }
    if (g_del.activatedAgain) {
        g_del.ipRead = Network_GetIp(g_del.ip, sizeof g_del.ip);
        std::printf("application: IP %s before the deletion, %s after\n", g_del.firstIp, g_del.ip);
        g_del.deactivated = Network_StartDeactive(1) && sdk_live::Await(API_EVENT_ID_NETWORK_DEACTIVED, 20 * kSeconds);
    }
    gprs_air::StopStack();
}

TEST(SdkGprsLive, ContextDeletedByTheNetworkTellsTheApplicationAndActivatesAgainOnRequest)
{
    g_del = {};
    const sim::RunResult r = RunOnTheCell(DeletedByTheNetworkScenario);
    // The APN back in service whatever happened, for the tests after this one.
    if (g_del.apnUp.empty() && !g_del.apnDown.empty()) { (void)SetApnShutDown(false); }
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    const std::string events = "\nSDK events:" + sdk_live::History() + "\nAPI:" + cfw_on_stack::ApiHistory();
    ASSERT_TRUE(g_del.activated) << events;
    EXPECT_EQ(g_del.apnDown.find('%'), std::string::npos) << "the GGSN's VTY:\n" << g_del.apnDown;
    EXPECT_EQ(g_del.apnUp.find('%'), std::string::npos) << "the APN back up:\n" << g_del.apnUp;
    ASSERT_TRUE(g_del.told) << "no deactivation event" << events;
    EXPECT_TRUE(g_del.inactive);
    EXPECT_TRUE(g_del.askedAgain);
    ASSERT_TRUE(g_del.activatedAgain) << events;
    ASSERT_TRUE(g_del.ipRead);
    EXPECT_EQ(std::string(g_del.ip).rfind("10.45.0.", 0), 0u) << g_del.ip;
    EXPECT_NE(std::string(g_del.ip), "10.45.0.1");
    EXPECT_TRUE(g_del.deactivated) << events;
}

}  // namespace
