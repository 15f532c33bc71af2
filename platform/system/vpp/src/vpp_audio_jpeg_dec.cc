// The media decoder program: its open with the images it reads, one frame per
// schedule with the output gain and, for MP3, the dynamic-range control and the
// equaliser of the current audio interface, its status and its close.
#include <cstring>

#include "aud_m.h"
#include "calib_area.h"
#include "vpp_audio_jpeg.h"
#include "vpp_media_images.h"
#include "vpp_media_voc.h"
#include "vpp_music_eq.h"
#include "vpp_speech_voc.h"

// The device manager's current audio interface: its header (dm_audio.h) brings
// the services above this driver with it.
extern "C" AUD_ITF_T audioItf;

namespace {

using namespace vpp;
using namespace vpp::media;

bool g_decOpened = false;
// The interface the equaliser was last computed for, and the request to compute
// it again.
INT32 g_eqItf = -1;
BOOL reCalcMp3EQ = FALSE;

constexpr UINT32 kDecMainBytes = 1120;
constexpr UINT32 kHistoryMarkWord = 4;
constexpr UINT32 kHistoryMark = 0x7FFF7FFFu;
constexpr UINT32 kAlgGainTag = 0x02000000u;
constexpr INT32 kQ8 = 256;

}  // namespace

extern "C" {

HAL_ERR_T vpp_AudioJpegDecOpen(HAL_VOC_IRQ_HANDLER_T vocIrqHandler)
{
    if (OpenProgram(MediaImage::DecMain, kDecMainBytes, vocIrqHandler) == HAL_ERR_RESOURCE_BUSY) {
        return HAL_ERR_RESOURCE_BUSY;
    }

    SetImage(kAacCodeOrYuvCode, MediaImage::AacCode);
    SetImage(kMp3Layer12ConstY, MediaImage::Mp3Layer12ConstY);
    SetImage(kAacConstY, MediaImage::AacConstY);
    SetImage(kMp3Code, MediaImage::Mp3Code);
    SetImage(kMp3Code + 2, MediaImage::Mp3ConstX);
    SetImage(kMp3Code + 4, MediaImage::Mp3ConstY);
    SetImage(kMp3EqConstY, MediaImage::Mp3EqConstY);
    SetImage(kDrcCode, MediaImage::DrcCode);
    SetImage(kDrcCode + 2, MediaImage::DrcConst);
    SetImage(kSbcEncCode, MediaImage::SbcEncCode);
    SetLong(kOutGainWord, kOutGainHigh | 0x4000u);
    UINT32* history = DrcHistory();
    for (std::size_t i = 0; i < kDrcHistoryWords; ++i) { history[i] = 0; }
    history[kHistoryMarkWord] = kHistoryMark;
    SetDma(kDrcCode + 4, history, HAL_VOC_DMA_READ);

    SetWord(kInReset, 1);
    SetWord(kDecInEqType, -1);
    SetWord(kDecOut, -1);
    SetWord(kDecOutErrorStatus, 0);
    g_decOpened = true;
    return hal_VocWakeup(HAL_VOC_START);
}

void vpp_AudioJpegDecClose(void)
{
    if (g_decOpened) { hal_VocClose(); }
    g_decOpened = false;
}

HAL_ERR_T vpp_AudioJpegDecScheduleOneFrame(vpp_AudioJpeg_DEC_IN_T* pDecIn)
{
    CopyWords(kIn, pDecIn, sizeof *pDecIn);
    SetDma(kIn + RecordWord(&pDecIn->inStreamBufAddr, pDecIn), pDecIn->inStreamBufAddr, HAL_VOC_DMA_READ);
    SetDma(kIn + RecordWord(&pDecIn->outStreamBufAddr, pDecIn), pDecIn->outStreamBufAddr, HAL_VOC_DMA_WRITE);
    SetDma(kIn + RecordWord(&pDecIn->inStreamUBufAddr, pDecIn), pDecIn->inStreamUBufAddr, HAL_VOC_DMA_READ);
    SetDma(kIn + RecordWord(&pDecIn->inStreamVBufAddr, pDecIn), pDecIn->inStreamVBufAddr, HAL_VOC_DMA_READ);
    pDecIn->reset = 0;

    const INT32 itf = audioItf;
    if (itf != g_eqItf) {
        reCalcMp3EQ = TRUE;
        g_eqItf = itf;
    }
    SetLong(kOutGainWord, kOutGainHigh | static_cast<UINT16>(aud_GetOutAlgGainDb2Val()));

    CALIB_CALIBRATION_T* calib = calib_GetPointers();
    // An interface without a music calibration set (none, or out of the table)
    // gets neither.
    if (pDecIn->mode == MMC_MP3_DECODE && itf >= 0 && itf < CALIB_MUSIC_ITF_QTY && calib != nullptr &&
        calib->audio_music != nullptr) {
        CALIB_AUD_MUSIC_ITF_T& music = calib->audio_music->itf[itf];
        vpp_AudioMP3DecSetDrcModeParam(music.drc, 0);
        if (reCalcMp3EQ) {
            const INT32 rate =
                static_cast<UINT16>(GetWord(kDecOutSampleRate)) |
                static_cast<INT32>(static_cast<UINT32>(static_cast<UINT16>(GetWord(kDecOutSampleRate + 1))) << 16);
            calc_coeffs_for_voc(&music.eq, rate, itf);
            reCalcMp3EQ = FALSE;
        }
        vpp_AudioMP3DecSetEqParam(&music.eq);
    }
    return hal_VocWakeup(HAL_VOC_WAKEUP_EVENT_0);
}

void vpp_AudioJpegDecStatus(vpp_AudioJpeg_DEC_OUT_T* pDecStatus) { CopyFromVoc(pDecStatus, kDecOut, kDecOutWords); }

void vpp_AudioMP3DecSetReloadFlag(void) { reCalcMp3EQ = TRUE; }

void vpp_AudioMP3DecSetEqParam(CALIB_AUDIO_IIR_EQ_T* eq)
{
    SetWord(kMp3EqFlag, eq->flag);
    for (UINT32 b = 0; b < CALIB_AUDIO_EQ_BAND_QTY; ++b) {
        const CALIB_AUDIO_IIR_EQ_BAND_T& band = eq->band[b];
        for (UINT32 k = 0; k < 3; ++k) {
            SetWord(kMp3EqBands + 6 * b + k, band.num[k]);
            SetWord(kMp3EqBands + 6 * b + 3 + k, band.den[k]);
        }
    }
}

void vpp_AudioMP3DecSetDrcModeParam(CALIB_AUDIO_MUSIC_DRC_T drc, INT16 alg_gain)
{
    const INT32 g = drc.mm_gain + alg_gain;
    drc.thres = static_cast<INT16>((drc.thres + g) * kQ8);
    drc.limit = static_cast<INT16>((drc.limit + g) * kQ8);
    drc.noise_gate = static_cast<INT16>((drc.noise_gate + g) * kQ8);
    drc.width = static_cast<INT16>(drc.width * kQ8);
    drc.M = static_cast<INT16>(drc.M * kQ8);
    CopyWords(kDrcParams, &drc, sizeof drc);
    // The gain's own 16 bits: a negative gain must not spill over the tag in the
    // high half.
    SetLong(kAlgGain, kAlgGainTag | static_cast<UINT16>(alg_gain));
}

}  // extern "C"
