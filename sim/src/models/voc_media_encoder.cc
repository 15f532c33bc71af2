// The VoC's media encoder program: MP3 with libmp3lame, one frame's samples per
// event 0.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <lame/lame.h>

#include "sim/models/voc_media_program.h"
#include "voc.h"
#include "voc_media_start.h"

namespace sim::voc_media {
namespace {

// Owns one LAME handle, which is null when lame_init fails. Copying is deleted because two owners
// would close the same handle.
struct Lame {
    lame_t gf = lame_init();
    ~Lame()
    {
        if (gf != nullptr) { lame_close(gf); }
    }
    Lame() = default;
    Lame(const Lame&) = delete;
    Lame& operator=(const Lame&) = delete;
};

// Keeps one MP3 stream across frames: a frame with the reset word set builds the encoder in
// Configure, and that frame and the ones after it pass their samples through Encode.
class Encoder : public VocProgram {
public:
    void Start(VocCore& core, std::span<const std::uint8_t> image) override
    {
        ok_ = StartMediaProgram(core, image, "VoC media encoder", kEncMainImage, kEncImages);
    }

    FrameResult Frame(VocCore& core, unsigned) override
    {
        // After a failed Start the status words are left untouched; an encoding error further down
        // still writes them and returns true.
        if (!ok_) { return {kEncodeCycles, false}; }
        const std::uint16_t mode = core.Word(kWordIn + kEncMode);
        std::uint32_t produced = 0, consumed = 0;
        bool error = mode != kModeMp3Encode;
        if (!error && core.Word(kWordIn + kEncReset) != 0) { error = !Configure(core); }
        if (!error && !lame_) { error = true; }   // no stream was begun with a reset frame
        if (!error) { error = !Encode(core, produced, consumed); }
        core.SetWord(kWordEncOut + kEncOutMode, mode);
        core.SetWord(kWordEncOut + kEncOutStatus, 0);
        core.SetWord(kWordEncOut + kEncOutLen, static_cast<std::uint16_t>(produced));
        core.SetWord(kWordEncOut + kEncOutLen + 1, static_cast<std::uint16_t>(produced >> 16));
        core.SetWord(kWordEncOut + kEncOutConsumed, static_cast<std::uint16_t>(consumed));
        core.SetWord(kWordEncOut + kEncOutConsumed + 1, static_cast<std::uint16_t>(consumed >> 16));
        core.SetWord(kWordEncOut + kEncOutError, error ? 1 : 0);
        return {kEncodeCycles, true};
    }

private:
    bool Configure(VocCore& core)
    {
        // The old encoder goes first, so a rejected set-up leaves none and later frames report an
        // error until a reset succeeds.
        lame_.reset();
        // Low word first: 44100 arrives as 0xAC44, then 0.
        const std::uint32_t rate =
            core.Word(kWordIn + kEncRate) | static_cast<std::uint32_t>(core.Word(kWordIn + kEncRate + 1)) << 16;
        const std::uint32_t kbps = core.Word(kWordIn + kEncBitRate);
        channels_ = core.Word(kWordIn + kEncChannels);
        if (channels_ < 1 || channels_ > 2 || rate < 8000 || rate > 48000 || kbps == 0) { return false; }
        auto l = std::make_unique<Lame>();
        if (l->gf == nullptr) { return false; }
        lame_set_in_samplerate(l->gf, static_cast<int>(rate));
        // Set equal to the input rate, since LAME may otherwise choose a lower one and resample.
        lame_set_out_samplerate(l->gf, static_cast<int>(rate));
        lame_set_num_channels(l->gf, static_cast<int>(channels_));
        lame_set_mode(l->gf, channels_ == 1 ? MONO : JOINT_STEREO);
        lame_set_brate(l->gf, static_cast<int>(kbps));
        // The tag would add a frame at the stream's start that can be filled in only after the
        // last one.
        lame_set_bWriteVbrTag(l->gf, 0);
        // The fast psychoacoustic search: a recording must keep up with the microphone.
        lame_set_quality(l->gf, 7);
        if (lame_init_params(l->gf) < 0) { return false; }
        // Samples per channel: 1152 at 32000 Hz and above, 576 at the lower rates.
        samplesPerFrame_ = static_cast<std::uint32_t>(lame_get_framesize(l->gf));
        lame_ = std::move(l);
        return true;
    }

    bool Encode(VocCore& core, std::uint32_t& produced, std::uint32_t& consumed)
    {
        // A stereo frame of 1152 samples takes 1152 * 2 * 2 = 4608 bytes.
        const std::uint32_t pcmBytes = samplesPerFrame_ * channels_ * 2;
        const std::uint8_t* in = core.Dma(core.DmaWord(kWordIn + kEncIn), pcmBytes, false);
        if (in == nullptr) { return false; }
        std::vector<std::int16_t> pcm(pcmBytes / 2);
        std::memcpy(pcm.data(), in, pcmBytes);
        // LAME's documented worst case, 1.25 times the samples plus 7200: 1152 samples give 8640
        // bytes.
        std::vector<unsigned char> mp3(samplesPerFrame_ * 5 / 4 + 7200);
        const int n = static_cast<int>(samplesPerFrame_);
        const int size = static_cast<int>(mp3.size());
        // The call for separate channels wants a left and a right buffer, so mono passes the same
        // one twice.
        const int r = channels_ == 1 ? lame_encode_buffer(lame_->gf, pcm.data(), pcm.data(), n, mp3.data(), size)
                                     : lame_encode_buffer_interleaved(lame_->gf, pcm.data(), n, mp3.data(), size);
        if (r < 0) { return false; }
        consumed = pcmBytes;
        produced = static_cast<std::uint32_t>(r);
        // LAME may hold samples back and return no bytes yet. That is a success: the input counts
        // as consumed and the output address is not looked up.
        if (r == 0) { return true; }
        std::uint8_t* out = core.Dma(core.DmaWord(kWordIn + kEncOutStream), produced, true);
        if (out == nullptr) { return false; }
        std::memcpy(out, mp3.data(), produced);
        return true;
    }

    bool ok_ = false;
    std::unique_ptr<Lame> lame_;
    // Meaningful only while lame_ is set, as a rejected reset can leave a new channel count here.
    std::uint32_t channels_ = 0, samplesPerFrame_ = 0;
};

}  // namespace

std::unique_ptr<VocProgram> MakeEncoder() { return std::make_unique<Encoder>(); }

}  // namespace sim::voc_media
