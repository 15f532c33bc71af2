// The caller-owned counting semaphore.
#include "cos_wait_queue.h"
#include "hal_critical_section.h"

extern "C" void COS_SemaInit(COS_SEMA* sema, UINT32 init)
{
    if (sema == nullptr) { return; }
    const u8 queue = oslayer::RenewQueue(sema->mbx);
    CriticalSection cs;
    *sema = COS_SEMA{.count = static_cast<u8>(init), .mbx = queue};
}

extern "C" void COS_SemaTake(COS_SEMA* sema)
{
    if (sema == nullptr || !oslayer::HasQueue(sema->mbx)) { return; }
    CriticalSection cs;
    while (sema->count == 0) { sxr_TaskWaitToQueue(sema->mbx); }
    --sema->count;
}

extern "C" void COS_SemaRelease(COS_SEMA* sema)
{
    if (sema == nullptr || !oslayer::HasQueue(sema->mbx)) { return; }
    CriticalSection cs;
    ++sema->count;
    sxr_WakeupFirstTaskFromQueue(sema->mbx);
}

extern "C" void COS_SemaDestroy(COS_SEMA* sema)
{
    if (sema == nullptr || !oslayer::HasQueue(sema->mbx)) { return; }
    sxr_FreeMailBox(sema->mbx);
    *sema = COS_SEMA{};
}

extern "C" BOOL COS_SemaInited(COS_SEMA* sema)
{
    return sema != nullptr && oslayer::HasQueue(sema->mbx) ? TRUE : FALSE;
}
