/*
 * Packs the level and the string-argument mask into one word and forwards the variable arguments
 * to the kernel's trace.
 */
#include <cstdarg>

#include "hal_debug.h"
#include "hal_os_port.h"

namespace {
constexpr UINT32 kStringArgsMask = 0x3Fu;   // arguments 1-6
}

extern "C" void hal_DbgTrace(UINT32 level, UINT32 tsmap, const CHAR* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    hal_OsTrace(level | ((tsmap & kStringArgsMask) << HAL_OS_TRACE_STR_SHIFT), fmt, args);
    va_end(args);
}
