/*
 * Sends event words to the debug host with a time limit, reports the stack position and
 * invalidates the caches.
 */
#include "bcpu_ctrl.h"
#include "debug_host.h"
#include "spal_debug.h"
#include "spal_irq.h"
#include "timer.h"

namespace {
constexpr UINT32 kEventWaitTicks = 2;
}

extern "C" BOOL spal_DbgHstSendEvent(UINT32 word)
{
    SpalCriticalSection cs;
    const UINT32 start = hwp_timer->upTime;
    while ((hwp_debugHost->event & DEBUG_HOST_EVENT_FREE) == 0) {
        // The unsigned difference survives a wrap of the timer: from 0xFFFFFFFF to 1 is 2 ticks,
        // which ends the wait. Interrupts stay off meanwhile.
        if (hwp_timer->upTime - start >= kEventWaitTicks) { return FALSE; }   // host not reading
    }
    hwp_debugHost->event = word;
    return TRUE;
}

extern "C" UINT32 spal_BbGetSp(void)
{
    return static_cast<UINT32>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
}

extern "C" void spal_InvalidateDcache(void) { hwp_bcpuDbg->cacheInvalidate = BCPU_CACHE_DATA; }

extern "C" void spal_InvalidateCache(void)
{
    hwp_bcpuDbg->cacheInvalidate = BCPU_CACHE_DATA | BCPU_CACHE_INSTRUCTION;
}
