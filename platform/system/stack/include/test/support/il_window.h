// The data window of a data-carrying message as a test double recorded it (the octets after
// the message head): its parameter header and its DataOffset..DataLen.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "itf_il.h"

struct il_Window {
    std::vector<u8> hdr;    // the 16 parameter octets; none when the body is too short for its window
    u16 offset = 0;         // DataOffset
    std::vector<u8> data;   // DataOffset..DataLen, when the window lies inside the body
    bool inside = false;
};

inline il_Window il_WindowOf(const std::vector<u8>& body)
{
    il_Window w;
    IlBody_t il;
    if (body.size() < sizeof il) { return w; }
    std::memcpy(&il, body.data(), sizeof il);
    w.hdr.assign(il.Hdr.Raw, il.Hdr.Raw + IL_HDR_SIZE);
    w.offset = il.DataOffset;
    w.inside = il.DataOffset <= il.DataLen && sizeof il + il.DataLen <= body.size();
    if (w.inside) { w.data.assign(body.begin() + sizeof il + il.DataOffset, body.begin() + sizeof il + il.DataLen); }
    return w;
}

// The body octets of a data-carrying message: `header` (up to 16 parameter octets), then
// `payload` at DataOffset `offset`.
inline std::vector<u8> il_BodyBytes(const std::vector<u8>& header, const std::vector<u8>& payload, u8 offset)
{
    std::vector<u8> b(offsetof(IlBody_t, Data) + offset + payload.size(), 0);
    std::copy(header.begin(), header.end(), b.begin());
    const u16 end = static_cast<u16>(offset + payload.size());
    std::memcpy(&b[offsetof(IlBody_t, DataLen)], &end, sizeof end);
    b[offsetof(IlBody_t, DataOffset)] = offset;
    std::copy(payload.begin(), payload.end(), b.begin() + offsetof(IlBody_t, Data) + offset);
    return b;
}
