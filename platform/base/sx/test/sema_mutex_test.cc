// Semaphores and recursive mutexes between tasks.
#include <string>
#include <vector>

#include "kernel_test.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"

namespace {

using SemaMutexTest = KernelTest;
using sx_sim::StartTask;

u8 g_id;

// Finds the debug slot that belongs to a semaphore. InUse is tested as well as the id, so an id
// left in an unused slot does not count; null means that no live slot carries it.
const SemaInfo_t* InfoOf(u8 semaphore)
{
    for (const SemaInfo_t& info : sxr_SemaInfo) {
        if (info.InUse != 0 && info.SemaId == semaphore) { return &info; }
    }
    return nullptr;
}

TEST_F(SemaMutexTest, SemaphoreOfTwoLetsTwoTakesPassAndBlocksTheThirdUntilARelease)
{
    // Static because task bodies are plain function pointers: the lambda that reads it cannot
    // capture a local.
    static u8 taker;
    RunTasks([] {
        g_id = sxr_NewSemaphore(2);
        taker = StartTask("Taker", 20, [](void*) {
            for (int i = 1; i <= 3; ++i) {
                sxr_TakeSemaphore(g_id);
                Note("take " + std::to_string(i));
                // The slot names the task of the latest successful take, so it is checked after
                // each one, the third included.
                EXPECT_EQ(InfoOf(g_id)->CallerTask, taker);
                EXPECT_NE(InfoOf(g_id)->CallerAddr, 0u);
            }
        });
        StartTask("Releaser", 30, [](void*) {
            Note("release");
            sxr_ReleaseSemaphore(g_id);
        });
    });
    // The count of 2 covers takes 1 and 2. The third blocks Taker, which lets the less urgent
    // Releaser run, and its one release lets take 3 through.
    EXPECT_EQ(Log(), (std::vector<std::string>{"take 1", "take 2", "release", "take 3"}));
}

TEST_F(SemaMutexTest, FreedSemaphoreLeavesNoTokenAndNoDebugSlot)
{
    sx_sim::RunBoot(chip, [] {
        g_id = sxr_NewSemaphore(3);
        ASSERT_NE(InfoOf(g_id), nullptr);
        EXPECT_EQ(InfoOf(g_id)->CallerTask, SXR_NO_TASK);
        sxr_FreeSemaphore(g_id);
        EXPECT_EQ(InfoOf(g_id), nullptr);
        // Created with a count of 0 on the id just freed, so a token left over from the earlier
        // count of 3 would show up as a hot mailbox.
        const u8 again = sxr_NewSemaphore(0);
        EXPECT_EQ(again, g_id);
        EXPECT_FALSE(sxr_SbxHot(again));
    });
}

// Owner (priority 30) takes the mutex three times; Other (priority 20) asks for it and gets it
// only at the third release, inside that release.
TEST_F(SemaMutexTest, MutexTakenThreeTimesIsFreeOnlyAfterThreeReleases)
{
    RunTasks([] {
        g_id = sxr_NewMutex();
        StartTask("Owner", 30, [](void*) {
            const u8 user = sxr_TakeMutex(g_id);
            EXPECT_EQ(user, sxr_GetCurrentTaskId());
            // A nested take by the owner returns the same user id and does not block; it only
            // raises Count, here to 3.
            EXPECT_EQ(sxr_TakeMutex(g_id), user);
            EXPECT_EQ(sxr_TakeMutex(g_id), user);
            EXPECT_EQ(sxr_Mutex.Mutex[g_id].Count, 3);
            sxr_Sleep(1);   // Other asks now
            for (int i = 1; i <= 3; ++i) {
                Note("release " + std::to_string(i));
                // Releases 1 and 2 bring Count from 3 to 1 and Other stays blocked. The third
                // hands the mutex over, and Other, being more urgent, logs before this call
                // returns.
                sxr_ReleaseMutex(g_id, user);
            }
            Note("Owner done");
        });
        StartTask("Other", 20, [](void*) {
            sxr_Sleep(1);
            Note("Other asks");
            const u8 user = sxr_TakeMutex(g_id);
            Note("Other owns it");
            sxr_ReleaseMutex(g_id, user);
            // Nobody waits any more, so this single release leaves the mutex without an owner.
            EXPECT_EQ(sxr_Mutex.Mutex[g_id].TaskId, SXR_NO_TASK);
        });
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"Other asks", "release 1", "release 2", "release 3", "Other owns it",
                                               "Owner done"}));
}

// User id that T got from its take, kept global so that the Thief lambda can pass it without a
// capture.
u8 g_owner;

// Each misuse is made by a task T of priority 20, with mutex g_id created.
struct MutexMisuse { const char* what; void (*task)(void*); const char* text; };
const MutexMisuse kMutexMisuses[] = {
    {"release by another task's id",
     [](void*) {
         const u8 user = sxr_TakeMutex(g_id);
         // T owns the mutex, so the id, one above the right one, is the only thing wrong with this
         // call.
         sxr_ReleaseMutex(g_id, static_cast<u8>(user + 1));
     },
     "sxr_ReleaseMutex Must be released by the UserId that took it"},
    {"release by a task that does not own it",
     [](void*) {
         const u8 user = sxr_TakeMutex(g_id);
         g_owner = user;
         // Thief passes the id that took the mutex, so only the calling task differs from the
         // owner.
         sx_sim::StartTask("Thief", 10, [](void*) { sxr_ReleaseMutex(g_id, g_owner); });
     },
     "sxr_ReleaseMutex Must be released by the Task that took it!"},
    {"release while not taken", [](void*) { sxr_ReleaseMutex(g_id, 1); }, "sxr_ReleaseMutex while not taken!"},
    {"mutex 6", [](void*) { (void)sxr_TakeMutex(6); }, "sxr_ReleaseMutex Invalid mutex ID 6"},
    {"mutex not allocated", [](void*) { (void)sxr_TakeMutex(static_cast<u8>(g_id + 1)); },
     "sxr_ReleaseMutex mutex is not allocated!"},
    {"take in an interrupt handler",
     [](void*) {
         _sxr_StartFunctionTimer(1, [](void*) { (void)sxr_TakeMutex(g_id); }, nullptr, 0, SXR_REGULAR_TIMER);
         // Keeps T asleep past tick 1, when the timer function runs and tries the take outside a
         // task.
         sxr_Sleep(5);
     },
     "sxr_TakeMutex Must be called from a Task!"},
    {"free while taken",
     [](void*) {
         (void)sxr_TakeMutex(g_id);
         sxr_FreeMutex(g_id);
     },
     "sxr_FreeMutex while still taken!"},
    {"free twice",
     [](void*) {
         sxr_FreeMutex(g_id);
         // The first free is valid; the second finds the mutex already given back.
         sxr_FreeMutex(g_id);
     },
     "sxr_FreeMutex mutex is not allocated!"},
    {"seventh mutex",
     [](void*) {
         // g_id already holds one mutex, so with SXR_NB_MAX_MUTEX more the last pass of the loop
         // is the one that finds none left.
         for (int i = 0; i < SXR_NB_MAX_MUTEX; ++i) { (void)sxr_NewMutex(); }
     },
     "No mutex left"},
};

TEST_F(SemaMutexTest, MutexMisuseStopsTheSystemWithItsAssertion)
{
    // Static so that the lambda below, which has no capture, can reach the case of the current
    // pass.
    static const MutexMisuse* current;
    for (const MutexMisuse& c : kMutexMisuses) {
        SCOPED_TRACE(c.what);
        current = &c;
        ExpectFatal([] {
            g_id = sxr_NewMutex();
            StartTask("T", 20, current->task);
        }, c.text, true);
    }
}

}  // namespace
