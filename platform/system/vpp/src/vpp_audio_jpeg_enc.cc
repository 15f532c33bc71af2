// The media encoder program: its open with the images it reads, one frame per
// schedule, its status and its close.
#include "vpp_audio_jpeg.h"
#include "vpp_media_images.h"
#include "vpp_media_voc.h"
#include "vpp_speech_voc.h"

namespace {

using namespace vpp;
using namespace vpp::media;

constexpr UINT32 kEncMainBytes = 508;
constexpr INT32 kQ14 = 16384;

// (source - 1) x 16384 / target; a target of 0 (no image) gives 0 rather than a
// division by zero.
UINT32 ScaleFactor(UINT32 source, INT16 target)
{
    if (target <= 0) { return 0; }
    return static_cast<UINT32>((static_cast<INT32>(source) - 1) * kQ14 / target);
}

}  // namespace

extern "C" {

HAL_ERR_T vpp_AudioJpegEncOpen(HAL_VOC_IRQ_HANDLER_T vocIrqHandler)
{
    if (OpenProgram(MediaImage::EncMain, kEncMainBytes, vocIrqHandler) == HAL_ERR_RESOURCE_BUSY) {
        return HAL_ERR_RESOURCE_BUSY;
    }

    SetImage(kEncCode, MediaImage::EncCode);
    SetImage(kEncCode + 2, MediaImage::EncConstX);
    SetImage(kEncCode + 4, MediaImage::EncConstY);
    SetImage(kAacCodeOrYuvCode, MediaImage::YuvRotateCode);
    SetWord(kInReset, 1);
    SetWord(kEncStatus, -1);
    SetWord(kEncStatusError, 0);
    return hal_VocWakeup(HAL_VOC_START);
}

void vpp_AudioJpegEncClose(void) { hal_VocClose(); }

HAL_ERR_T vpp_AudioJpegEncScheduleOneFrame(vpp_AudioJpeg_ENC_IN_T* pEncIn)
{
    CopyWords(kIn, pEncIn, sizeof *pEncIn);
    SetDma(kIn + RecordWord(&pEncIn->inStreamBufAddr, pEncIn), pEncIn->inStreamBufAddr, HAL_VOC_DMA_READ);
    SetDma(kIn + RecordWord(&pEncIn->outStreamBufAddr, pEncIn), pEncIn->outStreamBufAddr, HAL_VOC_DMA_WRITE);
    pEncIn->reset = 0;
    if (pEncIn->mode == MMC_MJPEG_ENCODE) {
        // In this mode the two halves of SampleRate carry the source's width and
        // height.
        const auto source = static_cast<UINT32>(pEncIn->SampleRate);
        SetLong(kJpegScale, ScaleFactor(source & 0xFFFFu, pEncIn->imag_width));
        SetLong(kJpegScale + 2, ScaleFactor(source >> 16, pEncIn->imag_height));
    }
    return hal_VocWakeup(HAL_VOC_WAKEUP_EVENT_0);
}

void vpp_AudioJpegEncStatus(vpp_AudioJpeg_ENC_OUT_T* pEncStatus) { CopyFromVoc(pEncStatus, kEncStatus, kEncOutWords); }

}  // extern "C"
