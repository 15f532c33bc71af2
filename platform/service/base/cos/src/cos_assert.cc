// The OS layer's assertion: the message goes to the debug host as the assertion event and the
// message's address, the trace output still buffered goes out, and the system stops.
#include <cstdarg>
#include <cstdio>

#include "cos_internal.h"
#include "hal_assert.h"
#include "hal_cpu.h"
#include "hal_critical_section.h"
#include "hal_host_trace.h"
#include "hal_sys.h"

namespace {
char g_cosAssertMessage[128];   // read by the host after the stop
// The wait for the link is bounded, as the kernel's fatal error's is: a host that does not read
// cannot hold the stop.
constexpr UINT32 kAssertDrainTicks = 16384;   // a second
}

extern "C" void COS_Assert(BOOL expected, const CHAR* format, ...)
{
    if (expected) { return; }
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_cosAssertMessage, sizeof g_cosAssertMessage, format != nullptr ? format : "", args);
    va_end(args);
    (void)hal_SysEnterCriticalSection();   // interrupts stay masked: the system stops here
    hal_DcacheFlushAll(FALSE);
    (void)hal_HstSendEvent(HAL_ASSERT_EVENT);
    (void)hal_HstSendEvent(oslayer::Word(g_cosAssertMessage));
    // Nothing else runs from here on, so the link is pumped here; a host that has not turned
    // transmission on still gets the records that explain the stop.
    hal_HstTraceSetTxEnabled(TRUE);
    (void)hal_HstTraceTxFlush(kAssertDrainTicks);
    hal_CpuBreakpoint(g_cosAssertMessage);
}
