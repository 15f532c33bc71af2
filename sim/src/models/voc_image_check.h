// A VoC program's check, at its start, of an image the firmware names by a DMA
// word: the image must carry the expected id in its first word.
#pragma once

#include <cstdint>
#include <cstring>
#include <cstdio>

#include "sim/models/voc_model.h"

namespace sim {

// An image id's four characters, those that do not print as '?'.
struct VocImageIdText {
    explicit VocImageIdText(std::uint32_t id)
    {
        for (int i = 0; i < 4; ++i) {
            const char c = static_cast<char>((id >> (24 - 8 * i)) & 0xFFu);
            text[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
        }
    }
    char text[5] = {};
};

// False, with the model's fault "<program>: <slot> names image "XXXX" where
// "YYYY" belongs" (or the core's own for a DMA word naming no memory), when the
// image is not the expected one. The text is built in a plain buffer: the fault stops the run
// on the firmware's stack, which is never unwound.
inline bool VocCheckImage(VocCore& core, const char* program, const char* slot, std::uint32_t dmaWord,
                          std::uint32_t id, std::uint32_t bytes)
{
    const std::uint8_t* image = core.Dma(dmaWord, bytes, false);
    if (image == nullptr) { return false; }
    VocImageHeader header;
    std::memcpy(&header, image, sizeof(header));
    if (header.programId == id) { return true; }
    char text[128];
    std::snprintf(text, sizeof text, "%s: %s names image \"%s\" where \"%s\" belongs", program, slot,
                  VocImageIdText(header.programId).text, VocImageIdText(id).text);
    core.Fault(text);
    return false;
}

}  // namespace sim
