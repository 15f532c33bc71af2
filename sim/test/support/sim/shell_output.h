// What a shell command printed, for tests that check the simulator's output with outside tools
// (sox, multimon-ng).
#pragma once

#include <cstdio>
#include <string>

namespace sim {

inline std::string ShellOutput(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p) != nullptr) { out += buf; }
        pclose(p);
    }
    return out;
}

}  // namespace sim
