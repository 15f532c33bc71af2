// A double of the kernel's port to the HAL (hal_os_port.h), for the tests of components that run
// the HAL without the kernel: what the HAL asked of the operating system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os_port_double {

struct Record {
    int schedLockDepth = 0;
    int schedLockEntries = 0;
    std::string lastRaise;             // text of the last raise
    std::vector<int> traceEnabled;     // arguments of hal_OsSetTraceEnabled, in order
    std::vector<std::string> traces;   // the texts the HAL traced, formatted
    int watchdogRecoveries = 0;
    std::uint32_t recoveredPc = 0;
};

extern Record g;
void Reset();   // a fresh record

}  // namespace os_port_double
