/*
 * Turns a copy of the query into its reply, appending one address record when name and type match.
 */
#include "sdk_dns_answer.h"

#include <cstring>

namespace sdk_test {

std::vector<std::uint8_t> DnsAnswer(const std::vector<std::uint8_t>& q)
{
    static const struct {
        std::uint8_t name[11];
        std::uint8_t address[4];
    } kKnown[] = {{{4, 'e', 'c', 'h', 'o', 4, 't', 'e', 's', 't', 0}, {10, 0, 2, 2}},
                  {{3, 'o', 'n', 'e', 4, 't', 'e', 's', 't', 0}, {10, 9, 8, 1}},
                  {{3, 't', 'w', 'o', 4, 't', 'e', 's', 't', 0}, {10, 9, 8, 2}}};
    // 12 header bytes, 1 for an empty name, 4 for type and class.
    if (q.size() < 17) { return {}; }
    const std::uint8_t* address = nullptr;
    for (const auto& k : kKnown) {
        // Length on the wire with the closing zero: echo.test gives 10 + 1 = 11.
        const std::size_t n = std::strlen(reinterpret_cast<const char*>(k.name)) + 1;
        if (q.size() >= 12 + n + 4 && std::memcmp(&q[12], k.name, n) == 0 && q[12 + n + 1] == 1) { address = k.address; }
    }
    std::vector<std::uint8_t> a = q;   // the header and the question
    a[2] = 0x81;
    // A known name asked for another type also gets code 3, no such name.
    a[3] = address != nullptr ? 0x80 : 0x83;
    a[6] = 0;
    a[7] = address != nullptr ? 1 : 0;
    a[8] = a[9] = a[10] = a[11] = 0;
    if (address != nullptr) {
        // 0xC00C points back to the name at offset 12; the record lives 60 s.
        const std::uint8_t rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        a.insert(a.end(), std::begin(rr), std::end(rr));
        a.insert(a.end(), address, address + 4);
    }
    return a;
}

}  // namespace sdk_test
