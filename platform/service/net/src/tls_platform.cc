// mbedTLS's hooks on the firmware, installed at each start before any task runs: its
// allocations come from the OS-layer heap, as lwIP's do (small blocks through free lists of
// their own, tls_heap.h), and its mutexes are one kernel mutex.
// The kernel has a handful of mutexes and mbedTLS wants one a context (entropy, random
// generator, key), so all of them share one, made at the first lock of a start; the kernel's
// mutexes are recursive, so a context locked inside another of the same task goes through.
#include "mbedtls/platform.h"
#include "mbedtls/threading.h"

#include "hal_critical_section.h"
#include "lwipopts.h"
#include "sxr_jbsd.h"
#include "sxr_power_on.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "tls_heap.h"

namespace {

constexpr u8 kNoMutex = 0xFF;
u8 g_mutex = kNoMutex;   // the shared kernel mutex of this start

// Outside a task (before the kernel schedules, in a job) there is one flow of control and the
// kernel would refuse to block: the lock excludes nothing then.
bool InTask() { return sxr_SchedulingStarted() && sxr_GetActiveJob() == SXR_NO_JOB; }

void MutexInit(mbedtls_threading_mutex_t* mutex)
{
    if (mutex == nullptr) { return; }
    mutex->valid = 1;
    mutex->held = 0;
}

void MutexFree(mbedtls_threading_mutex_t* mutex)
{
    if (mutex == nullptr) { return; }
    mutex->valid = 0;
}

int MutexLock(mbedtls_threading_mutex_t* mutex)
{
    if (mutex == nullptr || mutex->valid == 0) { return MBEDTLS_ERR_THREADING_BAD_INPUT_DATA; }
    // An interrupt handler may not wait, as for every kernel lock, and the task it interrupted
    // may be inside the context: the lock is refused there.
    if (sxr_InInterrupt()) { return MBEDTLS_ERR_THREADING_MUTEX_ERROR; }
    if (!InTask()) { return 0; }
    {
        CriticalSection cs;
        if (g_mutex == kNoMutex) { g_mutex = sxr_NewMutex(); }
    }
    (void)sxr_TakeMutex(g_mutex);
    mutex->held = 1;
    return 0;
}

int MutexUnlock(mbedtls_threading_mutex_t* mutex)
{
    if (mutex == nullptr || mutex->valid == 0) { return MBEDTLS_ERR_THREADING_BAD_INPUT_DATA; }
    if (mutex->held == 0) { return 0; }
    mutex->held = 0;
    sxr_ReleaseMutex(g_mutex, sxr_GetCurrentTaskId());
    return 0;
}

// The kernel's mutex table and the heap are made afresh at each start.
void InstallMbedTlsHooks()
{
    g_mutex = kNoMutex;
    hx_tls_HeapReset();
    (void)mbedtls_platform_set_calloc_free(hx_tls_Calloc, hx_tls_Free);
    mbedtls_threading_set_alt(MutexInit, MutexFree, MutexLock, MutexUnlock);
}
SXR_POWER_ON(InstallMbedTlsHooks);

}  // namespace

// lwIP's TLS layer installs an allocator of its own on lwIP's heap when it makes a
// configuration (one that refuses any block larger than that heap's nominal size): mbedTLS
// keeps the one above, so that no block is freed by another allocator than its own.
extern "C" void __wrap_altcp_mbedtls_mem_init(void) {}
