/*
 * Runs a scenario function as the application on a module with a card on the live cell.
 * RunOnTheCell inserts the card and starts the tasks; within the scenario, StartAndCamp has to
 * come before AttachAndActivate, which uses the context that Internet fills in.
 */
#include "sdk_live_gprs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "cfw_on_stack.h"
#include "cfw_task.h"
#include "gprs_air.h"
#include "live_subscriber.h"
#include "mmc_bench.h"
#include "rr_live_cell.h"
#include "sdk_core.h"
#include "sdk_live_app.h"
#include "sim/models/sim_if_model.h"
#include "task_bench.h"

namespace sdk_live {
namespace {

constexpr auto kTasks = task_bench::WithTasksAbove(gprs_air::kStack,
    std::array{sxs_StackTask(SXS_TASK_API, cfw_on_stack::kApiTask), sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse)});

}  // namespace

Network_PDP_Context_t Internet()
{
    Network_PDP_Context_t context{};
    std::strcpy(context.apn, "internet");
    return context;
}

void StartAndCamp()
{
    StartApplication();
    gprs_air::OpenTheCard();
    if (testing::Test::HasFatalFailure()) { return; }
    PowerOn();
    task_bench::Sleep(400);
    gprs_air::StartAndCamp();
}

bool AttachAndActivate()
{
    // Each step runs if the one before succeeded: a refused request, or an event missing after its
    // 40 or 30 s, ends the chain with false.
    return Network_StartAttach() && Await(API_EVENT_ID_NETWORK_ATTACHED, 40 * kSeconds) &&
           Network_StartActive(Internet()) && Await(API_EVENT_ID_NETWORK_ACTIVATED, 30 * kSeconds);
}

sim::RunResult RunOnTheCell(void (*scenario)(), const rr_test::StandInAir& air)
{
    const sim::RunResult r = rr_test::RunWithStandIn(kTasks, scenario, [](sim::Chip& chip) {
        chip.Model<sim::SimIfModel>().Insert(0, live_subscriber::Card());
        mmc_bench::UseChip(&chip);
    }, air);
    // The bench is given the chip for this run alone and must not keep the pointer afterwards.
    mmc_bench::UseChip(nullptr);
    return r;
}

}  // namespace sdk_live
