// The smallest form of the kernel's trace and error output, until the host link carries trace
// records: traces are dropped, a non-fatal raise keeps its text for sxs_GetLastRaise, and a
// fatal raise stops the system with its text.
#include <cstdarg>
#include <cstdio>

#include "hal_cpu.h"
#include "sys_irq.h"
#include "sxs_io.h"

namespace {
constexpr size_t kTextBytes = 256;
char g_lastRaise[kTextBytes];
char g_fatalText[kTextBytes];
}

extern "C" void sxs_fprintf(u32 Id, const ascii* Fmt, ...)
{
    (void)Id;
    (void)Fmt;
}

extern "C" void sxs_Raise(u32 Id, const ascii* Fmt, ...)
{
    const bool fatal = (Id & SXS_TRC_FATAL) != 0;
    char* text = fatal ? g_fatalText : g_lastRaise;
    va_list args;
    va_start(args, Fmt);
    std::vsnprintf(text, kTextBytes, Fmt, args);
    va_end(args);
    if (fatal) {
        (void)static_cast<u32>(hwp_sysIrq->sc);   // interrupts off for good
        hal_CpuBreakpoint(text);
    }
}

extern "C" const ascii* sxs_GetLastRaise(void)
{
    return g_lastRaise;
}
