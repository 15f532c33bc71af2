// The start of a media program: its main image's size, the images its table of VoC words names,
// and its own software event 0 enabled (its openers give it no wake-up events).
#pragma once

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "sim/models/voc_media_program.h"
#include "voc.h"
#include "voc_image_check.h"

namespace sim::voc_media {

template <std::size_t N>
bool StartMediaProgram(VocCore& core, std::span<const std::uint8_t> image, const char* program, ImageKind main,
                       const std::array<ImageSlot, N>& slots)
{
    constexpr std::uint16_t kSoftwareEvent0 = 1u << 4;
    core.SetWord(VOC_WORD_EVENT_MASK, static_cast<std::uint16_t>(core.Word(VOC_WORD_EVENT_MASK) | kSoftwareEvent0));
    if (image.size() != main.bytes) {
        char text[96];
        std::snprintf(text, sizeof text, "%s: main image of %u bytes, %u expected", program,
                      static_cast<unsigned>(image.size()), static_cast<unsigned>(main.bytes));
        core.Fault(text);
        return false;
    }
    return std::all_of(slots.begin(), slots.end(), [&](const ImageSlot& s) {
        char name[16];
        std::snprintf(name, sizeof name, "word %04X", static_cast<unsigned>(s.word));
        return VocCheckImage(core, program, name, core.DmaWord(s.word), s.kind.id, s.kind.bytes);
    });
}

}  // namespace sim::voc_media
