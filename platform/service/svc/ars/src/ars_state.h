// The record service's state, shared by its requests (the caller's task) and its handlers (the
// AIF and VoC interrupts); the available count is changed only in critical sections.
#pragma once

#include "ars_m.h"
#include "hal_speech.h"
#include "hal_sys.h"
#include "vpp_audio_jpeg.h"
#include "vpp_speech.h"

namespace ars {

enum class Path : UINT8 { None, Pcm, Speech, Mp3 };

constexpr UINT32 kPcmFrameBytes = 320;   // one 20 ms half of 8 kHz mono PCM
constexpr UINT32 kPcmHalfSamples = kPcmFrameBytes / 2;

struct Buffer {
    UINT8* start = nullptr;
    UINT8* top = nullptr;   // start + length
    UINT8* pos = nullptr;
    UINT32 length = 0;
    volatile UINT32 available = 0;   // written and not yet read
    UINT32 frames = 0;               // frames taken, the skipped first one included
    UINT32 dropped = 0;
    bool midReported = false;
    bool loop = false;
};

struct State {
    Path path = Path::None;
    AUD_ITF_T itf = AUD_ITF_NONE;
    ARS_REC_MODE_T mode = ARS_REC_MODE_INVALID;
    UINT32 frameSize = 0;
    ARS_USER_HANDLER_T handler = nullptr;
    Buffer buffer;
    AUD_LEVEL_T levels {};
    INT16 digitalGain = 0;
    INT16 clipLimit = 0;
    INT32 averageLevel = 0;
    UINT32 pcmHalf = 0;     // the half of the PCM buffer that completes next
    bool fmPath = false;
    bool overlayLoaded = false;
    VPP_SPEECH_AUDIO_CFG_T speechCfg {};
    HAL_AIF_STREAM_T stream {};
    // The MP3 path: the encoder's input record, the bytes of one input half, the VoC clock to
    // give back at the stop (0: none taken), whether the encoder waits for a frame, and whether
    // its current frame goes aside (no room in the ring).
    vpp_AudioJpeg_ENC_IN_T encIn {};
    UINT32 mp3HalfBytes = 0;
    HAL_SYS_VOC_FREQ_T vocClockBefore = 0;
    bool encoderReady = false;
    bool mp3Aside = false;
};
extern State g_state;

// The bytes of one stored frame and the VoC's codec-mode word of a speech mode; 0 for a mode
// that has no speech frame.
struct SpeechMode {
    UINT32 frameBytes;
    UINT16 codecMode;
};
SpeechMode SpeechModeOf(ARS_REC_MODE_T mode);

// Whether a buffer of `length` bytes holds frames of `frameBytes` so that no frame reaches both
// the middle and the end: two frames at least.
bool BufferHoldsTwoFrames(UINT32 length, UINT32 frameBytes);
// The most bytes the MP3 encoder hands out for one frame at its bit rate and a sample rate: the
// largest frame and what its bit reservoir had held back from the frames before.
UINT32 Mp3MaxOutputBytes(HAL_AIF_FREQ_T sampleRate);
// The samples of one channel the encoder takes per frame at a sample rate.
UINT32 Mp3FrameSamples(HAL_AIF_FREQ_T sampleRate);
constexpr UINT32 kMp3BitRate = 128;   // kbit/s
// What an MP3 buffer keeps free after its ring: the largest output, written from the next word.
UINT32 Mp3RoomBytes(HAL_AIF_FREQ_T sampleRate);
// Opens the encoder program on the media overlay at the VoC clock it needs and makes the
// encoder's input the record stream (a refusal leaves nothing taken); closes them again.
ARS_ERR_T OpenMp3(const ARS_ENC_STREAM_T& stream);
void CloseMp3();

// Stores one frame as the three paths do: the first frame of a recording is skipped, a frame
// without room is dropped, the middle and the end are reported.
void StoreFrame(const UINT8* frame, UINT32 bytes);

// The algorithm gain in dB of the microphone level on an interface's calibration set, and the
// digital gain the PCM is scaled by.
INT32 MicGainDb(AUD_ITF_T itf, SND_MIC_LEVEL_T micLevel);
INT16 DigitalGainOf(INT32 dB);
// Clips each sample to the clip limit and scales it by the digital gain.
void ScaleAndClip(INT16* samples, UINT32 count);

}  // namespace ars

extern "C" {
void ars_XXXPcmHandler(void);
void ars_AmrHandler(void);
void ars_VppSpeechHandler(HAL_VOC_IRQ_STATUS_T* status);
void ars_HalfPcmHandler(void);
void ars_EndPcmHandler(void);
void ars_MpegVocIsr(HAL_VOC_IRQ_STATUS_T* status);
}
