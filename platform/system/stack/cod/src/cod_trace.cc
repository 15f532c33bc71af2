#include "cod_trace.h"

#include <cstdarg>
#include <cstdio>

#include "sxs_io.h"

namespace {

constexpr const char* kTemplates[] = {
    "Message too short decoding subfield ",
    "Error decoding subfield ",
    "Size error decoding IE ",
    "Unexpected conditional IE ",
    "Missing conditional IE ",
    "Error encoding subfield ",
};

// The identifier carries an argument count of zero, so the text goes as the format itself: the
// coders' texts and names hold no conversions.
void Send(const char* text, ...)
{
    va_list none;
    va_start(none, text);
    sxs_vprintf(COD_TRACE_ID, text, none);
    va_end(none);
}

}  // namespace

void cod_TraceError(UINT32 site, CodTrace text, const char* name)
{
    char line[128];
    std::snprintf(line, sizeof line, "<ERRID:%u> %s%s\n", static_cast<unsigned>(site),
                  kTemplates[static_cast<UINT8>(text)], name);
    Send(line);
}

void cod_TraceText(const char* text)
{
    Send(text);
}
