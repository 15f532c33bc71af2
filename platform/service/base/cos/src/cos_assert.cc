// The OS layer's assertion: the message goes to the debug host as the assertion event and the
// message's address, and the system stops.
#include <cstdarg>
#include <cstdio>

#include "cos_internal.h"
#include "hal_assert.h"
#include "hal_cpu.h"
#include "hal_critical_section.h"
#include "hal_sys.h"

namespace {
char g_cosAssertMessage[128];   // read by the host after the stop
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
    // The host link's pending trace output is flushed here once the link is built.
    hal_CpuBreakpoint(g_cosAssertMessage);
}
