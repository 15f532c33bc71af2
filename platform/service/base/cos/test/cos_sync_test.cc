// Mutexes and semaphores: the caller-owned ones with their priority-ordered wait queues, and the
// kernel's behind handles.
#include <string>

#include "cos_support.h"
#include "sxr_tksd.h"

namespace {

using cos_test::CosTest;
using cos_test::Note;
using cos_test::StartOsTask;

using CosSyncTest = CosTest;

COS_MUTEX g_mutex;
COS_SEMA g_sema;

// Notes its line while still holding the mutex, so the order of the log is the order in which the
// mutex was granted.
void LockAndNote(void*)
{
    COS_MutexLock(&g_mutex);
    Note(std::string(sxr_GetTaskName()) + " has it");
    COS_MutexUnlock(&g_mutex);
}

TEST_F(CosSyncTest, ARecursiveMutexGoesToTheMostUrgentWaiterWhenFullyUnlocked)
{
    // The mutex is global and keeps what an earlier test left in it, so it is cleared before each
    // use.
    g_mutex = COS_MUTEX{};
    RunQuiet([] {
        COS_MutexInit(&g_mutex);
        StartOsTask("Owner", 10, [](void*) {
            COS_MutexLock(&g_mutex);
            // The second lock by the same task only raises the count to 2; the first unlock lowers
            // it to 1 and must let nobody in.
            COS_MutexLock(&g_mutex);
            sxr_Sleep(10);   // the others queue meanwhile, the later one more urgent
            COS_MutexUnlock(&g_mutex);
            Note("owner unlocked once");
            COS_MutexUnlock(&g_mutex);
            // This line precedes the waiters' lines because the owner, at priority 10, is more
            // urgent than both and runs on after letting go.
            Note("owner unlocked twice");
        });
        StartOsTask("Late", 30, LockAndNote);
        StartOsTask("Urgent", 20, LockAndNote);
    });
    EXPECT_EQ(cos_test::Log(), (std::vector<std::string>{"owner unlocked once", "owner unlocked twice", "Urgent has it",
                                                         "Late has it"}));
    EXPECT_EQ(g_mutex.count, 0);
}

TEST_F(CosSyncTest, AnUnlockByATaskThatDoesNotHoldTheMutexChangesNothing)
{
    g_mutex = COS_MUTEX{};
    RunQuiet([] {
        COS_MutexInit(&g_mutex);
        StartOsTask("Owner", 10, [](void*) {
            COS_MutexLock(&g_mutex);
            sxr_Sleep(10);
            COS_MutexUnlock(&g_mutex);
        });
        StartOsTask("Stranger", 20, [](void*) {
            // The owner is asleep with a count of 1. If strangers were obeyed, the first of these
            // calls would already free the mutex.
            COS_MutexUnlock(&g_mutex);
            COS_MutexUnlock(&g_mutex);
            EXPECT_EQ(g_mutex.count, 1);
            LockAndNote(nullptr);   // still gets it once the owner lets go
        });
    });
    EXPECT_EQ(cos_test::Log(), std::vector<std::string>{"Stranger has it"});
}

// The single token goes to First without a wait, so Low and High both queue. Giver is the least
// urgent and releases when they are waiting: High, at 30, gets the first token although Low was
// started before it.
TEST_F(CosSyncTest, ASemaphoreCountsItsTokensAndWakesByPriority)
{
    g_sema = COS_SEMA{};
    RunQuiet([] {
        COS_SemaInit(&g_sema, 1);
        EXPECT_TRUE(COS_SemaInited(&g_sema));
        auto taker = [](void*) {
            COS_SemaTake(&g_sema);
            Note(std::string(sxr_GetTaskName()) + " took one");
        };
        StartOsTask("First", 10, taker);
        StartOsTask("Low", 40, taker);
        StartOsTask("High", 30, taker);
        StartOsTask("Giver", 50, [](void*) {
            COS_SemaRelease(&g_sema);
            COS_SemaRelease(&g_sema);
        });
    });
    EXPECT_EQ(cos_test::Log(), (std::vector<std::string>{"First took one", "High took one", "Low took one"}));
}

TEST_F(CosSyncTest, UninitialisedRecordsAndNullHandlesDoNothing)
{
    RunQuiet([] {
        StartOsTask("User", 10, [](void*) {
            // Zeroed but never passed to an init call, which is the state the calls below have to
            // recognise and ignore.
            COS_MUTEX mutex{};
            COS_SEMA sema{};
            COS_MutexLock(&mutex);
            COS_MutexUnlock(&mutex);
            COS_SemaTake(&sema);   // would block forever if it were a semaphore
            COS_SemaRelease(&sema);
            EXPECT_FALSE(COS_SemaInited(&sema));
            EXPECT_EQ(mutex.count, 0);
            // Handle 0 is refused at once, even when the caller is willing to wait forever.
            EXPECT_FALSE(COS_WaitForSemaphore(0, COS_WAIT_FOREVER));
            EXPECT_FALSE(COS_ReleaseSemaphore(0));
            COS_LockMutex(0);
        });
    });
}

TEST_F(CosSyncTest, KernelMutexAndSemaphoreHandlesAreNeverNull)
{
    RunQuiet([] {
        StartOsTask("User", 10, [](void*) {
            const HANDLE mutex = COS_CreateMutex();
            // The kernel counts its mutexes from 0, so the bare number could not be told from a
            // null handle.
            EXPECT_NE(mutex, 0u) << "the first kernel mutex, number 0";
            COS_LockMutex(mutex);
            // A kernel mutex may be locked again by its holder, and needs as many unlocks as
            // locks.
            COS_LockMutex(mutex);
            COS_UnlockMutex(mutex);
            COS_UnlockMutex(mutex);
            COS_DeleteMutex(mutex);
            const HANDLE sem = COS_CreateSemaphore(1);
            EXPECT_NE(sem, 0u);
            // A timeout of 0 succeeds here because the semaphore was created with one token, so
            // there is nothing to wait for.
            EXPECT_TRUE(COS_WaitForSemaphore(sem, 0));
            EXPECT_TRUE(COS_ReleaseSemaphore(sem));
            EXPECT_TRUE(COS_DeleteSemaphore(sem));
        });
    });
}

}  // namespace
