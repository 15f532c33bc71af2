// Recursive mutexes over semaphores of one token: the owner may take again, and the mutex is
// free once every take has been released.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_jbsd.h"
#include "sxr_sbx_internal.h"
#include "sxr_sched.h"

// Keeps a fixed table of mutexes, each joining a one-token semaphore to an owner task and a take
// count. Unused entries form a list through Next, starting at IdxFree, while an entry in use holds
// SXR_MBX_ALLOCATED there; sxr_MutexInit must build that list before the first sxr_NewMutex. Only
// the first take and the last release move the token, and nested ones just change Count.
sxr_Mutex_t sxr_Mutex;

namespace {

constexpr u8 kNoMutex = 0xFF;

// Misuse is a debug assertion, after a trace of all mutexes.
[[noreturn]] void Refuse(const char* text, u32 id = 0)
{
    sxr_CheckMutex();
    hal_DbgAssert(text, id);
}

Mutex_t& CheckedMutex(u8 id)
{
    if (id >= SXR_NB_MAX_MUTEX) { Refuse("sxr_ReleaseMutex Invalid mutex ID %d", id); }
    Mutex_t& mutex = sxr_Mutex.Mutex[id];
    if (mutex.Next != SXR_MBX_ALLOCATED) { Refuse("sxr_ReleaseMutex mutex is not allocated!"); }
    return mutex;
}

}  // namespace

extern "C" void sxr_MutexInit(void)
{
    CriticalSection cs;
    for (u8 i = 0; i < SXR_NB_MAX_MUTEX; ++i) {
        sxr_Mutex.Mutex[i] = Mutex_t{.SemaId = 0, .TaskId = SXR_NO_TASK, .Count = 0,
                                     .Next = i + 1 == SXR_NB_MAX_MUTEX ? kNoMutex : static_cast<u8>(i + 1),
                                     .CallerAdd = 0};
    }
    sxr_Mutex.IdxFree = 0;
    sxr_Mutex.Nb = 0;
}

extern "C" u8 sxr_NewMutex(void)
{
    u8 id = kNoMutex;
    {
        // Unlinking and marking happen in one masked step so that two callers cannot get the same
        // entry; the rest is filled in afterwards, while only this caller has the id.
        CriticalSection cs;
        id = sxr_Mutex.IdxFree;
        if (id == kNoMutex) { SX_FATAL("No mutex left"); }
        sxr_Mutex.IdxFree = sxr_Mutex.Mutex[id].Next;
        sxr_Mutex.Mutex[id].Next = SXR_MBX_ALLOCATED;
        ++sxr_Mutex.Nb;
    }
    Mutex_t& mutex = sxr_Mutex.Mutex[id];
    mutex.SemaId = sxr_NewSemaphore(1);
    mutex.TaskId = SXR_NO_TASK;
    mutex.Count = 0;
    mutex.CallerAdd = 0;
    return id;
}

extern "C" void sxr_FreeMutex(u8 Id)
{
    CriticalSection cs;
    if (Id >= SXR_NB_MAX_MUTEX || sxr_Mutex.Mutex[Id].Next != SXR_MBX_ALLOCATED) {
        Refuse("sxr_FreeMutex mutex is not allocated!");
    }
    Mutex_t& mutex = sxr_Mutex.Mutex[Id];
    if (mutex.Count != 0) { Refuse("sxr_FreeMutex while still taken!"); }
    sxr_FreeSemaphore(mutex.SemaId);
    // The entry goes to the head of the list, so the next sxr_NewMutex hands out this id again.
    mutex.Next = sxr_Mutex.IdxFree;
    sxr_Mutex.IdxFree = Id;
    --sxr_Mutex.Nb;
}

extern "C" u8 sxr_TakeMutex(u8 Id)
{
    const u32 caller = SX_CALLER();
    Mutex_t& mutex = CheckedMutex(Id);
    if (sx::InIrq() || !sxr_SchedulingStarted() || sxr_GetActiveJob() != SXR_NO_JOB) {
        Refuse("sxr_TakeMutex Must be called from a Task!");
    }
    CriticalSection cs;
    const u8 self = sxr_GetCurrentTaskId();
    // The owner skips the semaphore, since it would otherwise wait for the token it holds itself.
    // TaskId is written only after the token is obtained, as until then it names the previous
    // holder.
    if (mutex.TaskId != self) {
        sxr_TakeSemaphore(mutex.SemaId);
        mutex.TaskId = self;
        mutex.CallerAdd = caller;
    }
    ++mutex.Count;
    return self;
}

extern "C" void sxr_ReleaseMutex(u8 Id, u8 UserId)
{
    Mutex_t& mutex = CheckedMutex(Id);
    CriticalSection cs;
    // Tested before the ids because a free mutex has SXR_NO_TASK as owner, which a UserId of that
    // value would match, and Count would then wrap below zero.
    if (mutex.Count == 0) { Refuse("sxr_ReleaseMutex while not taken!"); }
    if (UserId != mutex.TaskId) { Refuse("sxr_ReleaseMutex Must be released by the UserId that took it"); }
    // An interrupt handler may release with the owner's id; another task may not.
    if (!sx::InIrq() && sxr_GetCurrentTaskId() != mutex.TaskId) {
        Refuse("sxr_ReleaseMutex Must be released by the Task that took it!");
    }
    // After two takes the first release leaves Count at 1 and the owner in place. The last one
    // clears the owner before giving the token back, so the next holder's entry is not
    // overwritten.
    if (--mutex.Count == 0) {
        mutex.TaskId = SXR_NO_TASK;
        mutex.CallerAdd = 0;
        sxr_ReleaseSemaphore(mutex.SemaId);
    }
}
