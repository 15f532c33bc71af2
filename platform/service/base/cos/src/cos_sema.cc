// The caller-owned counting semaphore.
#include <array>

#include "cos_wait_queue.h"
#include "hal_critical_section.h"

namespace oslayer {
namespace {
// Keeps the count in the caller's record and borrows a kernel mailbox purely as the line of
// waiting tasks. Init obtains a queue and must come first, since the other calls do nothing
// without one. Take and release then change the count inside a critical section, and destroy gives
// the queue back. The bitmap lets a repeated init tell a queue made at this start from a stale
// number.
std::array<u32, 256 / 32> g_madeQueues;   // bit n: mailbox n is a queue made at this start
}  // namespace

void ForgetQueues() { g_madeQueues = {}; }
bool MadeQueue(u8 mbx) { return (g_madeQueues[mbx / 32] >> (mbx % 32) & 1u) != 0; }
void NoteQueue(u8 mbx, bool made)
{
    // Mailbox 37, for example, is bit 5 of word 1.
    const u32 bit = 1u << (mbx % 32);
    g_madeQueues[mbx / 32] = made ? (g_madeQueues[mbx / 32] | bit) : (g_madeQueues[mbx / 32] & ~bit);
}
}  // namespace oslayer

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
    // The count is tested again after each wake-up, because another task may have taken the unit
    // before the woken one runs.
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
    oslayer::FreeQueue(sema->mbx);
    *sema = COS_SEMA{};
}

extern "C" BOOL COS_SemaInited(COS_SEMA* sema)
{
    return sema != nullptr && oslayer::HasQueue(sema->mbx) ? TRUE : FALSE;
}
