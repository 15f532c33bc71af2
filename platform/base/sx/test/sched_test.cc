// The scheduler: tasks on the simulated chip, each writing its story into the log.
#include <string>

#include "hal_timers.h"
#include "kernel_test.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"

namespace {

using SchedTest = KernelTest;
using sx_sim::StartTask;

// Mailboxes of the scenario's tasks, by role.
u8 g_mbxT1, g_mbxT2, g_mbxT3, g_mbxT4;
u32 g_token[4] = {1, 0, 0, 0};

void Kick(u8 mbx) { sxr_Send(g_token, mbx, SXR_SEND_EVT); }
void WaitOn(u8 mbx)
{
    u32 evt[4];
    (void)sxr_Wait(evt, mbx);
}

// Waits on its mailbox forever and notes its name each time it gets something.
void Echo(void* mbx)
{
    const u8 box = static_cast<u8>(reinterpret_cast<uintptr_t>(mbx));
    for (;;) {
        WaitOn(box);
        Note(sxr_GetTaskName());
    }
}
void* Box(u8 mbx) { return reinterpret_cast<void*>(uintptr_t{mbx}); }

void CreateMailboxes()
{
    g_mbxT1 = sxr_NewMailBox();
    g_mbxT2 = sxr_NewMailBox();
    g_mbxT3 = sxr_NewMailBox();
    g_mbxT4 = sxr_NewMailBox();
}

// Runs after every other task waits: gives T1 its go.
void Starter(void*) { Kick(g_mbxT1); }

// T1, T2 and T3 all have priority 30. T1 makes T3 ready, then T2: neither preempts T1, and once
// T1 waits, T2 (made ready last) runs before T3.
TEST_F(SchedTest, AmongEqualPrioritiesTheTaskMadeReadyLastRunsFirst)
{
    RunTasks([] {
        CreateMailboxes();
        StartTask("T2", 30, Echo, Box(g_mbxT2));
        StartTask("T3", 30, Echo, Box(g_mbxT3));
        StartTask("T1", 30, [](void*) {
            WaitOn(g_mbxT1);
            Kick(g_mbxT3);
            Kick(g_mbxT2);
            Note("T1 woke T3 then T2");
            WaitOn(g_mbxT1);
        });
        StartTask("Starter", 200, Starter);
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"T1 woke T3 then T2", "T2", "T3"}));
}

// T1 (priority 30) wakes T4 (priority 20): T4 runs inside the send, or, under the scheduling
// lock, when the lock count returns to 0.
TEST_F(SchedTest, MoreUrgentTaskPreemptsInsideTheWakeCallOrWhenTheLockIsReleased)
{
    struct Case { bool locked; std::vector<std::string> story; };
    const Case cases[] = {
        {false, {"T4", "T1 after send", "T1 after unlock"}},
        {true, {"T1 after send", "T4", "T1 after unlock"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locked ? "locked" : "unlocked");
        Log().clear();
        static bool locked;
        locked = c.locked;
        RunTasks([] {
            CreateMailboxes();
            StartTask("T4", 20, Echo, Box(g_mbxT4));
            StartTask("T1", 30, [](void*) {
                if (locked) {
                    sxr_EnterScSchedule();
                    sxr_EnterScSchedule();   // the lock nests
                }
                Kick(g_mbxT4);
                Note("T1 after send");
                if (locked) {
                    sxr_ExitScSchedule();
                    sxr_ExitScSchedule();
                }
                Note("T1 after unlock");
            });
        });
        EXPECT_EQ(Log(), c.story);
    }
}

// A task that equals the running task's priority never preempts it, even when the running task
// releases the lock.
TEST_F(SchedTest, TaskOfEqualPriorityWaitsForTheRunningTaskEvenAfterTheLock)
{
    RunTasks([] {
        CreateMailboxes();
        StartTask("T2", 30, Echo, Box(g_mbxT2));
        StartTask("T1", 30, [](void*) {
            WaitOn(g_mbxT1);
            sxr_EnterScSchedule();
            Kick(g_mbxT2);
            sxr_ExitScSchedule();
            Note("T1 done");
        });
        StartTask("Starter", 200, Starter);
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"T1 done", "T2"}));
}

TEST_F(SchedTest, SleepSuspendsTheCallerForItsPeriodAndZeroReturnsAtOnce)
{
    static u32 before, afterZero, afterSecond;
    RunTasks([] {
        StartTask("Sleeper", 30, [](void*) {
            before = hal_TimGetUpTime();
            sxr_Sleep(0);
            afterZero = hal_TimGetUpTime();
            Note("slept 0");
            sxr_Sleep(HAL_TICK1S);
            afterSecond = hal_TimGetUpTime();
            Note("slept 1 s");
        });
        StartTask("Other", 100, [](void*) { Note("other ran"); });
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"slept 0", "other ran", "slept 1 s"}));
    EXPECT_EQ(afterZero, before);
    // Due one second after the timer was armed, which may be the tick after `before`.
    EXPECT_GE(afterSecond - before, u32{HAL_TICK1S});
    EXPECT_LE(afterSecond - before, u32{HAL_TICK1S} + 1);
}

// A task that is suspended while it waits takes the message but only runs once resumed.
TEST_F(SchedTest, SuspendedTaskRunsOnlyWhenResumed)
{
    static u8 waiter;
    RunTasks([] {
        CreateMailboxes();
        waiter = StartTask("Waiter", 20, Echo, Box(g_mbxT2));
        StartTask("Boss", 30, [](void*) {
            sxr_SuspendTask(waiter);
            EXPECT_EQ(sxr_GetTaskState(waiter), SXR_WAIT_MSG_TSK | SXR_SUSPENDED_TSK);
            Kick(g_mbxT2);
            Note("sent");
            EXPECT_EQ(sxr_GetTaskState(waiter), SXR_SUSPENDED_TSK) << "no longer waiting, not ready";
            sxr_ResumeTask(waiter);
            Note("resumed");
        });
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"sent", "Waiter", "resumed"}));
}

[[gnu::noinline]] void UseDeepStack()
{
    volatile u8 frame[64 * 1024];
    frame[0] = 1;
    frame[sizeof frame - 1] = 1;
}

// A task whose body returns is stopped; started again it gets its new data pointer and a
// stack filled afresh, so its second, shallow run shows a small stack use.
TEST_F(SchedTest, StoppedTaskStartsAgainWithNewDataAndAFreshStack)
{
    static u8 worker;
    static u32 deepUse, shallowUse;
    static const sxr_TaskDesc_t desc = {
        .TaskBody = [](void* data) {
            if (std::string(static_cast<const char*>(data)) == "deep") { UseDeepStack(); }
            Note(static_cast<const char*>(data));
        },
        .TaskExit = [](void* data) { Note(std::string("exit ") + static_cast<const char*>(data)); },
        .Name = "Worker", .StackSize = 256, .Priority = 20};
    RunTasks([] {
        worker = sxr_NewTask(&desc);
        sxr_StartTask(worker, const_cast<char*>("deep"));
        StartTask("Boss", 30, [](void*) {
            EXPECT_EQ(sxr_GetTaskState(worker), SXR_STOPPED_TSK);
            deepUse = sxr_GetStackMaxUsage(worker);
            sxr_StartTask(worker, const_cast<char*>("shallow"));
            shallowUse = sxr_GetStackMaxUsage(worker);
            sxr_FreeTask(worker);
            EXPECT_EQ(sxr_GetTaskState(worker), SXR_FREE_TSK);
        });
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"deep", "exit deep", "shallow", "exit shallow"}));
    EXPECT_GE(deepUse, 64u * 1024);
    EXPECT_LT(shallowUse, 32u * 1024);
}

TEST_F(SchedTest, JustStartedTaskUsesOnlyItsInitialFrame)
{
    sx_sim::RunBoot(chip, [] {
        const u8 id = StartTask("Fresh", 20, [](void*) {});
        EXPECT_GT(sxr_GetStackMaxUsage(id), 0u);
        EXPECT_LE(sxr_GetStackMaxUsage(id), 64u);
    });
}

// The guard is the lowest word of the stack; overwriting it is what a stack overflow does.
TEST_F(SchedTest, StackOverflowIntoTheGuardIsCaughtAtTheNextSwitch)
{
    ExpectFatal([] {
        CreateMailboxes();
        StartTask("Overflower", 20, [](void*) {
            *sxr_Task.Ctx[sxr_GetCurrentTaskId()].StackTop = 0;
            WaitOn(g_mbxT1);
        });
    }, "Stack overflow in task Overflower", true);
}

const KernelTest::FatalCase kSchedMisuses[] = {
    {"wait in an interrupt handler",
     [] {
         CreateMailboxes();
         StartTask("T", 20, [](void*) {
             _sxr_StartFunctionTimer(10, [](void*) { WaitOn(g_mbxT1); }, nullptr, 0, 0);
             WaitOn(g_mbxT2);
         });
     },
     "sxr_Wait called from an interrupt handler"},
    {"sleep under the lock",
     [] {
         StartTask("T", 20, [](void*) {
             sxr_EnterScSchedule();
             sxr_Sleep(5);
         });
     },
     "sxr_Sleep with the scheduling lock held"},
    {"start of a running task", [] { StartTask("T", 20, [](void*) { sxr_StartTask(sxr_GetCurrentTaskId(), nullptr); }); },
     "which is not stopped"},
    {"free of a waiting task",
     [] {
         CreateMailboxes();
         static u8 waiter;
         waiter = StartTask("Waiter", 20, Echo, Box(g_mbxT1));
         StartTask("T", 30, [](void*) { sxr_FreeTask(waiter); });
     },
     "which is not stopped"},
    {"lock released once too often", [] { StartTask("T", 20, [](void*) { sxr_ExitScSchedule(); }); },
     "released more often than taken"},
    {"task number 60", [] { StartTask("T", 20, [](void*) { sxr_ResumeTask(60); }); }, "Bad task number 60"},
};

TEST_F(SchedTest, MisuseStopsTheSystemWithItsMessage)
{
    ExpectEachFatal(kSchedMisuses, true);
}

TEST_F(SchedTest, SixtyFirstTaskIsFatal)
{
    ExpectFatal([] {
        for (int i = 0; i < 60; ++i) { (void)sxr_NewTask(&sxr_Task.Ctx[0].Desc[0]); }
    }, "No task context left");
}

}  // namespace
