// Which arguments a text trace's format consumes, and which of them are strings: the target
// sends them by this reading and the host tools read them back by the same one.
#pragma once

#include <string.h>

#include "cs_types.h"

#ifdef __cplusplus

struct sxs_FormatArgs {
    u32 count;        // each conversion, and each '*' width or precision
    u32 textMask;     // bit i: argument i is a %s (the first 32 arguments)
};

// Reads at most `limit` characters of `fmt`; "%%" consumes nothing.
inline sxs_FormatArgs sxs_ScanFormat(const char* fmt, u32 limit)
{
    sxs_FormatArgs a{0, 0};
    const char* const end = fmt + strnlen(fmt, limit);
    for (const char* p = fmt; p < end; ++p) {
        if (*p != '%' || ++p == end) { continue; }
        if (*p == '%') { continue; }
        while (p < end && strchr("-+ #0", *p) != nullptr) { ++p; }
        for (; p < end && (*p == '*' || *p == '.' || (*p >= '0' && *p <= '9')); ++p) {
            if (*p == '*') { ++a.count; }
        }
        while (p < end && strchr("hlLqjzt", *p) != nullptr) { ++p; }
        if (p == end) { break; }
        if (*p == 's' && a.count < 32) { a.textMask |= 1u << a.count; }
        ++a.count;
    }
    return a;
}

#endif
