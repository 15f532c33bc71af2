// Traces of the application (module 15) and of the SDK itself (module 17): formatted here, sent
// as text. Index 0 goes out whatever the level maps say; index n (1 to 16) at level n - 1.
#include <cstdio>

#include "sdk_core.h"
#include "ts.h"

namespace {

constexpr UINT32 kAppModule = 15;
constexpr UINT32 kSdkModule = 17;
constexpr uint16_t kMaxIndex = 16;
constexpr size_t kTextBytes = 256;
constexpr UINT32 kNoArguments = 1u << 22;   // the text is sent as it is, without arguments
constexpr UINT32 kForced = 1u << 21;

bool SendText(UINT32 module, uint16_t nIndex, const char* fmt, va_list args)
{
    if (nIndex > kMaxIndex) { return false; }
    char text[kTextBytes] = {};
    std::vsnprintf(text, sizeof text, fmt, args);
    const UINT32 id = nIndex == 0 ? module | kNoArguments | kForced
                                  : module | kNoArguments | (static_cast<UINT32>(nIndex - 1) << 5);
    TS_SendText(id, text);
    return true;
}

}  // namespace

extern "C" bool Trace(uint16_t nIndex, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const bool sent = SendText(kAppModule, nIndex, fmt, args);
    va_end(args);
    return sent;
}

extern "C" bool Trace0(uint16_t nIndex, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const bool sent = SendText(kSdkModule, nIndex, fmt, args);
    va_end(args);
    return sent;
}

// A line holds at most 16 values of at most 4 characters: more per line would not fit, and none
// would never end.
extern "C" void MEMBLOCK_Trace(uint16_t nIndex, uint8_t* buffer, uint16_t len, uint8_t radix)
{
    constexpr uint8_t kMaxPerLine = 16;
    if (buffer == nullptr || radix == 0 || radix > kMaxPerLine) {
        (void)Trace0(1, "MEMBLOCK_Trace: radix %u refused (1 to 16 values a line)", radix);
        return;
    }
    (void)Trace(nIndex, "==================TRACE MEMORY BLOCK=====================>>");
    (void)Trace(nIndex, "   00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15");
    const char* valueFormat = radix == 10 ? "%3d " : "%02x ";
    char line[64];
    size_t used = 0;
    for (uint16_t i = 0; i < len; ++i) {
        used += static_cast<size_t>(std::snprintf(line + used, sizeof line - used, valueFormat, buffer[i]));
        const bool lineFull = (i + 1) % radix == 0;
        if (lineFull || i + 1 == len) {
            (void)Trace(nIndex, lineFull ? "%p| %s |" : "%p| %s ", static_cast<void*>(buffer + i + 1), line);
            used = 0;
        }
    }
    (void)Trace(nIndex, "==================TRACE MEMORY BLOCK=====================<<");
}
