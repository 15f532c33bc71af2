// Kernel mutexes and semaphores behind handles. A mutex's handle is its number plus one, so
// that mutex 0 is not the NULL handle of a failure; a semaphore's is its number, never 0
// (mailbox 0 is one of the static mailboxes).
#include "cos_internal.h"
#include "sxr_sbx.h"

namespace {
u8 MutexOf(HANDLE mutex) { return static_cast<u8>(mutex - 1); }
}

extern "C" HANDLE COS_CreateMutex(void) { return HANDLE{sxr_NewMutex()} + 1; }

extern "C" void COS_LockMutex(HANDLE mutex)
{
    if (mutex != 0) { (void)sxr_TakeMutex(MutexOf(mutex)); }
}

extern "C" void COS_UnlockMutex(HANDLE mutex)
{
    if (mutex != 0) { sxr_ReleaseMutex(MutexOf(mutex), sxr_GetCurrentTaskId()); }
}

extern "C" void COS_DeleteMutex(HANDLE mutex)
{
    if (mutex != 0) { sxr_FreeMutex(MutexOf(mutex)); }
}

extern "C" HANDLE COS_CreateSemaphore(UINT32 nInitCount)
{
    return sxr_NewSemaphore(static_cast<u8>(nInitCount));
}

extern "C" BOOL COS_WaitForSemaphore(HANDLE hSem, UINT32)
{
    if (hSem == 0) { return FALSE; }
    sxr_TakeSemaphore(static_cast<u8>(hSem));
    return TRUE;
}

extern "C" BOOL COS_ReleaseSemaphore(HANDLE hSem)
{
    if (hSem == 0) { return FALSE; }
    sxr_ReleaseSemaphore(static_cast<u8>(hSem));
    return TRUE;
}

extern "C" BOOL COS_DeleteSemaphore(HANDLE hSem)
{
    if (hSem == 0) { return FALSE; }
    sxr_FreeSemaphore(static_cast<u8>(hSem));
    return TRUE;
}
