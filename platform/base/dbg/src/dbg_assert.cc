#include "dbg_assert.h"

#include <cstdarg>
#include <cstdio>

#include "hal_assert.h"

extern "C" void __assert(const char* fmt)
{
    if (fmt == nullptr) { hal_DbgAssert(nullptr); }
    hal_DbgAssert("%s", fmt);   // a '%' in the message is text, not a conversion
}

extern "C" void dbg_AssertUtil(const char* format, ...)
{
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    hal_DbgAssert("%s", message);
}
