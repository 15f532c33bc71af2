/*
 * Posts an event word in the debug host's register once it reads free, giving up after five ticks
 * with TRUE as failure.
 */
#include "debug_host.h"
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_timers.h"

namespace {
constexpr UINT32 kEventWaitTicks = 5;
}

extern "C" BOOL hal_HstSendEvent(UINT32 ch)
{
    CriticalSection cs;
    const UINT32 start = hal_TimGetUpTime();
    while ((hwp_debugHost->event & DEBUG_HOST_EVENT_FREE) == 0) {
        if (hal_TimGetUpTime() - start >= kEventWaitTicks) { return TRUE; }   // host not reading
    }
    hwp_debugHost->event = ch;
    return FALSE;
}
