/*
 * Formats each trace during the call, while its arguments are still valid, and appends it to one
 * program-wide list, so a test clears the list before it counts.
 */
#include "trace_recorder.h"

#include <cstdarg>
#include <cstdio>

namespace {
std::vector<sx_test::RecordedTrace> g_traces;
}

namespace sx_test {

const std::vector<RecordedTrace>& RecordedTraces() { return g_traces; }
void ClearRecordedTraces() { g_traces.clear(); }
std::string LastTraceText() { return g_traces.empty() ? std::string{} : g_traces.back().text; }

}  // namespace sx_test

extern "C" void sxs_vprintf(u32 Id, const ascii* Fmt, va_list args)
{
    char text[256];
    // Text beyond 255 characters is cut.
    std::vsnprintf(text, sizeof text, Fmt != nullptr ? Fmt : "(null)", args);
    g_traces.push_back({Id, text});
}

extern "C" void sxs_fprintf(u32 Id, const ascii* Fmt, ...)
{
    va_list args;
    va_start(args, Fmt);
    sxs_vprintf(Id, Fmt, args);
    va_end(args);
}
