// VoC media decoder and encoder control: opens the media programs in the VoC,
// hands them one frame of work at a time through the input record at VoC word
// 0x4000, reads back their status record, and gives the decoder its output
// gain, the music equaliser and the dynamic-range control of the current audio
// interface. What the programs compute is their own; the records, the VoC words
// and the images named are the interface.
#pragma once

#include "calib_records.h"
#include "cs_types.h"
#include "hal_error.h"
#include "hal_voc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    MMC_MP3_ENCODE = 0,
    MMC_MP3_DECODE = 1,
    MMC_AMR_ENCODE = 2,
    MMC_AMR_DECODE = 3,
    MMC_MJPEG_ENCODE = 4,
    MMC_MJPEG_DECODE = 5,
    MMC_WMA_ENCODE = 6,
    MMC_WMA_DECODE = 7,
    MMC_AAC_ENCODE = 8,
    MMC_AAC_DECODE = 9,
    MMC_WAV_ENCODE = 10,
    MMC_WAV_DECODE = 11,
    MMC_H263_ZOOM = 12,
    MMC_SBC_ENC = 13,
    MMC_RM_DECODE = 14,
    MMC_H264_DECODE = 15,
    MMC_MPEG4_DECODE = 16,
    MMC_H263_DECODE = 17,
    MMC_JPEG_DECODE = 18,
} Codecmode;

// The decoder's input, 20 words at VoC word 0x4000. The program reads one frame
// at inStreamBufAddr and writes its PCM (16-bit, channels interleaved) at
// outStreamBufAddr.
typedef struct {
    INT16 mode;    // Codecmode
    INT16 reset;   // 1 on the first frame of a stream
    INT16 BsbcEnable;
    INT16 audioItf;
    INT32* inStreamBufAddr;
    INT32* outStreamBufAddr;
    INT16 EQ_Type;   // preset, or -1
    INT16 zoom_mode;
    INT16 Source_width;
    INT16 Source_height;
    INT16 Cut_width;
    INT16 Cut_height;
    INT16 Zoomed_width;
    INT16 Zoomed_height;
    INT32* inStreamUBufAddr;
    INT32* inStreamVBufAddr;
} vpp_AudioJpeg_DEC_IN_T;

// The decoder's status, 12 words at VoC word 0x4014.
typedef struct {
    INT16 mode;
    INT16 nbChannel;
    INT32 output_len;   // bytes of PCM written
    INT32 SampleRate;
    INT16 BitRate;   // kbit/s
    INT16
    consumedLen;   // bytes of input used (an undecodable frame: those skipped)
    INT16 streamStatus;
    INT16 ErrorStatus;   // non-zero: the frame could not be decoded
    INT16 ImgWidth;
    INT16 ImgHeight;
} vpp_AudioJpeg_DEC_OUT_T;

// The encoder's input, 14 words at VoC word 0x4000. For MMC_MP3_ENCODE each
// frame takes one MP3 frame's samples (1152 per channel at 32000 Hz and above,
// 576 below) of 16-bit PCM, channels interleaved, at inStreamBufAddr and writes
// what the encoder produced at outStreamBufAddr.
typedef struct {
    INT16 mode;   // Codecmode
    INT16 reset;
    INT32* inStreamBufAddr;
    INT32* outStreamBufAddr;
    INT32 SampleRate;   // mode MMC_MJPEG_ENCODE: source width (low half) and height
                        // (high half)
    INT16 BitRate;      // kbit/s
    INT16 imag_quality;
    INT16 imag_width;
    INT16 imag_height;
    INT16 channel_num;
    INT16 reserved;
} vpp_AudioJpeg_ENC_IN_T;

// The encoder's status, 8 words at VoC word 0x400E.
typedef struct {
    INT16 mode;
    INT16 streamStatus;
    INT32 output_len;    // bytes written
    INT32 consumedLen;   // bytes of PCM taken
    INT16 ErrorStatus;
    INT16 reserve0;
} vpp_AudioJpeg_ENC_OUT_T;

HAL_ERR_T vpp_AudioJpegDecOpen(HAL_VOC_IRQ_HANDLER_T vocIrqHandler);
void vpp_AudioJpegDecClose(void);
HAL_ERR_T vpp_AudioJpegDecScheduleOneFrame(vpp_AudioJpeg_DEC_IN_T* pDecIn);
void vpp_AudioJpegDecStatus(vpp_AudioJpeg_DEC_OUT_T* pDecStatus);

HAL_ERR_T vpp_AudioJpegEncOpen(HAL_VOC_IRQ_HANDLER_T vocIrqHandler);
void vpp_AudioJpegEncClose(void);
HAL_ERR_T vpp_AudioJpegEncScheduleOneFrame(vpp_AudioJpeg_ENC_IN_T* pEncIn);
void vpp_AudioJpegEncStatus(vpp_AudioJpeg_ENC_OUT_T* pEncStatus);

// The MP3 equaliser is computed again for the current sample rate before the
// next MP3 frame.
void vpp_AudioMP3DecSetReloadFlag(void);
void vpp_AudioMP3DecSetEqParam(CALIB_AUDIO_IIR_EQ_T* eq);
void vpp_AudioMP3DecSetDrcModeParam(CALIB_AUDIO_MUSIC_DRC_T drc, INT16 alg_gain);

#ifdef __cplusplus
}
#endif

static_assert(sizeof(vpp_AudioJpeg_DEC_IN_T) == 40, "20 VoC words");
static_assert(sizeof(vpp_AudioJpeg_DEC_OUT_T) == 24, "12 VoC words");
static_assert(sizeof(vpp_AudioJpeg_ENC_IN_T) == 28, "14 VoC words");
static_assert(sizeof(vpp_AudioJpeg_ENC_OUT_T) == 16, "8 VoC words");
