// The record service's requests: start, stop, pause, set-up, the reader's count and the module's
// version record.
#include <cstring>

#include "ars_state.h"
#include "calib_area.h"
#include "hal_critical_section.h"
#include "hal_map_engine.h"
#include "hal_overlay.h"
#include "hal_sys.h"
#include "tgt_board.h"

namespace {

using ars::g_state;

constexpr INT16 kClipFull = 32767;
constexpr INT32 kClipScale = 32700;
const HAL_MAP_VERSION_T g_arsMapVersion = {0xFFFFFFFFu, 0x00000101u, 20181218u, "ARS v(1).(1) Branch: none"};

// Derives the limit from the gain so that ScaleAndClip, which clips first and multiplies after,
// stays within 16 bits: gain 10 gives a limit of 3270, and 5000 is stored as 32700. ars_Record
// passes true, so a zero gain records at unity; ars_Setup passes false, so gain and limit become 0
// and the samples come out as silence.
void SetGains(INT32 dB, bool zeroGainIsUnity)
{
    const INT16 gain = ars::DigitalGainOf(dB);
    if (gain == 0) {
        g_state.digitalGain = zeroGainIsUnity ? 1 : 0;
        g_state.clipLimit = zeroGainIsUnity ? kClipFull : 0;
        return;
    }
    g_state.digitalGain = gain;
    g_state.clipLimit = static_cast<INT16>(kClipScale / gain);
}

HAL_AIF_STREAM_T PcmStream(const ARS_ENC_STREAM_T& s)
{
    // Static because the audio driver goes on filling it after this function has returned.
    static HAL_SPEECH_PCM_BUF_T pcm;
    // One handler serves both the half and the end interrupt: CompletedHalf tells them apart by
    // toggling pcmHalf.
    return {reinterpret_cast<UINT32*>(&pcm), sizeof pcm, s.sampleRate, s.channelNb, s.voiceQuality, FALSE,
            ars_XXXPcmHandler, ars_XXXPcmHandler};
}

// Undoes its own overlay load on refusal and clears overlayLoaded, so that the ClosePath call that
// follows in ars_Record doesn't unload it a second time.
ARS_ERR_T OpenSpeech(AUD_ITF_T itf, INT32 dB)
{
    if (hal_OverlayLoad(HAL_OVERLAY_INT_SRAM_ID_5) != HAL_ERR_NO) { return ARS_ERR_RESOURCE_BUSY; }
    g_state.overlayLoaded = true;
    if (vpp_SpeechOpen(ars_VppSpeechHandler, VPP_SPEECH_WAKEUP_SW_ENC) == HAL_ERR_RESOURCE_BUSY) {
        vpp_SpeechClose();
        (void)hal_OverlayUnload(HAL_OVERLAY_INT_SRAM_ID_5);
        g_state.overlayLoaded = false;
        return ARS_ERR_RESOURCE_BUSY;
    }
    const ars::SpeechMode mode = ars::SpeechModeOf(g_state.mode);
    HAL_SPEECH_DEC_IN_T* dec = vpp_SpeechGetRxCodBuffer();
    dec->dtxOn = 0;
    dec->decFrameType = dec->bfi = dec->sid = dec->taf = dec->ufi = 0;
    dec->codecMode = mode.codecMode;
    HAL_SPEECH_ENC_OUT_T* enc = vpp_SpeechGetTxCodBuffer();
    for (UINT16& w : enc->encOutBuf) { w = 0; }
    // A zeroed configuration leaves encMute at 0; ars_VppSpeechHandler raises it to 1024 once the
    // skipped first frame is behind.
    g_state.speechCfg = {};
    // The ring tone mode has the same codec word as AMR122 (0x0077); only if1 sets them apart.
    g_state.speechCfg.if1 = g_state.mode == ARS_REC_MODE_AMR_RING ? 1 : 0;
    vpp_SpeechAudioCfg(&g_state.speechCfg);
    vpp_SpeechSetInAlgGain(dB);
    vpp_SpeechSetEncDecPocessingParams(static_cast<INT16>(itf), static_cast<INT16>(g_state.levels.spkLevel), 0);
    // This path runs at 8 kHz mono in the speech program's own PCM buffer, whatever rate and
    // channels the caller's record names.
    g_state.stream = {reinterpret_cast<UINT32*>(vpp_SpeechGetTxPcmBuffer()), sizeof(HAL_SPEECH_PCM_BUF_T),
                      HAL_AIF_FREQ_8000HZ, HAL_AIF_MONO, TRUE, FALSE, ars_AmrHandler, ars_AmrHandler};
    return ARS_ERR_NO;
}

// The programs are closed before the state is cleared, because CloseMp3 still reads overlayLoaded
// and vocClockBefore from it.
void ClosePath()
{
    if (g_state.path == ars::Path::Speech) {
        vpp_SpeechClose();
        if (g_state.overlayLoaded) { (void)hal_OverlayUnload(HAL_OVERLAY_INT_SRAM_ID_5); }
    } else if (g_state.path == ars::Path::Mp3) {
        ars::CloseMp3();
    }
    // A handler that is already running finds either the whole recording or none.
    CriticalSection cs;
    // The FM choice is made by ars_EnFMRecNewPath, apart from any recording, so it outlives the
    // reset.
    const bool fm = g_state.fmPath;
    g_state = {};
    g_state.fmPath = fm;
}

// The mode word as the caller wrote it: it may name no mode.
UINT32 ModeWord(const ARS_ENC_STREAM_T& s)
{
    UINT32 word = 0;
    static_assert(sizeof word == sizeof s.mode);
    // Copying the bytes keeps the range check in ars_Record meaningful: a word such as 200 is
    // compared as a plain number, not as an enum value that the compiler may assume to be in
    // range.
    std::memcpy(&word, &s.mode, sizeof word);
    return word;
}

// A stream record the service can take; the frame size of its mode, 0 when it is refused.
UINT32 FrameSizeOf(const ARS_ENC_STREAM_T& s)
{
    if (s.mode == ARS_REC_MODE_PCM) { return ars::kPcmFrameBytes; }
    if (s.mode == ARS_REC_MODE_DAF) {
        // The encoder writes a frame's output from the word at or after the current position,
        // running past the top by up to that much: the end of the caller's buffer stays free for
        // it. The VoC reaches the buffer only at word addresses.
        const UINT32 room = ars::Mp3RoomBytes(s.sampleRate);
        const bool channels = s.channelNb == HAL_AIF_MONO || s.channelNb == HAL_AIF_STEREO;
        const bool aligned = s.startAddress % 4 == 0;
        // Requiring length > room also keeps the subtraction in ars_Record from wrapping. At 8 kHz
        // the largest output is 1153 + 255 = 1408 bytes and the room 1411, so with two outputs in
        // the ring the shortest accepted buffer is 4227 bytes.
        return room != 0 && s.length > room && channels && aligned ? ars::Mp3MaxOutputBytes(s.sampleRate) : 0;
    }
    return ars::SpeechModeOf(s.mode).frameBytes;
}

}  // namespace

namespace ars {

// Level 0 mutes, level 1 takes the call gain and higher levels the record gain; without
// calibration data for the interface the result is 0 dB.
INT32 MicGainDb(AUD_ITF_T itf, SND_MIC_LEVEL_T micLevel)
{
    if (micLevel == 0) { return VPP_SPEECH_GAIN_MUTE_DB; }
    const CALIB_CALIBRATION_T* calib = calib_GetPointers();
    if (calib == nullptr || calib->bb == nullptr || static_cast<UINT32>(itf) >= CALIB_AUDIO_ITF_QTY) { return 0; }
    const CALIB_AUDIO_GAINS_T& gains = calib->bb->audio[itf].audioGains;
    return micLevel == 1 ? gains.inGainsCall.alg : gains.inGainsRecord.alg;
}

// The integer division drops the fraction, so a linear value below 96 becomes 0, the case SetGains
// treats apart.
INT16 DigitalGainOf(INT32 dB) { return static_cast<INT16>(vpp_SpeechInAlgGainDb2Val(dB) / 96); }

}  // namespace ars

extern "C" {

// Checks everything before it changes the state, then opens the path of the mode, which fills
// g_state.stream, and hands that stream to the audio driver last.
ARS_ERR_T ars_Record(AUD_ITF_T itf, const ARS_ENC_STREAM_T* stream, const ARS_AUDIO_CFG_T* cfg, BOOL loop)
{
    if (stream == nullptr || cfg == nullptr || stream->startAddress == 0 || static_cast<UINT32>(itf) >= AUD_ITF_QTY ||
        ModeWord(*stream) >= ARS_REC_MODE_INVALID) {
        return ARS_ERR_BAD_PARAMETER;
    }
    if (g_state.path != ars::Path::None) { return ARS_ERR_ALREADY_OPENED; }
    const UINT32 frameSize = FrameSizeOf(*stream);
    const UINT32 usable =
        stream->mode == ARS_REC_MODE_DAF && frameSize != 0 ? stream->length - ars::Mp3RoomBytes(stream->sampleRate)
                                                           : stream->length;
    // A frame size of 0, meaning a refused stream, fails here too. For PCM, 639 bytes are refused
    // (639 / 2 = 319, less than 320) and 640 accepted.
    if (!ars::BufferHoldsTwoFrames(usable, frameSize)) { return ARS_ERR_BAD_PARAMETER; }

    const INT32 dB = ars::MicGainDb(itf, cfg->micLevel);
    SetGains(dB, true);
    g_state.itf = itf;
    g_state.mode = stream->mode;
    g_state.frameSize = frameSize;
    g_state.handler = stream->handler;
    auto* start = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(stream->startAddress));
    // For MP3, top and length cover the ring only; the encoder's room lies beyond top.
    g_state.buffer = {start, start + usable, start, usable, 0, 0, 0, false, loop != FALSE};
    g_state.levels = {cfg->spkLevel, cfg->micLevel, 0, 0};
    // The driver completes the first half first, so the toggle must start at 0 or the handlers
    // would take the half still being filled.
    g_state.pcmHalf = 0;
    g_state.averageLevel = 0;

    if (stream->mode == ARS_REC_MODE_PCM) {
        g_state.path = ars::Path::Pcm;
        g_state.stream = PcmStream(*stream);
    } else if (stream->mode == ARS_REC_MODE_DAF) {
        const ARS_ERR_T opened = ars::OpenMp3(*stream);
        if (opened != ARS_ERR_NO) {
            ClosePath();
            return opened;
        }
        // Set only after OpenMp3 succeeds: a refusal has already given everything back, and
        // ClosePath then just clears the state without calling CloseMp3.
        g_state.path = ars::Path::Mp3;
    } else {
        g_state.path = ars::Path::Speech;
        const ARS_ERR_T opened = OpenSpeech(itf, dB);
        if (opened != ARS_ERR_NO) {
            ClosePath();
            return opened;
        }
    }
    // When the driver refuses, the path stays open: further ars_Record calls return
    // ARS_ERR_ALREADY_OPENED until ars_Stop.
    if (aud_StreamRecord(itf, &g_state.stream, &g_state.levels) != AUD_ERR_NO) { return ARS_ERR_UNKNOWN; }
    return ARS_ERR_NO;
}

// Also called by StoreFrame, in interrupt context, when a recording without loop reaches its end.
// It clears the handler along with the rest of the state, which is why StoreFrame saves the
// handler first.
ARS_ERR_T ars_Stop(void)
{
    if (g_state.path != ars::Path::None) {
        // A headset plugged or pulled moves the path between the receiver and the headset.
        AUD_ITF_T itf = g_state.itf;
        if (itf == AUD_ITF_RECEIVER || itf == AUD_ITF_EAR_PIECE) {
            itf = GetIsEarphonePlugIn() ? AUD_ITF_EAR_PIECE : AUD_ITF_RECEIVER;
        }
        (void)aud_StreamStop(itf);
    }
    ClosePath();
    return ARS_ERR_NO;
}

ARS_ERR_T ars_Pause(BOOL pause)
{
    if (g_state.path != ars::Path::None) { (void)aud_StreamPause(g_state.itf, pause); }
    return ARS_ERR_NO;
}

// Works with or without a recording; the new gain and limit apply from the next half that is
// scaled. The speaker level is passed as 0, and any driver error comes back as ARS_ERR_QTY.
ARS_ERR_T ars_Setup(AUD_ITF_T itf, const ARS_AUDIO_CFG_T* cfg)
{
    if (cfg == nullptr || static_cast<UINT32>(itf) >= AUD_ITF_QTY) { return ARS_ERR_BAD_PARAMETER; }
    g_state.levels = {0, cfg->micLevel, 0, 0};
    const INT32 dB = ars::MicGainDb(itf, cfg->micLevel);
    SetGains(dB, false);
    vpp_SpeechSetInAlgGain(dB);
    vpp_SpeechSetEncDecPocessingParams(static_cast<INT16>(itf), 0, 0);
    return aud_Setup(itf, &g_state.levels) == AUD_ERR_NO ? ARS_ERR_NO : ARS_ERR_QTY;
}

ARS_ERR_T ars_ReadData(UINT32 bytes)
{
    // StoreFrame adds to the same count from an interrupt; without the section, a frame stored
    // between the read and the write here would be lost from the count.
    CriticalSection cs;
    ars::Buffer& b = g_state.buffer;
    // Reading more than is there empties the count instead of wrapping it: 5000 taken from 1280
    // leaves 0.
    b.available = bytes < b.available ? b.available - bytes : 0;
    return ARS_ERR_NO;
}

// Drops to 0 at a stop, including the automatic one at the end of a buffer without loop, which
// comes before the end report.
UINT32 ars_AvailableData(void) { return g_state.buffer.available; }

void ars_EnFMRecNewPath(BOOL on)
{
    // Only the PCM handler looks at this flag; the speech path scales and clips regardless.
    g_state.fmPath = on != FALSE;
    aud_EnFMRecNewPath(on);
}

void ars_RegisterYourself(void) { (void)hal_MapEngineRegisterModule(HAL_MAP_ID_ARS, &g_arsMapVersion, nullptr); }

}  // extern "C"
