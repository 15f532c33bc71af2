// Answers built by the resolver's tests: a query turned into its response, with records named by
// a pointer to the question or by a name of their own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace dns_test {

using Bytes = std::vector<std::uint8_t>;

// A name written out label by label, or a pointer to one at `at`.
inline Bytes Name(const std::string& dotted)
{
    Bytes out;
    std::size_t from = 0;
    while (from < dotted.size()) {
        const std::size_t dot = std::min(dotted.find('.', from), dotted.size());
        out.push_back(static_cast<std::uint8_t>(dot - from));
        out.insert(out.end(), dotted.begin() + static_cast<std::ptrdiff_t>(from), dotted.begin() + static_cast<std::ptrdiff_t>(dot));
        from = dot + 1;
    }
    out.push_back(0);
    return out;
}
inline Bytes Pointer(std::size_t at) { return {static_cast<std::uint8_t>(0xC0 | at >> 8), static_cast<std::uint8_t>(at)}; }

// A record owned by `owner`, by default the question's name; returns where its data starts.
inline std::size_t AddRecord(Bytes& m, std::uint16_t type, std::uint32_t ttl, const Bytes& data, const Bytes& owner = {0xC0, 0x0C})
{
    m.insert(m.end(), owner.begin(), owner.end());
    const Bytes head = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 1,
                        static_cast<std::uint8_t>(ttl >> 24), static_cast<std::uint8_t>(ttl >> 16),
                        static_cast<std::uint8_t>(ttl >> 8), static_cast<std::uint8_t>(ttl),
                        static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
    m.insert(m.end(), head.begin(), head.end());
    m.insert(m.end(), data.begin(), data.end());
    ++m[7];
    return m.size() - data.size();
}

// The query as a response without records, with that response code.
inline Bytes Response(const Bytes& query, std::uint8_t rcode = 0)
{
    Bytes m = query;
    m[2] |= 0x80;
    m[3] = static_cast<std::uint8_t>(0x80 | rcode);
    return m;
}

}  // namespace dns_test
