// The speech program's images and work buffers in main memory, where the VoC's DMA reaches them.
#pragma once

#include <cstddef>

#include "calib_audio_voc.h"
#include "cs_types.h"
#include "hal_speech.h"

namespace vpp {

// In the order of the open's pointer tables: the main program, the 21 code overlays, the 4
// constant images, then the processing modules' code and constants.
enum class SpeechImage : UINT8 {
    Main,
    FirstCode,
    FirstConst = FirstCode + 21,
    AecCode = FirstConst + 4,
    AecConst,
    NsCode,
    NsConst,
    AgcCode,
    AgcConst,
    Count,
};
constexpr std::size_t kSpeechImageQty = static_cast<std::size_t>(SpeechImage::Count);

constexpr SpeechImage CodeImage(std::size_t i) { return static_cast<SpeechImage>(static_cast<std::size_t>(SpeechImage::FirstCode) + i); }
constexpr SpeechImage ConstImage(std::size_t i) { return static_cast<SpeechImage>(static_cast<std::size_t>(SpeechImage::FirstConst) + i); }

// The image's place in main memory, each put there (again) when it is not; its size in bytes.
INT32* SpeechImageAddress(SpeechImage image);
UINT32 SpeechImageBytes(SpeechImage image);
UINT32 SpeechImageId(SpeechImage image);

// The buffers the program swaps in by DMA.
struct SpeechWorkBuffers {
    UINT32 speechRam[12000 / 4];
    UINT32 codeOverlay[9600 / 4];
    UINT32 aecRam[6960 / 4];
    UINT32 micNsRam[8000 / 4];
    UINT32 rcvNsRam[8000 / 4];
    UINT32 micAgcRam[1000 / 4];
    UINT32 rcvAgcRam[1000 / 4];
    HAL_SPEECH_PCM_BUF_T rxPcm;   // g_RxBuf: the program writes decoded speech there
    HAL_SPEECH_PCM_BUF_T txPcm;   // g_TxBuf: the microphone's speech it encodes
    INT16 sdf[CALIB_VOC_FIR_TAP_QTY];   // the audio configuration's filters, where the DMA reaches them
    INT16 mdf[CALIB_VOC_FIR_TAP_QTY];
};
static_assert(sizeof(HAL_SPEECH_PCM_BUF_T) == 640);

// Through the uncached view: the VoC and the audio interface's DMA share them.
SpeechWorkBuffers& SpeechWork();

}  // namespace vpp
