#include "cod_trace.h"

#include <cstdio>

namespace {

constexpr const char* kTemplates[] = {
    "Message too short decoding subfield ",
    "Error decoding subfield ",
    "Size error decoding IE ",
    "Unexpected conditional IE ",
    "Missing conditional IE ",
    "Error encoding subfield ",
};

constinit UINT32 g_traceCount = 0;
constinit char g_lastTrace[128] = {};

}  // namespace

void cod_TraceError(UINT32 site, CodTrace text, const char* name)
{
    ++g_traceCount;
    std::snprintf(g_lastTrace, sizeof g_lastTrace, "<ERRID:%u> %s%s\n", static_cast<unsigned>(site),
                  kTemplates[static_cast<UINT8>(text)], name);
}

void cod_TraceText(const char* text)
{
    ++g_traceCount;
    std::snprintf(g_lastTrace, sizeof g_lastTrace, "%s", text);
}

UINT32 cod_TraceCount()
{
    return g_traceCount;
}

const char* cod_LastTrace()
{
    return g_lastTrace;
}
