// Errors and fatal errors. A fatal error stops switching and interrupts, stops the BCPU, forces
// the trace output on, traces the error and a back trace, gives the DMA the time the breakpoint
// loop would give it on the chip to send them, keeps what could not be sent for the next run,
// and stops in the breakpoint.
#include <cstdio>

#include "hal_critical_section.h"
#include "hal_debug.h"
#include "hal_host_trace.h"
#include "hal_timers.h"
#include "sx_kernel.h"
#include "sxr_tksd.h"
#include "sxs_boot.h"

namespace {

constexpr size_t kTextBytes = 256;
constexpr UINT32 kFatalDrainTicks = 16384;   // one second: a module's whole PSRAM buffer at line rate

char g_lastRaise[kTextBytes];
char g_fatalText[kTextBytes];
bool g_raising = false;        // a raise is being handled: non-fatal ones are dropped
bool g_stopping = false;       // a fatal error is being handled

// The text of a raise for the breakpoint and sxs_GetLastRaise; a numeric format has none here.
void FormatText(char (&text)[kTextBytes], u32 id, const ascii* fmt, va_list args)
{
    if ((id & SXS_TRC_STRID) != 0 || fmt == nullptr) {
        std::snprintf(text, sizeof text, "string id 0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(fmt)));
        return;
    }
    std::vsnprintf(text, sizeof text, fmt, args);
}

// Nothing runs after the breakpoint on the chip; the host build's next run starts clean.
[[noreturn]] void Stop()
{
    g_raising = false;
    g_stopping = false;
    hal_CpuBreakpoint(g_fatalText);
}

[[noreturn]] void Fatal(u32 id, const ascii* fmt, va_list args, u32 ra, u32* sp)
{
    if (g_stopping) { Stop(); }   // failed again on the way down: stop as we are
    g_stopping = true;
    sxr_EnterScSchedule();
    (void)hal_SysEnterCriticalSection();   // for good: the system stops here
    hal_DbgTriggerBcpuDebugIrq();
    g_sxTraceEnabled = TRUE;
    sxs_SetTraceLevel(SXS_TRC_SX, 0xFFFF);   // the kernel's own account of the stop goes out whole
    hal_HstTraceSetTxEnabled(TRUE);
    hal_SoftAbort();
    va_list copy;
    va_copy(copy, args);
    FormatText(g_fatalText, id, fmt, copy);
    va_end(copy);
    sxs_vprintf(id | SXS_TRC_FORCE, fmt, args);
    ++sxs_Boot->ExceptionCount;
    sxs_Boot->ExceptionExpected = 1;
    sxs_Boot->Lr = ra;
    sxs_Boot->Sp = AddressWord(sp);
    sxs_BackTrace(ra, sp);
    (void)hal_HstTraceTxFlush(kFatalDrainTicks);
    sxs_SaveRmtBuffer();
    Stop();
}

}  // namespace

// Up-time of the last raise, for the host tools.
u32 g_sxsLastRaiseTime;

extern "C" void sxs_Raise(u32 Id, const ascii* Fmt, ...)
{
    const bool fatal = (Id & SXS_TRC_FATAL) != 0;
    if (g_raising && !fatal) { return; }
    g_raising = true;
    g_sxsLastRaiseTime = hal_TimGetUpTime();
    va_list args;
    va_start(args, Fmt);
    if (fatal) {
        Fatal(Id, Fmt, args, SX_CALLER(), static_cast<u32*>(__builtin_frame_address(0)));
    }
    va_list copy;
    va_copy(copy, args);
    FormatText(g_lastRaise, Id, Fmt, copy);
    va_end(copy);
    sxs_vprintf(Id | SXS_TRC_ERROR, Fmt, args);
    va_end(args);
    g_raising = false;
}

extern "C" const ascii* sxs_GetLastRaise(void)
{
    return g_lastRaise;
}
