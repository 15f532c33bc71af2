// A run of the stack on osmo-sgsn through the Gb double (see sgsn_live.h).
#include "sgsn_live.h"

#include <gtest/gtest.h>

#include "gb_double.h"
#include "live_subscriber.h"
#include "mmc_bench.h"
#include "sim/chip.h"
#include "sim/models/sim_if_model.h"
#include "task_bench.h"

namespace sgsn_live {

namespace {

std::function<void()> g_scenario;

void Stop()
{
    mmc_bench::PostMm(mmc_bench::kStkStopReq, {0});
    gb_double::Pump(3000);
    gb_double::Stop();
    task_bench::Received().clear();
}

}  // namespace

void Run(std::span<const sxs_TaskCfg_t> stack, const std::function<void()>& scenario)
{
    g_scenario = scenario;
    sim::Board board;
    board.paced = true;
    sim::Chip chip{board};
    chip.Model<sim::SimIfModel>().Insert(0, live_subscriber::Card());
    const sim::RunResult r = task_bench::Run(chip, {.stack = stack, .scenario = [] {
                                                      g_scenario();
                                                      Stop();
                                                  },
                                                  .limit = sim::Seconds(300), .leakCheck = false});
    g_scenario = nullptr;
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
}

}  // namespace sgsn_live
