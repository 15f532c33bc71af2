// The data window of a data-carrying message as a test double recorded it (the octets after
// the message head): its parameter header and its DataOffset..DataLen.
#pragma once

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
