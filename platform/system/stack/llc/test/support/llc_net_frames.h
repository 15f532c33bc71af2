// The network's side of the link in the tests: frames built and read here from their octets,
// independently of LLC's own coding.
#pragma once

#include <cstdint>
#include <vector>

#include "llc_harness.h"

namespace llc_test {

using Octets = std::vector<u8>;

// The fields of an uplink frame, read here from its octets.
struct Read {
    char kind;   // 'I', 'S', 'U' (UI frames 'u')
    u8 code;     // U command, or S bits
    bool a, pf;
    u16 ns, nr, nu;
};
inline Read Parse(const Octets& f)
{
    Read r{};
    if ((f[1] & 0x80) == 0) {
        r = {'I', u8(f[3] & 3), (f[1] & 0x40) != 0, false, u16((f[1] & 0x1F) << 4 | f[2] >> 4),
             u16((f[2] & 7) << 6 | f[3] >> 2), 0};
    } else if ((f[1] & 0xC0) == 0x80) {
        r = {'S', u8(f[2] & 3), (f[1] & 0x20) != 0, false, 0, u16((f[1] & 7) << 6 | f[2] >> 2), 0};
    } else if ((f[1] & 0xE0) == 0xC0) {
        r = {'u', 0, false, false, 0, 0, u16((f[1] & 7) << 6 | f[2] >> 2)};
    } else {
        r = {'U', u8(f[1] & 0x0F), false, (f[1] & 0x10) != 0, 0, 0, 0};
    }
    return r;
}

inline Octets Ui(u16 nu, const Octets& info, bool pm = true)
{
    Octets f{0x03, u8(0xC0 | nu >> 6), u8((nu & 0x3F) << 2 | (pm ? 1 : 0))};
    f.insert(f.end(), info.begin(), info.end());
    return AppendFcs(f, pm ? SIZE_MAX : 7);
}
inline Octets IFrame(u16 ns, u16 nr, bool a, const Octets& info, u8 s = 0)
{
    Octets f{0x03, u8((a ? 0x40 : 0) | ns >> 4), u8((ns & 0xF) << 4 | nr >> 6), u8((nr & 0x3F) << 2 | s)};
    f.insert(f.end(), info.begin(), info.end());
    return AppendFcs(f);
}
inline Octets SFrame(u16 nr, u8 s, bool a = false, const Octets& bitmap = {})
{
    Octets f{0x03, u8(0x80 | (a ? 0x20 : 0) | nr >> 6), u8((nr & 0x3F) << 2 | s)};
    f.insert(f.end(), bitmap.begin(), bitmap.end());
    return AppendFcs(f);
}
inline Octets UFrame(u8 sapiAddr, u8 code, bool pf, const Octets& info = {})
{
    Octets f{sapiAddr, u8(0xE0 | (pf ? 0x10 : 0) | code)};
    f.insert(f.end(), info.begin(), info.end());
    return AppendFcs(f);
}

}  // namespace llc_test
