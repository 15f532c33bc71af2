#include <cstdarg>

#include "hal_debug.h"
#include "sxs_io.h"

namespace {
constexpr UINT32 kStringArgsShift = 15;   // bits 15-20 of a trace identifier
constexpr UINT32 kStringArgsMask = 0x3Fu;
}

extern "C" void hal_DbgTrace(UINT32 level, UINT32 tsmap, const CHAR* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    sxs_vprintf(level | ((tsmap & kStringArgsMask) << kStringArgsShift), fmt, args);
    va_end(args);
}
