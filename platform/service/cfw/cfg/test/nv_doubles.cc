// The OS layer's assertion for the NV tests (the storage doubles have none): the run stops
// with the message, as on the module.
#include <cstdarg>
#include <cstdio>

#include "cos.h"
#include "hal_cpu.h"

extern "C" void COS_Assert(BOOL expected, const CHAR* format, ...)
{
    if (expected) { return; }
    static char message[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    hal_CpuBreakpoint(message);
}
