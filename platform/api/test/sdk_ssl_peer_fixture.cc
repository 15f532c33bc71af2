/*
 * Collects what the code under test passes to Trace0 as formatted lines in one shared list, which
 * tests search or print, and reads the OS heap's used size for before-and-after comparisons.
 */
#include "sdk_ssl_peer_fixture.h"

#include <cstdarg>
#include <cstdio>

#include "api_os.h"
#include "sdk_core.h"

namespace ssl_peer {

std::vector<std::string>& Traces()
{
    // Built on first use, so even a trace during static initialisation finds the list ready.
    static std::vector<std::string> lines;
    return lines;
}
bool g_keepTraces = true;
bool Traced(const std::string& part)
{
    for (const std::string& line : Traces()) {
        if (line.find(part) != std::string::npos) { return true; }
    }
    return false;
}
std::string AllTraces()
{
    std::string all;
    for (const std::string& line : Traces()) { all += line + "\n"; }
    return all;
}

uint32_t OsHeapUsed()
{
    OS_Heap_Status_t status{};
    EXPECT_TRUE(OS_GetHeapUsageStatus(&status));
    return status.usedSize;
}

}  // namespace ssl_peer

extern "C" bool __wrap_Trace0(uint16_t nIndex, const char* fmt, ...)
{
    // Longer text is cut to 511 characters, so Traced cannot match anything beyond that.
    char text[512];
    va_list args;
    va_start(args, fmt);
    (void)std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (ssl_peer::g_keepTraces) { ssl_peer::Traces().emplace_back(text); }
    return true;
}
