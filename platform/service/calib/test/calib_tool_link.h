// The calibration tool's side of the host link, for tests that play the tool: little-endian words
// of the read answers and of the writes, and the last dump answered with an id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "trace_view.h"

namespace calib_tool {

inline std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b.at(at) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 | static_cast<std::uint32_t>(b.at(at + 2)) << 16 |
           static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

inline std::vector<std::uint8_t> Bytes(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The data of the last read answered with `id`, among the link's dumps.
inline std::optional<std::vector<std::uint8_t>> Answer(const std::vector<trace::Dump>& dumps, char id)
{
    std::optional<std::vector<std::uint8_t>> found;
    for (const trace::Dump& d : dumps) {
        if (!d.format.empty() && d.format.back() == id) { found = d.data; }
    }
    return found;
}

}  // namespace calib_tool
