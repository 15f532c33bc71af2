// Answers built by the resolver's tests: a query turned into its response, with records named by
// a pointer to the question.
#pragma once

#include <cstdint>
#include <vector>

namespace dns_test {

using Bytes = std::vector<std::uint8_t>;

inline void AddRecord(Bytes& m, std::uint16_t type, std::uint32_t ttl, const Bytes& data)
{
    const Bytes head = {0xC0, 0x0C, static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 1,
                        static_cast<std::uint8_t>(ttl >> 24), static_cast<std::uint8_t>(ttl >> 16),
                        static_cast<std::uint8_t>(ttl >> 8), static_cast<std::uint8_t>(ttl),
                        static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
    m.insert(m.end(), head.begin(), head.end());
    m.insert(m.end(), data.begin(), data.end());
    ++m[7];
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
