// The VoC's media decoder program: MP3 (and Layer II) frames through libmpg123,
// AAC ADTS frames through libavcodec, AAC ADIF streams through libfaad, then the
// music processing the firmware's words ask for.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <mpg123.h>
#include <neaacdec.h>

#include "sim/models/voc_media_program.h"
#include "voc.h"
#include "voc_biquad.h"
#include "voc_media_avcodec.h"
#include "voc_media_frames.h"
#include "voc_media_start.h"

namespace sim::voc_media {
namespace {

constexpr int kEqBands = 7;
constexpr std::uint32_t kMaxChannels = 2;
constexpr std::int32_t kQ14Unity = 1 << 14;
constexpr std::uint32_t kWordBytes = 4;

struct Frame {
    std::vector<std::int16_t> pcm;   // interleaved
    std::uint32_t channels = 0, rate = 0, kbps = 0;
};

struct Mpg123Handle {
    mpg123_handle* h = nullptr;
    Mpg123Handle()
    {
        static const int initialised = mpg123_init();
        (void)initialised;
        int err = 0;
        h = mpg123_new(nullptr, &err);
        if (h == nullptr) { return; }
        // Whole frames are fed: each decodes at once, without waiting for the next
        // header; every sample of every frame is output (no gapless trimming),
        // signed 16-bit.
        mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_READAHEAD, 0);
        mpg123_format_none(h);
        for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L}) {
            mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        }
        mpg123_open_feed(h);
    }
    ~Mpg123Handle()
    {
        if (h != nullptr) { mpg123_delete(h); }
    }
    Mpg123Handle(const Mpg123Handle&) = delete;
    Mpg123Handle& operator=(const Mpg123Handle&) = delete;
};

struct AacContext {
    const AvCodecApi* av = AvCodec();
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AacContext()
    {
        if (av == nullptr) { return; }
        packet = av->packet_alloc();
        frame = av->frame_alloc();
        const AVCodec* codec = av->find_decoder(AV_CODEC_ID_AAC);
        ctx = codec == nullptr ? nullptr : av->alloc_context3(codec);
        if (ctx != nullptr && (packet == nullptr || frame == nullptr || av->open2(ctx, codec, nullptr) < 0)) {
            av->free_context(&ctx);
        }
    }
    ~AacContext()
    {
        if (av == nullptr) { return; }
        av->free_context(&ctx);
        av->packet_free(&packet);
        av->frame_free(&frame);
    }
    AacContext(const AacContext&) = delete;
    AacContext& operator=(const AacContext&) = delete;
};

// An ADIF stream's decoder: its one header sets it up, and every raw data block
// after it (which carries neither a sync word nor its length) is decoded on that
// set-up. libavcodec's public calls cannot frame such a stream; libfaad reads
// the header itself and tells how many bytes each block took.
struct AdifContext {
    NeAACDecHandle h = NeAACDecOpen();
    AdifContext()
    {
        if (h == nullptr) { return; }
        NeAACDecConfigurationPtr c = NeAACDecGetCurrentConfiguration(h);
        c->outputFormat = FAAD_FMT_16BIT;
        c->downMatrix = 0;
        // A low-complexity stream plays at its own rate: no guessed spectral
        // band replication doubling it.
        c->dontUpSampleImplicitSBR = 1;
        (void)NeAACDecSetConfiguration(h, c);
    }
    ~AdifContext()
    {
        if (h != nullptr) { NeAACDecClose(h); }
    }
    AdifContext(const AdifContext&) = delete;
    AdifContext& operator=(const AdifContext&) = delete;
};

constexpr std::uint32_t kAdifId = 4;       // "ADIF"
constexpr std::uint32_t kAheadBytes = 16;  // the bytes of the next raw block remembered

class Decoder : public VocProgram {
public:
    void Start(VocCore& core, std::span<const std::uint8_t> image) override
    {
        ok_ = StartMediaProgram(core, image, "VoC media decoder", kDecMainImage, kDecImages) &&
              core.Dma(core.DmaWord(kWordDrcHistory), kDrcHistoryBytes, false) != nullptr;
    }

    FrameResult Frame(VocCore& core, unsigned) override
    {
        if (!ok_) { return {kDecodeCycles, false}; }
        const std::uint16_t mode = core.Word(kWordIn + kInMode);
        if (core.Word(kWordIn + kInReset) != 0) { Reset(); }
        const std::uint32_t in = core.DmaWord(kWordIn + kInStream);
        Outcome o;
        std::uint32_t offset = 0;
        if (mode == kModeMp3Decode) {
            offset = FrameOffset(core, in, MpegFrameHead);
            o = DecodeMp3(core, in, offset);
        } else if (mode == kModeAacDecode) {
            o = DecodeAacStream(core, in, offset);
        } else {
            o.error = true;
        }
        next_ = o.consumed == 0 ? 0 : (in & VOC_DMA_ADDRESS_MASK) + offset + o.consumed;
        if (!o.error && !o.frame.pcm.empty()) {
            if (mode == kModeMp3Decode) { MusicProcessing(core, o.frame); }
            OutputGain(core, o.frame);
            std::uint8_t* out =
                core.Dma(core.DmaWord(kWordIn + kOutStream), 2 * static_cast<std::uint32_t>(o.frame.pcm.size()), true);
            if (out == nullptr) { return {kDecodeCycles, false}; }   // the core reported the bad word
            std::memcpy(out, o.frame.pcm.data(), 2 * o.frame.pcm.size());
        }
        WriteStatus(core, mode, o);
        return {kDecodeCycles, true};
    }

private:
    struct Outcome {
        struct Frame frame;
        std::uint32_t consumed = 0;
        bool error = false;
    };

    void Reset()
    {
        mpg123_.reset();
        aac_.reset();
        adif_.reset();
        for (auto& channel : eq_) { channel.fill(Biquad {}); }
        envelope_ = 0;
        next_ = 0;
    }

    using HeadParser = FrameHead (*)(const std::uint8_t*);

    // The input bytes at `offset` from the DMA word's address (a word's: its two
    // low bits are not carried).
    static const std::uint8_t* Input(VocCore& core, std::uint32_t in, std::uint32_t offset, std::uint32_t bytes)
    {
        const std::uint8_t* p = core.Dma(in, offset + bytes, false);
        return p == nullptr ? nullptr : p + offset;
    }

    // Where in the DMA word's first four bytes the frame begins: where the
    // previous frame ended when the word names that place, else the first byte
    // that starts a frame header followed by another one (or by the end of the
    // window), else the first that starts a header.
    std::uint32_t FrameOffset(VocCore& core, std::uint32_t in, HeadParser parse)
    {
        const std::uint32_t address = in & VOC_DMA_ADDRESS_MASK;
        if (next_ != 0 && (next_ & VOC_DMA_ADDRESS_MASK) == address) { return next_ - address; }
        const std::uint8_t* window = core.Dma(in, kInputWindow, false);
        if (window == nullptr) { return 0; }
        std::uint32_t first = kWordBytes;
        for (std::uint32_t k = 0; k < kWordBytes; ++k) {
            const FrameHead h = parse(window + k);
            if (!h.valid) { continue; }
            first = std::min(first, k);
            const std::uint32_t following = k + h.bytes;
            if (following + kHeaderBytes > kInputWindow || parse(window + following).valid) { return k; }
        }
        return first == kWordBytes ? 0 : first;
    }

    // A frame that did not decode: the bytes up to the next possible frame header
    // in the input window (at least one).
    static Outcome Skip(VocCore& core, std::uint32_t in, std::uint32_t offset, HeadParser parse)
    {
        Outcome o;
        o.error = true;
        o.consumed = kInputWindow - offset;
        const std::uint8_t* window = Input(core, in, offset, kInputWindow - offset);
        if (window == nullptr) { return o; }
        for (std::uint32_t i = 1; offset + i + kHeaderBytes <= kInputWindow; ++i) {
            if (parse(window + i).valid) {
                o.consumed = i;
                break;
            }
        }
        return o;
    }

    Outcome DecodeMp3(VocCore& core, std::uint32_t in, std::uint32_t offset)
    {
        const std::uint8_t* head = Input(core, in, offset, kHeaderBytes);
        if (head == nullptr) { return {}; }
        const MpegHeader h = ParseMpegHeader(head);
        // Layer I and free-format frames are not decoded.
        if (!h.valid || h.layer == 1) { return Skip(core, in, offset, MpegFrameHead); }
        const std::uint8_t* bytes = Input(core, in, offset, h.frameBytes);
        if (bytes == nullptr) { return {}; }
        if (!mpg123_) { mpg123_ = std::make_unique<Mpg123Handle>(); }
        mpg123_handle* mh = mpg123_->h;
        Outcome o;
        o.consumed = h.frameBytes;
        if (mh == nullptr || mpg123_feed(mh, bytes, h.frameBytes) != MPG123_OK) {
            o.error = true;
            return o;
        }
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t size = 0;
        int r = mpg123_decode_frame(mh, &num, &audio, &size);
        if (r == MPG123_NEW_FORMAT) { r = mpg123_decode_frame(mh, &num, &audio, &size); }
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(mh, &rate, &channels, &encoding);
        o.frame.channels = h.channels;
        o.frame.rate = h.rate;
        o.frame.kbps = h.kbps;
        if (r == MPG123_NEED_MORE) { return o; }   // an information frame (Xing, LAME): no samples
        if (r != MPG123_OK || channels != static_cast<int>(h.channels) || size % (2u * h.channels) != 0) {
            o.error = true;
            return o;
        }
        o.frame.pcm.resize(size / 2);
        std::memcpy(o.frame.pcm.data(), audio, size);
        return o;
    }

    // An ADIF stream once its header was seen, else ADTS frames.
    Outcome DecodeAacStream(VocCore& core, std::uint32_t in, std::uint32_t& offset)
    {
        const std::uint8_t* window = core.Dma(in, kInputWindow, false);
        if (window == nullptr) { return {}; }
        if (adif_) {
            offset = AdifBlockOffset(in, window);
            return DecodeAdif(core, in, offset, false);
        }
        for (std::uint32_t k = 0; k < kWordBytes; ++k) {
            if (std::memcmp(window + k, "ADIF", kAdifId) == 0) {
                offset = k;
                return DecodeAdif(core, in, offset, true);
            }
        }
        offset = FrameOffset(core, in, AdtsFrameHead);
        return DecodeAac(core, in, offset);
    }

    // Where the next raw block begins in the DMA word's first four bytes: where
    // the last one ended, or, when the player moved the rest of its input
    // elsewhere, where the bytes that followed the last block are now.
    std::uint32_t AdifBlockOffset(std::uint32_t in, const std::uint8_t* window) const
    {
        const std::uint32_t address = in & VOC_DMA_ADDRESS_MASK;
        if (next_ != 0 && (next_ & VOC_DMA_ADDRESS_MASK) == address) { return next_ - address; }
        for (std::uint32_t k = 0; k < kWordBytes; ++k) {
            if (std::memcmp(window + k, ahead_.data(), kAheadBytes) == 0) { return k; }
        }
        return 0;
    }

    // The header and the first raw block (`header`), or the next raw block.
    Outcome DecodeAdif(VocCore& core, std::uint32_t in, std::uint32_t offset, bool header)
    {
        const std::uint32_t size = kInputWindow - offset;
        const std::uint8_t* bytes = Input(core, in, offset, size);
        if (bytes == nullptr) { return {}; }
        std::vector<std::uint8_t> block(bytes, bytes + size);   // libfaad takes no const input
        Outcome o;
        o.error = true;
        o.consumed = size;   // a block that does not decode leaves no way to find the next
        std::uint32_t used = 0;
        if (header) {
            adif_ = std::make_unique<AdifContext>();
            unsigned long rate = 0;
            unsigned char channels = 0;
            const long head = adif_->h == nullptr ? -1 : NeAACDecInit(adif_->h, block.data(), size, &rate, &channels);
            if (head <= 0 || static_cast<std::uint32_t>(head) >= size) {
                adif_.reset();
                return o;
            }
            used = static_cast<std::uint32_t>(head);
        }
        NeAACDecFrameInfo info {};
        const auto* pcm =
            static_cast<const std::int16_t*>(NeAACDecDecode(adif_->h, &info, block.data() + used, size - used));
        if (info.bytesconsumed > 0) {
            o.consumed = used + static_cast<std::uint32_t>(std::min<unsigned long>(info.bytesconsumed, size - used));
        }
        if (o.consumed + kAheadBytes <= size) {
            std::memcpy(ahead_.data(), block.data() + o.consumed, kAheadBytes);
        }
        if (info.error != 0 || info.bytesconsumed == 0 || info.channels == 0 || info.channels > kMaxChannels ||
            (info.samples > 0 && pcm == nullptr)) {
            return o;
        }
        o.frame.pcm.assign(pcm, pcm + info.samples);
        o.frame.channels = info.channels;
        o.frame.rate = static_cast<std::uint32_t>(info.samplerate);
        o.frame.kbps = o.consumed * 8u * o.frame.rate / 1024u / 1000u;
        o.error = false;
        return o;
    }

    Outcome DecodeAac(VocCore& core, std::uint32_t in, std::uint32_t offset)
    {
        const std::uint8_t* head = Input(core, in, offset, kHeaderBytes);
        if (head == nullptr) { return {}; }
        const AdtsHeader h = ParseAdtsHeader(head);
        // Only low-complexity frames of one or two channels are decoded.
        if (!h.valid || h.profile != kAacLowComplexity || h.channels == 0 || h.channels > kMaxChannels) {
            return Skip(core, in, offset, AdtsFrameHead);
        }
        const std::uint8_t* bytes = Input(core, in, offset, h.frameBytes);
        if (bytes == nullptr) { return {}; }
        if (!aac_) { aac_ = std::make_unique<AacContext>(); }
        AacContext& a = *aac_;
        Outcome o;
        o.consumed = h.frameBytes;
        o.error = true;
        if (a.ctx == nullptr || a.av->new_packet(a.packet, static_cast<int>(h.frameBytes)) < 0) { return o; }
        std::memcpy(a.packet->data, bytes, h.frameBytes);
        const int sent = a.av->send_packet(a.ctx, a.packet);
        a.av->packet_unref(a.packet);
        if (sent < 0 || a.av->receive_frame(a.ctx, a.frame) < 0) { return o; }
        const int channels = a.frame->ch_layout.nb_channels;
        if (a.frame->format != AV_SAMPLE_FMT_FLTP || channels != static_cast<int>(h.channels)) {
            a.av->frame_unref(a.frame);
            return o;
        }
        const int samples = a.frame->nb_samples;
        o.frame.pcm.resize(static_cast<std::size_t>(samples) * static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            const auto* plane = reinterpret_cast<const float*>(a.frame->extended_data[c]);
            for (int i = 0; i < samples; ++i) {
                o.frame.pcm[static_cast<std::size_t>(i * channels + c)] = Saturate(std::lrint(plane[i] * 32768.0f));
            }
        }
        o.frame.channels = h.channels;
        o.frame.rate = static_cast<std::uint32_t>(a.frame->sample_rate);
        o.frame.kbps = h.frameBytes * 8u * o.frame.rate / 1024u / 1000u;
        a.av->frame_unref(a.frame);
        o.error = false;
        return o;
    }

    std::int32_t Signed(VocCore& core, std::uint32_t w) const { return static_cast<std::int16_t>(core.Word(w)); }

    // The equaliser (flag set), then the dynamic-range control (enabled).
    void MusicProcessing(VocCore& core, struct Frame& f)
    {
        const std::size_t channels = f.channels;
        if (core.Word(kWordEqFlag) != 0) {
            for (std::size_t c = 0; c < channels; ++c) {
                for (int b = 0; b < kEqBands; ++b) {
                    const std::uint32_t w = kWordEqBands + 6u * static_cast<std::uint32_t>(b);
                    Biquad& q = eq_[c][static_cast<std::size_t>(b)];
                    q.b0 = Signed(core, w);
                    q.b1 = Signed(core, w + 1);
                    q.b2 = Signed(core, w + 2);
                    q.d1 = Signed(core, w + 4);
                    q.d2 = Signed(core, w + 5);
                    for (std::size_t i = c; i < f.pcm.size(); i += channels) { f.pcm[i] = q.Step(f.pcm[i]); }
                }
            }
        }
        if (core.Word(kWordDrc + kDrcEnable) != 0) { DynamicRange(core, f); }
    }

    // A peak follower per frame: above the threshold the level is compressed by
    // the ratio (Q8), no peak exceeds the limit, and a frame below the noise gate
    // is muted. Levels in dB x 256.
    void DynamicRange(VocCore& core, struct Frame& f)
    {
        std::int32_t peak = 0;
        for (std::int16_t s : f.pcm) { peak = std::max(peak, std::abs(static_cast<std::int32_t>(s))); }
        envelope_ = std::max(static_cast<double>(peak), envelope_ * 0.5);
        const double level = envelope_ <= 0 ? -200.0 : 20.0 * std::log10(envelope_ / 32768.0);
        const double thres = Signed(core, kWordDrc + kDrcThres) / 256.0;
        const double limit = Signed(core, kWordDrc + kDrcLimit) / 256.0;
        const double gate = Signed(core, kWordDrc + kDrcNoiseGate) / 256.0;
        const double ratio = std::max(1.0, Signed(core, kWordDrc + kDrcRatio) / 256.0);
        double gainDb = 0;
        if (level < gate) {
            gainDb = -200.0;
        } else {
            if (level > thres) { gainDb = (thres + (level - thres) / ratio) - level; }
            gainDb = std::min(gainDb, limit - level);
        }
        const double gain = std::pow(10.0, gainDb / 20.0);
        for (std::int16_t& s : f.pcm) { s = Saturate(std::lrint(s * gain)); }
    }

    // The algorithm gain (dB, MP3 only through its words' tag) and the output
    // gain word: a Q14 factor and the limit of the output's magnitude.
    void OutputGain(VocCore& core, struct Frame& f)
    {
        std::int32_t gain = Signed(core, kWordOutGain);
        const std::int32_t limit = std::max<std::int32_t>(1, core.Word(kWordOutGain + 1) & 0x7FFF);
        if (core.Word(kWordAlgGain + 1) == kAlgGainTag && Signed(core, kWordAlgGain) != 0) {
            gain = static_cast<std::int32_t>(std::lrint(gain * std::pow(10.0, Signed(core, kWordAlgGain) / 20.0)));
        }
        if (gain == kQ14Unity && limit == 0x7FFF) { return; }
        for (std::int16_t& s : f.pcm) {
            const std::int64_t v = (static_cast<std::int64_t>(s) * gain) >> 14;
            s = static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -limit - 1, limit));
        }
    }

    static void WriteStatus(VocCore& core, std::uint16_t mode, const Outcome& o)
    {
        auto set32 = [&](std::uint32_t w, std::uint32_t v) {
            core.SetWord(w, static_cast<std::uint16_t>(v));
            core.SetWord(w + 1, static_cast<std::uint16_t>(v >> 16));
        };
        core.SetWord(kWordDecOut + kOutMode, mode);
        core.SetWord(kWordDecOut + kOutChannels, static_cast<std::uint16_t>(o.frame.channels));
        set32(kWordDecOut + kOutLen, o.error ? 0u : 2u * static_cast<std::uint32_t>(o.frame.pcm.size()));
        if (!o.error) { set32(kWordDecOut + kOutRate, o.frame.rate); }
        core.SetWord(kWordDecOut + kOutBitRate, static_cast<std::uint16_t>(o.frame.kbps));
        core.SetWord(kWordDecOut + kOutConsumed, static_cast<std::uint16_t>(o.consumed));
        core.SetWord(kWordDecOut + kOutStreamStatus, 0);
        core.SetWord(kWordDecOut + kOutError, o.error ? 1 : 0);
    }

    static constexpr std::uint16_t kAlgGainTag = 0x0200;
    bool ok_ = false;
    std::unique_ptr<Mpg123Handle> mpg123_;
    std::unique_ptr<AacContext> aac_;
    std::unique_ptr<AdifContext> adif_;        // the stream began with an ADIF header
    std::array<std::uint8_t, kAheadBytes> ahead_ {};   // the bytes after the last raw block
    std::array<std::array<Biquad, kEqBands>, kMaxChannels> eq_ {};
    double envelope_ = 0;
    std::uint32_t next_ = 0;   // where the last frame ended (0: not known)
};

}  // namespace

std::unique_ptr<VocProgram> MakeDecoder() { return std::make_unique<Decoder>(); }

}  // namespace sim::voc_media
