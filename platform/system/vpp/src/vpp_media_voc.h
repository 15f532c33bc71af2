// The VoC words of the media programs that the main processor writes and reads.
#pragma once

#include "cs_types.h"
#include "hal_error.h"
#include "hal_voc.h"
#include "vpp_media_images.h"

namespace vpp::media {

enum VocWord : UINT16 {
    kIn = 0x4000,   // decoder input (20 words) or encoder input (14 words)
    kInReset = 0x4001,
    kDecInEqType = 0x4008,
    kEncStatus = 0x400E,   // encoder status, 8 words
    kEncStatusError = 0x4014,
    kDecOut = 0x4014,   // decoder status, 12 words
    kDecOutSampleRate = 0x4018,
    kDecOutErrorStatus = 0x401D,
    kEncCode = 0x4020,            // encoder code, constants X, constants Y
    kAacCodeOrYuvCode = 0x4026,   // decoder: AAC code; encoder: YUV rotation code
    kMp3Layer12ConstY = 0x4028,
    kAacConstY = 0x402A,
    kMp3Code = 0x4034,   // MP3 code, constants X, constants Y
    kMp3EqConstY = 0x403A,
    kDrcCode = 0x4040,   // dynamic-range control code, constants, history
    kSbcEncCode = 0x4048,
    kOutGainWord = 0x404E,   // Q14 gain (low half), 0x7FFF (high half)
    kDrcParams = 0x48E2,     // 16 words
    kAlgGain = 0x48F2,       // 0x02000000 OR the algorithm gain
    kMp3EqFlag = 0x48F4,
    kMp3EqBands = 0x48F6,   // 7 bands x (num 0-2, den 0-2)
    kJpegScale = 0x5DCA,    // two 32-bit scaling factors
};

constexpr UINT32 kDecInWords = 20;
constexpr UINT32 kDecOutWords = 12;
constexpr UINT32 kEncInWords = 14;
constexpr UINT32 kEncOutWords = 8;
constexpr UINT32 kOutGainHigh = 0x7FFF0000u;

// hal_VocOpen of a media main program: start PC 0, loaded polled, no wake-up events, no flash
// access, the program's interrupt when a handler is given.
HAL_ERR_T OpenProgram(MediaImage main, UINT32 bytes, HAL_VOC_IRQ_HANDLER_T vocIrqHandler);
// The read DMA word of an image at VoC word w.
void SetImage(UINT32 w, MediaImage image);
// A status record read out of the VoC's words.
void CopyFromVoc(void* record, UINT32 w, UINT32 words);
// The offset in VoC words of a field of a record.
UINT32 RecordWord(const void* field, const void* record);

}  // namespace vpp::media
