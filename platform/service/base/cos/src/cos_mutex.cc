// The caller-owned recursive mutex.
#include "cos_wait_queue.h"
#include "hal_critical_section.h"

extern "C" void COS_MutexInit(COS_MUTEX* mutex)
{
    if (mutex == nullptr) { return; }
    const u8 queue = oslayer::RenewQueue(mutex->mbx);
    CriticalSection cs;
    *mutex = COS_MUTEX{.count = 0, .task = oslayer::kNoOwner, .mbx = queue};
}

extern "C" void COS_MutexLock(COS_MUTEX* mutex)
{
    if (mutex == nullptr || !oslayer::HasQueue(mutex->mbx)) { return; }
    CriticalSection cs;
    const u8 self = sxr_GetCurrentTaskId();
    // Woken by each unlock, a waiter looks again.
    while (mutex->count != 0 && mutex->task != self) { sxr_TaskWaitToQueue(mutex->mbx); }
    ++mutex->count;
    mutex->task = self;
}

extern "C" void COS_MutexUnlock(COS_MUTEX* mutex)
{
    if (mutex == nullptr || !oslayer::HasQueue(mutex->mbx)) { return; }
    CriticalSection cs;
    // An unlock without the lock would wrap the count and hold the mutex for nobody, forever.
    if (mutex->count == 0 || mutex->task != sxr_GetCurrentTaskId()) {
        sxs_fprintf(oslayer::kTrace, "Unlock of a mutex held by task %u, not by %s", mutex->task, sxr_GetTaskName());
        return;
    }
    if (--mutex->count == 0) { mutex->task = oslayer::kNoOwner; }
    sxr_WakeupFirstTaskFromQueue(mutex->mbx);
}

extern "C" void COS_MutexDestroy(COS_MUTEX* mutex)
{
    if (mutex == nullptr || !oslayer::HasQueue(mutex->mbx)) { return; }
    oslayer::FreeQueue(mutex->mbx);
    *mutex = COS_MUTEX{};
}
