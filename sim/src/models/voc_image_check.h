// A VoC program's check, at its start, of an image the firmware names by a DMA
// word: the image must carry the expected id in its first word.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "sim/models/voc_model.h"

namespace sim {

inline std::string VocImageIdText(std::uint32_t id)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((id >> shift) & 0xFFu);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

// False, with the model's fault "<program>: <slot> names image "XXXX" where
// "YYYY" belongs" (or the core's own for a DMA word naming no memory), when the
// image is not the expected one.
inline bool VocCheckImage(VocCore& core, const std::string& program, const std::string& slot, std::uint32_t dmaWord,
                          std::uint32_t id, std::uint32_t bytes)
{
    const std::uint8_t* image = core.Dma(dmaWord, bytes, false);
    if (image == nullptr) { return false; }
    VocImageHeader header;
    std::memcpy(&header, image, sizeof(header));
    if (header.programId == id) { return true; }
    core.Fault(program + ": " + slot + " names image \"" + VocImageIdText(header.programId) + "\" where \"" +
               VocImageIdText(id) + "\" belongs");
    return false;
}

}  // namespace sim
