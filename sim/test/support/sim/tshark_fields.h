// What tshark reads in a capture: the fields (separated by blanks) of the packets the display
// filter keeps, one packet a line, fields separated by tabs.
#pragma once

#include <string>

#include "sim/shell_output.h"

namespace sim {

inline std::string TsharkFields(const std::string& capture, const std::string& fields, const std::string& filter)
{
    std::string cmd = "tshark -r " + capture + " -Y \"" + filter + "\" -T fields";
    for (std::size_t at = 0, next; at < fields.size(); at = next + 1) {
        next = fields.find(' ', at);
        if (next == std::string::npos) { next = fields.size(); }
        cmd += " -e " + fields.substr(at, next - at);
    }
    return ShellOutput(cmd + " 2>/dev/null");
}

}  // namespace sim
