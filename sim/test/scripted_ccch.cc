#include "scripted_ccch.h"

namespace sim::test {

const std::uint8_t kCcchBlockStart[9] = {6, 12, 16, 22, 26, 32, 36, 42, 46};

const L2Block kFillFrame = [] {
    L2Block b;
    b.fill(0x2B);
    b[0] = 0x01;
    return b;
}();

L2Block PagingRequest1(PageMode mode, std::string_view imsi)
{
    L2Block b;
    b.fill(0x2B);
    b[1] = 0x06;   // radio resources management
    b[2] = 0x21;   // PAGING REQUEST TYPE 1
    b[3] = static_cast<std::uint8_t>(mode);   // channels needed: any
    unsigned n = 4;
    if (imsi.empty()) {
        b[n++] = 0x01;   // mobile identity 1: no identity
        b[n++] = 0xF0;
    } else {
        // IMSI: the first digit with the odd/even flag and the type (1), then digit pairs.
        const bool odd = imsi.size() % 2 == 1;
        b[n++] = static_cast<std::uint8_t>((imsi.size() + 2) / 2);
        b[n++] = static_cast<std::uint8_t>((imsi[0] - '0') << 4 | (odd ? 0x08 : 0) | 0x01);
        for (std::size_t i = 1; i < imsi.size(); i += 2) {
            const std::uint8_t lo = static_cast<std::uint8_t>(imsi[i] - '0');
            const std::uint8_t hi = i + 1 < imsi.size() ? static_cast<std::uint8_t>(imsi[i + 1] - '0') : 0x0F;
            b[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
        }
    }
    b[0] = static_cast<std::uint8_t>((n - 1) << 2 | 0x01);   // L2 pseudo length, octets after it
    return b;
}

std::optional<unsigned> CcchBlockAt(std::uint32_t fn, bool combined)
{
    const unsigned t3 = fn % 51;
    for (unsigned i = 0; i < (combined ? 3u : 9u); ++i) {
        if (kCcchBlockStart[i] == t3) { return i; }
    }
    return std::nullopt;
}

}  // namespace sim::test
