// The circular buffer the three paths store their frames into.
#include <cstring>
#include <iterator>

#include "ars_state.h"
#include "hal_critical_section.h"

namespace ars {

State g_state;

namespace {

constexpr SpeechMode kSpeechModes[] = {
    {12, 0x000F}, {16, 0x001F}, {16, 0x002F}, {20, 0x003F}, {20, 0x004F}, {20, 0x005F}, {28, 0x006F}, {32, 0x0077},
    {36, 0x1FFF},   // full rate
    {16, 0x2FFF},   // half rate
    {32, 0x0177},   // enhanced full rate
    {32, 0x0077},   // AMR ring tone framing: 12.2 kbit/s with if1 set
};

void Report(ARS_STATUS_T status)
{
    if (g_state.handler != nullptr) { g_state.handler(status); }
}

}  // namespace

SpeechMode SpeechModeOf(ARS_REC_MODE_T mode)
{
    const auto index = static_cast<UINT32>(mode);
    return index < std::size(kSpeechModes) ? kSpeechModes[index] : SpeechMode {0, 0};
}

bool BufferHoldsTwoFrames(UINT32 length, UINT32 frameBytes) { return frameBytes != 0 && length / 2 >= frameBytes; }

UINT32 Mp3FrameSamples(HAL_AIF_FREQ_T sampleRate) { return static_cast<UINT32>(sampleRate) >= 32000 ? 1152 : 576; }

UINT32 Mp3MaxOutputBytes(HAL_AIF_FREQ_T sampleRate)
{
    // A frame with its padding byte; the reservoir reaches back 511 bytes (MPEG-1, 32 kHz and
    // above) or 255 (below), as far as a frame's main-data pointer can.
    const UINT32 rate = static_cast<UINT32>(sampleRate);
    if (rate == 0) { return 0; }
    const UINT32 frame = Mp3FrameSamples(sampleRate) / 8 * kMp3BitRate * 1000 / rate + 1;
    return frame + (rate >= 32000 ? 511 : 255);
}

void StoreFrame(const UINT8* frame, UINT32 bytes)
{
    Buffer& b = g_state.buffer;
    if (b.start == nullptr) { return; }
    if (b.frames == 0) {
        b.frames = 1;   // the first frame holds the path's start-up
        return;
    }
    if (b.length - b.available < bytes) {
        ++b.dropped;
        return;
    }
    const auto room = static_cast<UINT32>(b.top - b.pos);
    bool end = false;
    if (bytes > room) {
        if (!b.loop) {
            const ARS_USER_HANDLER_T handler = g_state.handler;
            ars_Stop();
            if (handler != nullptr) { handler(ARS_STATUS_END_BUFFER_REACHED); }
            return;
        }
        // The MP3 encoder writes in place (frame == pos): what ran past the top moves to the start.
        std::memmove(b.pos, frame, room);
        std::memcpy(b.start, frame + room, bytes - room);
        b.pos = b.start + (bytes - room);
        b.midReported = false;
        end = true;
    } else {
        std::memmove(b.pos, frame, bytes);
        b.pos += bytes;
    }
    ++b.frames;
    {
        CriticalSection cs;
        b.available = b.available + bytes;
    }
    // The count is in before the reports: a handler that marks the half read finds it there.
    if (!end && !b.midReported && b.pos >= b.start + b.length / 2) {
        b.midReported = true;
        Report(ARS_STATUS_MID_BUFFER_REACHED);
    }
    if (end) { Report(ARS_STATUS_END_BUFFER_REACHED); }
}

}  // namespace ars
