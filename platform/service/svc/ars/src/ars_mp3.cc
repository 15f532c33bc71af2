// The MP3 path: the microphone fills a double buffer in the media overlay's area, each full half
// is one frame of the VoC's encoder program, which writes the encoded frame straight into the
// caller's ring at the write position. The VoC writes only at word addresses: a frame that ends
// off a word leaves the next one to be written at the following word and moved back onto the
// end of the last, so that the ring holds the encoder's output byte for byte.
#include <cstring>

#include "ars_state.h"
#include "hal_overlay.h"
#include "hx41_ram_layout.h"

namespace ars {
namespace {

constexpr HAL_OVERLAY_ID_T kMediaOverlay = HAL_OVERLAY_INT_SRAM_ID_2;
constexpr UINT32 kWordBytes = 4;

UINT8* AlignUp(UINT8* p)
{
    const auto a = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<UINT8*>((a + kWordBytes - 1) & ~uintptr_t {kWordBytes - 1});
}

INT32* DmaAddress(const UINT8* p) { return reinterpret_cast<INT32*>(const_cast<UINT8*>(p)); }

void EncodeHalf(UINT32 half)
{
    if (g_state.path != Path::Mp3) { return; }
    if (!g_state.encoderReady) {
        // The encoder is still on the last half: this one is lost, the stream stays whole.
        ++g_state.buffer.dropped;
        return;
    }
    auto* in = reinterpret_cast<UINT8*>(g_state.stream.startAddress);
    g_state.encIn.inStreamBufAddr = DmaAddress(in + half * g_state.mp3HalfBytes);
    // Without room for the largest output the encoder would write over data not yet read: its
    // frame goes behind the input halves and is dropped.
    const Buffer& b = g_state.buffer;
    g_state.mp3Aside = b.length - b.available < Mp3RoomBytes(g_state.stream.sampleRate);
    UINT8* out = g_state.mp3Aside ? in + 2 * g_state.mp3HalfBytes : AlignUp(b.pos);
    g_state.encIn.outStreamBufAddr = DmaAddress(out);
    g_state.encoderReady = false;
    if (vpp_AudioJpegEncScheduleOneFrame(&g_state.encIn) != HAL_ERR_NO) {
        // The VoC was not woken: no frame will come for this half, and the next one tries again
        // rather than finding the encoder busy for ever.
        ++g_state.buffer.dropped;
        g_state.encoderReady = true;
    }
}

void RestoreVocClock()
{
    if (g_state.vocClockBefore > HAL_SYS_FREQ_26M) { (void)hal_SysSetVocClock(g_state.vocClockBefore); }
    g_state.vocClockBefore = 0;
}

}  // namespace

UINT32 Mp3RoomBytes(HAL_AIF_FREQ_T sampleRate)
{
    const UINT32 most = Mp3MaxOutputBytes(sampleRate);
    return most == 0 ? 0 : most + kWordBytes - 1;
}

ARS_ERR_T OpenMp3(const ARS_ENC_STREAM_T& s)
{
    if (hal_OverlayLoad(kMediaOverlay) != HAL_ERR_NO) { return ARS_ERR_RESOURCE_BUSY; }
    g_state.overlayLoaded = true;
    g_state.vocClockBefore = hal_SysSetVocClock(HAL_SYS_FREQ_208M);
    const auto channels = static_cast<UINT32>(s.channelNb);
    // One half is one encoder frame of every channel.
    g_state.mp3HalfBytes = Mp3FrameSamples(s.sampleRate) * channels * 2;
    auto* in = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(HX_OVERLAY_LOCATION_BASE));
    g_state.encIn = {};
    g_state.encIn.mode = MMC_MP3_ENCODE;
    g_state.encIn.reset = 1;
    g_state.encIn.inStreamBufAddr = DmaAddress(in);
    g_state.encIn.outStreamBufAddr = DmaAddress(g_state.buffer.start);
    g_state.encIn.SampleRate = static_cast<INT32>(s.sampleRate);
    g_state.encIn.BitRate = kMp3BitRate;
    g_state.encIn.channel_num = static_cast<INT16>(channels);
    if (vpp_AudioJpegEncOpen(ars_MpegVocIsr) == HAL_ERR_RESOURCE_BUSY) {
        RestoreVocClock();
        (void)hal_OverlayUnload(kMediaOverlay);
        g_state.overlayLoaded = false;
        return ARS_ERR_ALREADY_OPENED;
    }
    g_state.encoderReady = true;
    const auto streamBytes = static_cast<UINT16>(2 * g_state.mp3HalfBytes);
    g_state.stream = {reinterpret_cast<UINT32*>(in), streamBytes,        s.sampleRate, s.channelNb, s.voiceQuality,
                      FALSE,                         ars_HalfPcmHandler, ars_EndPcmHandler};
    return ARS_ERR_NO;
}

void CloseMp3()
{
    vpp_AudioJpegEncClose();
    if (g_state.overlayLoaded) { (void)hal_OverlayUnload(kMediaOverlay); }
    g_state.overlayLoaded = false;
    RestoreVocClock();
}

}  // namespace ars

extern "C" {

UINT32 ars_Mp3FrameRoom(HAL_AIF_FREQ_T sampleRate) { return ars::Mp3RoomBytes(sampleRate); }

void ars_HalfPcmHandler(void) { ars::EncodeHalf(0); }
void ars_EndPcmHandler(void) { ars::EncodeHalf(1); }

void ars_MpegVocIsr(HAL_VOC_IRQ_STATUS_T*)
{
    using ars::g_state;
    if (g_state.path != ars::Path::Mp3) { return; }
    vpp_AudioJpeg_ENC_OUT_T status {};
    vpp_AudioJpegEncStatus(&status);
    ars::Buffer& b = g_state.buffer;
    const auto produced = static_cast<UINT32>(status.output_len);
    // A frame the encoder could not make, or larger than the room after the top, is not stored.
    const bool good = status.ErrorStatus == 0 && status.output_len > 0 &&
                      produced <= ars::Mp3MaxOutputBytes(static_cast<HAL_AIF_FREQ_T>(g_state.encIn.SampleRate));
    if (!good || g_state.mp3Aside) {
        if (b.frames == 0) {
            b.frames = 1;   // the first frame is behind all the same
        } else if (good) {
            ++b.dropped;
        }
    } else {
        const UINT8* written = ars::AlignUp(b.pos);
        if (written != b.pos) { std::memmove(b.pos, written, produced); }
        ars::StoreFrame(b.pos, produced);   // may stop the recording at the end of the buffer
    }
    if (g_state.path == ars::Path::Mp3) { g_state.encoderReady = true; }
}

}  // extern "C"
