// The write-back task: created once with its name, stack and priority; its loop waits for
// events without a time limit, and the callbacks posted to it run there in the order posted.
#include <gtest/gtest.h>

#include <vector>

#include "hal_cpu.h"
#include "os_doubles.h"
#include "sim/chip.h"
#include "cos.h"
#include "vfs.h"

namespace {

std::vector<int> g_ran;
void WriteBack(void* which) { g_ran.push_back(*static_cast<int*>(which)); }

TEST(VfsAsync, IsALowPriorityTaskThatRunsPostedWriteBacksInOrder)
{
    os_doubles::Reset();
    g_vfs_async_handle = 0;
    EXPECT_EQ(vfs_async_task_handle(), 0u);
    vfs_async_init();
    ASSERT_EQ(os_doubles::g.tasks.size(), 1u);
    const os_doubles::CreatedTask& task = os_doubles::g.tasks[0];
    EXPECT_EQ(task.name, "vfs_async");
    EXPECT_EQ(task.stackWords, 1024);
    EXPECT_EQ(task.priority, 253);
    EXPECT_EQ(task.flags & 1, 0);                 // started at once
    const HANDLE handle = vfs_async_task_handle();
    ASSERT_NE(handle, 0u);

    int nv = 1, sms = 2;
    (void)COS_TaskCallbackNotif(handle, WriteBack, &nv);
    (void)COS_TaskCallbackNotif(handle, WriteBack, &sms);
    (void)COS_TaskCallbackNotif(handle, WriteBack, &nv);    // still pending: not posted twice
    os_doubles::g.currentTask = handle;
    os_doubles::g.waitsBeforeStop = 3;
    sim::Board board;
    sim::Chip chip(board);
    g_ran.clear();
    sim::RunResult r = chip.Run([&] { task.entry(task.param); }, sim::Seconds(1));
    EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);       // still waiting after three events
    EXPECT_EQ(g_ran, (std::vector<int> {1, 2}));
    EXPECT_EQ(os_doubles::g.waits, 4);
    EXPECT_EQ(os_doubles::g.lastWaitTask, handle);
    EXPECT_EQ(os_doubles::g.lastWaitTimeout, 0xFFFFFFFFu);
}

}  // namespace
