// The voice service's state shared between its requests (device-manager task) and its frame
// cycle (AIF and VoC interrupts). The frame cycle and the requests meet at frame boundaries:
// `vois_Setup` waits for the end of a VoC frame before it changes what the cycle reads.
#pragma once

#include "calib_audio_voc.h"
#include "hal_clk.h"
#include "vois_m.h"

namespace vois {

constexpr UINT32 kPcmBufferBytes = sizeof(HAL_SPEECH_PCM_BUF_T);   // two 160-sample halves
constexpr UINT32 kHalfBytes = kPcmBufferBytes / 2;
constexpr UINT32 kClockUser = HAL_FourCC("VOIS");
constexpr UINT32 kDelaySlots = 20;
constexpr UINT32 kDelaySlotBytes = 320;

struct Recording {
    bool on = false;
    bool itfSwapped = false;
    VOIS_USER_HANDLER_T handler = nullptr;
    UINT8* start = nullptr;
    UINT32 length = 0;
    UINT8* top = nullptr;
    UINT8* pos = nullptr;
};

struct State {
    bool overlayLoaded = false;
    volatile bool vocRun = false;      // g_VoCRunFlag: set by the PCM halves, cleared at a VoC frame's end
    UINT32 micHalf = 0;                // the microphone half just completed
    SND_SPK_LEVEL_T spkLevel = 0;
    UINT32 calibSet = 0;
    Recording record;
    AUD_TEST_T test = AUD_TEST_NO;
    bool delayLine = false;
    HAL_SPEECH_PCM_BUF_T* rxPcm = nullptr;
    HAL_SPEECH_PCM_BUF_T* txPcm = nullptr;
    HAL_AIF_STREAM_T playStream {};
    HAL_AIF_STREAM_T recordStream {};
    AUD_LEVEL_T levels {};
};
extern State g_state;
// The received speech goes back up instead of through the VoC (a network loop test); set by the
// framework for a test SIM's call, cleared when the path stops. Apart from the state, so that the
// framework's call to set it does not bring the speech path along.
extern volatile bool g_loopBack;
extern UINT8 g_delayLine[kDelaySlots * kDelaySlotBytes];

// Levels, mutes and the echo part of the VoC configuration from a request's configuration.
void KeepLevels(AUD_ITF_T itf, const VOIS_AUDIO_CFG_T& cfg);
// The calibration set of an interface and the echo words of `g_voisCtx.voisVppCfg` from it.
UINT32 CalibSetOf(AUD_ITF_T itf);
void SetCalibratedVppCfg(UINT32 set, VPP_SPEECH_AUDIO_CFG_T& cfg);
// The calibrated processing parameters; the gains only at start and set-up.
void ApplyCalibratedParams(bool withGains);
// The VoC's buffers, the DTMF-free part of the start: the two PCM stream records on them.
void TakeBuffers();
void PrepareStreams(HAL_AIF_HANDLER_T half, HAL_AIF_HANDLER_T end);
void ResetStreams();
// The configuration to the VoC with both mutes open, and a silent speaker buffer.
void GiveOpenConfig();
// The stop of a running path (streams, VoC, clocks, overlay); no DTMF or recording report.
void StopPath();
// Gets the speech path's resources (overlay, clocks, FIFO); false when the overlay is taken.
bool TakeResources();
void ReleaseResources();

}  // namespace vois

extern "C" {
// The frame cycle's handlers.
void txhandle_half(void);
void txhandle_end(void);
void vois_VppSpeechHandler(HAL_VOC_IRQ_STATUS_T* status);
void vois_LoopTestHandler(HAL_VOC_IRQ_STATUS_T* status);
}
