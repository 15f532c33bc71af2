// A walk over the BER-TLV objects of a USIM template, bounded by the template's end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "sim_usim_dec.h"

namespace usim_dec {

struct Tlv {
    UINT8 tag;
    std::span<const UINT8> value;
};

// Takes the next object from `rest`; false, and `rest` emptied, when its length is malformed
// or runs past the end: nothing after a broken length can be trusted.
[[nodiscard]] inline bool TakeTlv(std::span<const UINT8>& rest, Tlv& out)
{
    if (rest.size() < 2) { rest = {}; return false; }
    UINT8 length = 0;
    // A length form needs its second octet: an 0x81 in the last octet reads nothing after it.
    const UINT8 lengthOctets = rest[1] == 0x81 && rest.size() < 3 ? 0 : CFW_UsimDecodeDataLength(&length, &rest[1]);
    const std::size_t head = 1u + lengthOctets;
    if (lengthOctets == 0 || length > rest.size() - head) { rest = {}; return false; }
    out = {rest[0], rest.subspan(head, length)};
    rest = rest.subspan(head + length);
    return true;
}

// The objects inside the template with `tag` at the start of `data`; empty when the tag is
// missing or the template's length is malformed. The template is cut at the data's end.
[[nodiscard]] inline std::span<const UINT8> TemplateBody(std::span<const UINT8> data, UINT8 tag)
{
    if (data.size() < 2 || data[0] != tag) { return {}; }
    UINT8 length = 0;
    const UINT8 lengthOctets = data[1] == 0x81 && data.size() < 3 ? 0 : CFW_UsimDecodeDataLength(&length, &data[1]);
    if (lengthOctets == 0) { return {}; }
    const std::span<const UINT8> rest = data.subspan(1u + lengthOctets);
    return rest.first(std::min<std::size_t>(length, rest.size()));
}

}  // namespace usim_dec
