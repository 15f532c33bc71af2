// Free text and byte buffers as traces of the framework's module. The texts of the numeric string
// identifiers used here (0x0860000n) are in the host's trace database.
#include <cstdarg>
#include <cstdio>

#include "ts.h"

u8 g_trace_start = 0;

namespace {

constexpr UINT32 kModule = TS_MODULE;
constexpr UINT32 kCountPresent = 1u << 22;
constexpr UINT32 kOneArg = 1u << 23;
constexpr UINT32 kArg1Text = 1u << 15;
constexpr UINT32 kForce = 1u << 21;
constexpr UINT32 kStringId = 1u << 12;
constexpr UINT32 kLevelMask = 0x1E0u;
constexpr UINT32 kEventTrace = 0x014091F9u;   // level 15, string id, argument 1 a text, two arguments
constexpr UINT32 kValuesPerLine = 10;

const CHAR* StringId(UINT32 id) { return reinterpret_cast<const CHAR*>(static_cast<uintptr_t>(id)); }

// The kernel's trace with a format that is not a literal; the identifier says there are no
// arguments to read.
void TraceWithoutArgs(UINT32 id, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sxs_vprintf(id, format, args);
    va_end(args);
}

}  // namespace

// A text sent as a format without arguments: its own '%' must reach the host as they are.
extern "C" void TS_SendText(UINT32 traceId, const CHAR* text)
{
    char escaped[2 * TS_MAX_TEXT + 1];
    size_t n = 0;
    for (const char* p = text; *p != '\0' && n + 2 < sizeof escaped; ++p) {
        if (*p == '%') { escaped[n++] = '%'; }
        escaped[n++] = *p;
    }
    escaped[n] = '\0';
    TraceWithoutArgs(traceId, escaped);
}

extern "C" UINT32 TS_Open(BOOL)
{
    g_trace_start = 1;
    return 0;
}

extern "C" UINT32 TS_OutputText(UINT16 nIndex, const CHAR* fmt, ...)
{
    if (!g_trace_start || nIndex > TS_MAX_INDEX) { return TS_ERR_NOT_OPEN; }
    char text[TS_MAX_TEXT + 1];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    const UINT32 id = nIndex == 0 ? kModule | kCountPresent | kForce : kModule | kCountPresent | ((nIndex - 1u) << 5);
    TS_SendText(id, text);
    return 0;
}

extern "C" void TS_OutPutEvId(UINT8 nSIMID, UINT32 EvID)
{
    sxs_fprintf(kEventTrace, StringId(0x08600006u), TS_GetEventName(EvID), nSIMID);
}

extern "C" void CSW_TC_MEMBLOCK(UINT16 uMask, const UINT8* buffer, UINT16 len, UINT8 radix)
{
    const UINT32 level = ((uMask - 1u) << 5) & kLevelMask;
    const UINT32 plain = 0x00401019u | level;       // string id, no arguments
    const UINT32 withLine = 0x00C09019u | level;    // string id, one text argument
    static_assert((0x00401019u & (kModule | kCountPresent | kStringId)) == (kModule | kCountPresent | kStringId));
    static_assert(0x00C09019u == (0x00401019u | kOneArg | kArg1Text));
    sxs_fprintf(plain, StringId(0x08600002u));
    char line[kValuesPerLine * 4 + 1];
    size_t used = 0;
    for (UINT16 i = 0; i < len; ++i) {
        if (i != 0 && i % kValuesPerLine == 0) {
            sxs_fprintf(withLine, StringId(0x08600003u), line);
            used = 0;
        }
        const char* fmt = radix == 10 ? "%3d " : radix == 99 ? "%c" : "%02x ";
        used += static_cast<size_t>(std::snprintf(line + used, sizeof line - used, fmt, buffer[i]));
    }
    if (used != 0) { sxs_fprintf(withLine, StringId(0x08600004u), line); }
    sxs_fprintf(plain, StringId(0x08600005u));
}
