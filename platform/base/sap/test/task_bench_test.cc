// The task bench the layers' task tests run on: what it records, how long its waits last, and
// that its scenario row fails a scenario that leaves a block behind.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

constexpr u8 kMmMbx = 5, kCcMbx = 6;
constexpr sxs_TaskCfg_t kStack[] = {sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<kMmMbx>),
                                    sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<kCcMbx>)};

TEST(TaskBench, RecordsWhatReachesTheTestTasksAndWaitsInSimulatedTime)
{
    task_bench::RunOnNewChip({.stack = kStack, .scenario = [] {
        task_bench::Post(kCcMbx, 0x00060001u, 1, {1, 2});
        task_bench::Post(kMmMbx, 0x00050001u, 0, {3});
        task_bench::PostEvent(kMmMbx, {0x40050002u, 0, 0, 0});
        const sim::Time sent = sim::Chip::Current().Now();
        const std::optional<task_bench::Got> cc = task_bench::WaitFor(task_bench::Message(0x00060001u, 1), 1000);
        ASSERT_TRUE(cc.has_value());
        EXPECT_EQ(cc->mbx, kCcMbx);
        EXPECT_EQ(cc->body, (task_bench::Bytes{1, 2}));
        EXPECT_LT(cc->at - sent, sim::Ticks(task_bench::TicksOf(20)));
        // The MM message and the event, in the order they came; the CC message was taken.
        const std::vector<task_bench::Got> mm = task_bench::Take(task_bench::ToMailbox(kMmMbx));
        ASSERT_EQ(mm.size(), 2u);
        EXPECT_EQ(mm[0].body, task_bench::Bytes{3});
        EXPECT_TRUE(mm[1].event);
        EXPECT_EQ(mm[1].id, 0x40050002u);
        EXPECT_TRUE(task_bench::Received().empty());
        // Nothing comes: the wait ends at its limit, in simulated time.
        const sim::Time before = sim::Chip::Current().Now();
        EXPECT_FALSE(task_bench::WaitFor(task_bench::Message(0x00060001u), 500).has_value());
        const sim::Time waited = sim::Chip::Current().Now() - before;
        EXPECT_GE(waited, sim::Ticks(25 * task_bench::TicksOf(20)));   // steps of 20 ms, in whole ticks
        EXPECT_LT(waited, sim::Ticks(task_bench::TicksOf(600)));
    }});
}

TEST(TaskBench, LongWaitsLastTheirWholeTime)
{
    // Timers of the stack run for hours (T3212 in deci-hours): a wait of minutes must not wrap.
    task_bench::RunOnNewChip({.stack = kStack, .scenario = [] {
        EXPECT_EQ(task_bench::TicksOf(10 * 60 * 1000), 10u * 60u * 16384u);
        const sim::Time before = sim::Chip::Current().Now();
        task_bench::Sleep(10 * 60 * 1000);
        const sim::Time waited = sim::Chip::Current().Now() - before;
        EXPECT_GT(waited, sim::Ticks(10u * 60u * 16384u - 1u));   // within a tick of the OS timer
        EXPECT_LT(waited, sim::Ticks(10u * 60u * 16384u + 1u));
    }, .limit = sim::Seconds(700)});
}

void LeaveABlock() { (void)_sxr_HMalloc(16, SXR_POOL_IDX); }

void RunLeakingScenario()
{
    task_bench::RunOnNewChip({.stack = kStack, .scenario = LeaveABlock});
}

TEST(TaskBench, AScenarioThatLeavesABlockBehindFails)
{
    EXPECT_NONFATAL_FAILURE(RunLeakingScenario(), "blocks left behind");
    // Unless the scenario's check is off.
    task_bench::RunOnNewChip({.stack = kStack, .scenario = LeaveABlock, .leakCheck = false});
}

}  // namespace
