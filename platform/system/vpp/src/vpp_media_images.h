// The VoC media programs' images and the dynamic-range control's history buffer
// in main memory, where the VoC's DMA reaches them.
#pragma once

#include <cstddef>

#include "cs_types.h"

namespace vpp {

enum class MediaImage : UINT8 {
    DecMain,   // decoder main program: 1120 bytes are loaded
    Mp3Code,
    Mp3ConstX,
    Mp3ConstY,
    AacCode,
    AacConstY,
    Mp3Layer12ConstY,
    Mp3EqConstY,
    SbcEncCode,
    DrcCode,
    DrcConst,
    EncMain,   // encoder main program: 508 bytes are loaded
    EncCode,   // MP3, AMR and JPEG encoders
    EncConstX,
    EncConstY,
    YuvRotateCode,
    Count,
};

INT32* MediaImageAddress(MediaImage image);
UINT32 MediaImageBytes(MediaImage image);
UINT32 MediaImageId(MediaImage image);

// The dynamic-range control's history, 32-bit words.
constexpr std::size_t kDrcHistoryWords = 16;
UINT32* DrcHistory();

}  // namespace vpp
