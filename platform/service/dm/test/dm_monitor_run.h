// What the device manager's kernel tests share: a stand-in for "BAL_DevMonitorTask" and the
// scenario as a caller task beside it (and a main task when one is given), on a fresh chip's
// kernel, for the simulated time given. The run ends with every task waiting or at the limit.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "bal.h"
#include "os_layer_start.h"
#include "sim_kernel.h"

namespace dm_test {

inline std::function<void()> g_scenario;

inline void RunBesideMonitor(void (*monitor)(void*), std::function<void()> scenario, int seconds,
                             void (*mainTask)(void*) = nullptr)
{
    g_scenario = std::move(scenario);
    sim::Board board;
    sim::Chip chip(board);
    const sim::RunResult r = sx_sim::RunKernel(chip, [monitor, mainTask] {
        os_layer::Start();
        g_BalTasks[2] = COS_CreateTask(monitor, nullptr, nullptr, 1024, BAL_DEV_MONITOR_TASK_PRIORITY, 0, 0, "monitor");
        if (mainTask != nullptr) { g_hCosMmiTask = COS_CreateTask(mainTask, nullptr, nullptr, 1024, 210, 0, 0, "main"); }
        (void)COS_CreateTask([](void*) { g_scenario(); }, nullptr, nullptr, 1024, 220, 0, 0, "caller");
    }, sim::Seconds(seconds));
    EXPECT_TRUE(r.reason == sim::StopReason::Deadlock || r.reason == sim::StopReason::TimeLimit) << r.message;
}

}  // namespace dm_test
