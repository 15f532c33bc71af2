// libavcodec behind the player's block decoder: one packet in, one frame out, converted to
// interleaved 16-bit samples whatever sample format the decoder gives.
//
// The library is loaded when the first compressed file opens, not with the program: it brings
// some twenty shared libraries of its own, and where 32-bit programs run under user-mode
// emulation their mappings, made at the start, land inside the address range AddressSanitizer
// reserves for its shadow, so no sanitised program linked with it could start. Loaded later, they
// are placed around the shadow. A missing library refuses the compressed formats.
#include "wav_adpcm.h"

#include <dlfcn.h>

#include <array>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/macros.h>
}

namespace {

// The public calls of libavcodec and libavutil the decoder uses, resolved once.
struct AvCalls {
    decltype(&avcodec_find_decoder) findDecoder;
    decltype(&avcodec_alloc_context3) allocContext;
    decltype(&avcodec_open2) open;
    decltype(&avcodec_free_context) freeContext;
    decltype(&avcodec_send_packet) sendPacket;
    decltype(&avcodec_receive_frame) receiveFrame;
    decltype(&av_packet_alloc) packetAlloc;
    decltype(&av_packet_free) packetFree;
    decltype(&av_new_packet) newPacket;
    decltype(&av_packet_unref) packetUnref;
    decltype(&av_frame_alloc) frameAlloc;
    decltype(&av_frame_free) frameFree;
    decltype(&av_frame_unref) frameUnref;
    decltype(&av_channel_layout_default) defaultLayout;
    decltype(&av_mallocz) mallocz;
    decltype(&av_sample_fmt_is_planar) isPlanar;
    decltype(&av_get_packed_sample_fmt) packedFormat;
};

AvCalls g_av;
bool g_avTried;
bool g_avLoaded;

template <typename F>
bool Resolve(void* lib, const char* name, F* f)
{
    *f = reinterpret_cast<F>(dlsym(lib, name));
    return *f != nullptr;
}

// Loads libavcodec (and with it libavutil) once: false when it cannot be had.
bool LoadAv()
{
    if (g_avTried) { return g_avLoaded; }
    g_avTried = true;
    void* lib = dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) { return false; }
    AvCalls a {};
    g_avLoaded = Resolve(lib, "avcodec_find_decoder", &a.findDecoder) && Resolve(lib, "avcodec_alloc_context3", &a.allocContext) &&
                 Resolve(lib, "avcodec_open2", &a.open) && Resolve(lib, "avcodec_free_context", &a.freeContext) &&
                 Resolve(lib, "avcodec_send_packet", &a.sendPacket) && Resolve(lib, "avcodec_receive_frame", &a.receiveFrame) &&
                 Resolve(lib, "av_packet_alloc", &a.packetAlloc) && Resolve(lib, "av_packet_free", &a.packetFree) &&
                 Resolve(lib, "av_new_packet", &a.newPacket) && Resolve(lib, "av_packet_unref", &a.packetUnref) &&
                 Resolve(lib, "av_frame_alloc", &a.frameAlloc) && Resolve(lib, "av_frame_free", &a.frameFree) &&
                 Resolve(lib, "av_frame_unref", &a.frameUnref) && Resolve(lib, "av_channel_layout_default", &a.defaultLayout) &&
                 Resolve(lib, "av_mallocz", &a.mallocz) && Resolve(lib, "av_sample_fmt_is_planar", &a.isPlanar) &&
                 Resolve(lib, "av_get_packed_sample_fmt", &a.packedFormat);
    if (g_avLoaded) { g_av = a; }
    return g_avLoaded;
}

struct TagEntry {
    UINT16 tag;
    AVCodecID id;
};

// The WAV tag table's audio entries the player accepts, first match; PCM is chosen by its bits.
constexpr std::array<TagEntry, 12> kTags {{
    {0x0002, AV_CODEC_ID_ADPCM_MS},
    {0x0003, AV_CODEC_ID_PCM_F32LE},
    {0x0006, AV_CODEC_ID_PCM_ALAW},
    {0x0007, AV_CODEC_ID_PCM_MULAW},
    {0x0011, AV_CODEC_ID_ADPCM_IMA_WAV},
    {0x0020, AV_CODEC_ID_ADPCM_YAMAHA},
    {0x0045, AV_CODEC_ID_ADPCM_G726},
    {0x0061, AV_CODEC_ID_ADPCM_IMA_DK4},
    {0x0062, AV_CODEC_ID_ADPCM_IMA_DK3},
    {0x0069, AV_CODEC_ID_ADPCM_IMA_WAV},
    {0x0200, AV_CODEC_ID_ADPCM_CT},
    {0x5346, AV_CODEC_ID_ADPCM_SWF},
}};

INT16 Saturate(double v)
{
    const double scaled = std::lrint(v * 32768.0);
    return INT16(scaled > 32767.0 ? 32767 : scaled < -32768.0 ? -32768 : scaled);
}

// One sample of channel `ch` at index `i` of the frame, as 16 bits.
INT16 SampleAt(const AVFrame* f, int ch, int i, int channels)
{
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = g_av.isPlanar(fmt) != 0;
    const uint8_t* base = planar ? f->extended_data[ch] : f->extended_data[0];
    const int index = planar ? i : i * channels + ch;
    switch (g_av.packedFormat(fmt)) {
    case AV_SAMPLE_FMT_U8: return INT16((int(base[index]) - 128) * 256);
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(base)[index];
    case AV_SAMPLE_FMT_S32: return INT16(reinterpret_cast<const int32_t*>(base)[index] >> 16);
    case AV_SAMPLE_FMT_FLT: return Saturate(reinterpret_cast<const float*>(base)[index]);
    case AV_SAMPLE_FMT_DBL: return Saturate(reinterpret_cast<const double*>(base)[index]);
    default: return 0;
    }
}

}  // namespace

AdpcmCodecID adpcm_codec_of_tag(UINT16 tag, UINT16 bitsPerSample)
{
    if (tag == 0x0001) {
        switch (bitsPerSample) {
        case 8: return AV_CODEC_ID_PCM_U8;
        case 24: return AV_CODEC_ID_PCM_S24LE;
        case 32: return AV_CODEC_ID_PCM_S32LE;
        default: return AV_CODEC_ID_PCM_S16LE;
        }
    }
    for (const TagEntry& e : kTags) {
        if (e.tag == tag) { return e.id; }
    }
    return AV_CODEC_ID_NONE;
}

INT32 adpcm_decode_init(ADPCMContext* ctx, AdpcmCodecID id, UINT32 sampleRate, UINT16 channels, UINT16 blockAlign,
                        UINT16 bitsPerSample, const UINT8* extradata, INT32 extradataSize)
{
    *ctx = {};
    if (!LoadAv()) { return -1; }
    const AVCodec* codec = g_av.findDecoder(AVCodecID(id));
    if (codec == nullptr) { return -1; }
    AVCodecContext* c = g_av.allocContext(codec);
    if (c == nullptr) { return -1; }
    c->sample_rate = int(sampleRate);
    g_av.defaultLayout(&c->ch_layout, channels);
    c->block_align = blockAlign;
    c->bits_per_coded_sample = bitsPerSample;
    if (extradata != nullptr && extradataSize > 0) {
        c->extradata = static_cast<uint8_t*>(g_av.mallocz(size_t(extradataSize) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (c->extradata == nullptr) {
            g_av.freeContext(&c);
            return -1;
        }
        for (INT32 i = 0; i < extradataSize; ++i) { c->extradata[i] = extradata[i]; }
        c->extradata_size = extradataSize;
    }
    AVFrame* frame = g_av.frameAlloc();
    AVPacket* packet = g_av.packetAlloc();
    if (frame == nullptr || packet == nullptr || g_av.open(c, codec, nullptr) < 0) {
        g_av.frameFree(&frame);
        g_av.packetFree(&packet);
        g_av.freeContext(&c);
        return -1;
    }
    *ctx = {c, frame, packet};
    return 0;
}

INT32 adpcm_decode_frame(ADPCMContext* ctx, const UINT8* block, INT32 size, INT16* out, INT32 capacity)
{
    auto* c = static_cast<AVCodecContext*>(ctx->codec);
    auto* frame = static_cast<AVFrame*>(ctx->frame);
    auto* packet = static_cast<AVPacket*>(ctx->packet);
    if (c == nullptr || size <= 0) { return -1; }
    // libavcodec may read a little past the packet: the block goes into padded memory of its own.
    if (g_av.newPacket(packet, size) < 0) { return -1; }
    for (INT32 i = 0; i < size; ++i) { packet->data[i] = block[i]; }
    const int sent = g_av.sendPacket(c, packet);
    g_av.packetUnref(packet);
    if (sent < 0) { return -1; }
    INT32 written = 0;
    for (;;) {
        const int r = g_av.receiveFrame(c, frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) { break; }
        if (r < 0) { return -1; }
        const int channels = c->ch_layout.nb_channels;
        for (int i = 0; i < frame->nb_samples; ++i) {
            for (int ch = 0; ch < channels; ++ch) {
                if (written >= capacity) {
                    g_av.frameUnref(frame);
                    return -1;
                }
                out[written++] = SampleAt(frame, ch, i, channels);
            }
        }
        g_av.frameUnref(frame);
    }
    return written;
}

void adpcm_decode_close(ADPCMContext* ctx)
{
    auto* c = static_cast<AVCodecContext*>(ctx->codec);
    auto* frame = static_cast<AVFrame*>(ctx->frame);
    auto* packet = static_cast<AVPacket*>(ctx->packet);
    if (c != nullptr) {
        g_av.frameFree(&frame);
        g_av.packetFree(&packet);
        g_av.freeContext(&c);
    }
    *ctx = {};
}
