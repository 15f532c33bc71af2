// The VoC's speech program: at start it checks that the firmware named the code and constant
// images it needs, in their order; then each frame it decodes the downlink frame into the speaker
// PCM buffer (event 1) and encodes the microphone PCM into the uplink frame (event 0), with the
// mute words, the algorithm gains, the digital scale, the equaliser (speaker side) and the
// high-pass filter (microphone side) the firmware wrote. Echo cancellation, noise suppression
// and the gain controls leave the signal as it is; their words stay where the firmware put them.
#include "sim/models/voc_speech_program.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "voc_biquad.h"
#include "voc_image_check.h"
#include "voc_speech_codecs.h"

namespace sim::voc_speech {
namespace {

constexpr std::uint32_t kPcmBufferBytes = 2 * kPcmHalfSamples * 2;
constexpr int kEqualiserBands = 7;
constexpr std::int32_t kMuteUnity = 1024;     // a mute word of 1024 passes the signal, 0 mutes it
constexpr std::int32_t kInGainUnity = 64;     // input algorithm gain word
constexpr std::int32_t kOutGainUnity = 16;    // output algorithm gain word
constexpr std::int32_t kScaleUnity = 0x4000;  // digital scale

// out = in x gain / unity, saturated; gain words are signed.
void Scale(Pcm& pcm, std::int32_t gain, std::int32_t unity)
{
    if (gain == unity) { return; }
    for (std::int16_t& s : pcm) { s = Saturate(static_cast<std::int64_t>(s) * gain / unity); }
}

class SpeechProgram : public VocProgram {
public:
    SpeechProgram() : codecs_([this](const std::string& line) { TraceLine(line); }) {}

    void Start(VocCore& core, std::span<const std::uint8_t> image) override
    {
        core_ = &core;
        if (image.size() != kMainImage.bytes) {
            char text[96];
            std::snprintf(text, sizeof text, "VoC speech program: main image of %u bytes, %u expected",
                          static_cast<unsigned>(image.size()), static_cast<unsigned>(kMainImage.bytes));
            Fail(core, text);
            return;
        }
        ok_ = CheckTable(core, "codePtrTab", kWordCodePtrTab, kCodeImages) &&
              CheckTable(core, "constPtrTab", kWordConstPtrTab, kConstImages);
    }

    FrameResult Frame(VocCore& core, unsigned events) override
    {
        core_ = &core;
        if (!ok_) { return {kDecodeCycles, false}; }
        if (core.Word(kWordReset) != 0) {
            core.SetWord(kWordReset, 0);
            ResetState();
        }
        const std::uint16_t irqgen = core.Word(kWordIrqGen);
        if (events & kVocEvent1) {
            Decode(core);
            core.SetWord(kWordStatus, kStatusEncodeDue);
            // The encode waits for an event 0 raised after this step's interrupt.
            return {kDecodeCycles, irqgen >= 2, kVocEvent0};
        }
        Encode(core);
        core.SetWord(kWordStatus, kStatusFrameDone);
        return {kEncodeCycles, irqgen >= 1};
    }

private:
    template <std::size_t N>
    bool CheckTable(VocCore& core, const char* name, std::uint32_t first, const std::array<ImageKind, N>& kinds)
    {
        for (std::size_t i = 0; i < N; ++i) {
            const std::uint32_t word = core.DmaWord(first + 2 * static_cast<std::uint32_t>(i));
            char slot[32];
            std::snprintf(slot, sizeof slot, "%s[%u]", name, static_cast<unsigned>(i));
            if (!VocCheckImage(core, "VoC speech program", slot, word, kinds[i].id, kinds[i].bytes)) {
                ok_ = false;
                return false;
            }
        }
        return true;
    }

    void Fail(VocCore& core, std::string_view text)
    {
        ok_ = false;
        core.Fault(text);
    }

    void TraceLine(const std::string& line)
    {
        if (core_ != nullptr) { core_->Trace(line); }
    }

    void ResetState()
    {
        codecs_.Reset();
        rxHalf_ = txHalf_ = 0;
        highPass_ = Biquad {};
        equaliser_.fill(Biquad {});
    }

    std::int16_t* PcmHalf(VocCore& core, std::uint32_t wordAddress, bool write, unsigned half)
    {
        std::uint8_t* buffer = core.Dma(core.DmaWord(wordAddress), kPcmBufferBytes, write);
        return buffer == nullptr ? nullptr : reinterpret_cast<std::int16_t*>(buffer) + half * kPcmHalfSamples;
    }

    void Decode(VocCore& core)
    {
        DownlinkFrame in {};
        in.dtx = core.Word(kWordDecIn + kDtxOn) != 0;
        in.mode = core.Word(kWordDecIn + kCodecMode);
        in.type = core.Word(kWordDecIn + kDecFrameType);
        in.bfi = core.Word(kWordDecIn + kBfi) != 0;
        in.sid = core.Word(kWordDecIn + kSid);
        for (std::uint32_t i = 0; i < kFrameBufWords; ++i) { in.bits[i] = core.Word(kWordDecIn + kDecInBuf + i); }
        Pcm pcm {};
        codecs_.Decode(in, pcm);
        SpeakerSide(core, pcm);
        std::int16_t* out = PcmHalf(core, kWordRxPcm, true, rxHalf_);
        if (out == nullptr) { return; }
        std::memcpy(out, pcm.data(), sizeof(pcm));
        rxHalf_ ^= 1u;
    }

    void Encode(VocCore& core)
    {
        const std::int16_t* in = PcmHalf(core, kWordTxPcm, false, txHalf_);
        if (in == nullptr) { return; }
        txHalf_ ^= 1u;
        Pcm pcm {};
        std::memcpy(pcm.data(), in, sizeof(pcm));
        MicrophoneSide(core, pcm);
        const UplinkFrame f = codecs_.Encode(core.Word(kWordDecIn + kCodecMode), core.Word(kWordDecIn + kDtxOn) != 0, pcm);
        core.SetWord(kWordEncOut + kEncMode, f.mode);
        core.SetWord(kWordEncOut + kEncFrameType, f.type);
        core.SetWord(kWordEncOut + kEchoSkipEncFrame, 0);
        core.SetWord(kWordEncOut + kSp, f.speech ? 1 : 0);
        for (std::uint32_t i = 0; i < kFrameBufWords; ++i) { core.SetWord(kWordEncOut + kEncOutBuf + i, f.bits[i]); }
    }

    std::int32_t Signed(VocCore& core, std::uint32_t w) const { return static_cast<std::int16_t>(core.Word(w)); }

    static std::int32_t MuteGain(std::int32_t word) { return std::clamp(word, 0, kMuteUnity); }

    // Decoded speech to the speaker: equaliser, output algorithm gain, digital scale, mute.
    void SpeakerSide(VocCore& core, Pcm& pcm)
    {
        if (core.Word(kWordEqualiserFlag) != 0) {
            for (int b = 0; b < kEqualiserBands; ++b) {
                const std::uint32_t w = kWordEqualiser + 6u * static_cast<std::uint32_t>(b);
                Biquad& f = equaliser_[static_cast<std::size_t>(b)];
                f.b0 = Signed(core, w);
                f.b1 = Signed(core, w + 1);
                f.b2 = Signed(core, w + 2);
                f.d1 = Signed(core, w + 4);
                f.d2 = Signed(core, w + 5);
                for (std::int16_t& s : pcm) { s = f.Step(s); }
            }
        }
        Scale(pcm, Signed(core, kWordOutGain), kOutGainUnity);
        if (core.Word(kWordScaleOutEnable) != 0) { Scale(pcm, Signed(core, kWordScaleOut), kScaleUnity); }
        Scale(pcm, MuteGain(Signed(core, kWordDecMute)), kMuteUnity);
    }

    // Microphone to the encoder: mute, digital scale, input algorithm gain, high-pass filter.
    void MicrophoneSide(VocCore& core, Pcm& pcm)
    {
        Scale(pcm, MuteGain(Signed(core, kWordEncMute)), kMuteUnity);
        if (core.Word(kWordScaleInEnable) != 0) { Scale(pcm, Signed(core, kWordScaleIn), kScaleUnity); }
        Scale(pcm, Signed(core, kWordInGain), kInGainUnity);
        if (core.Word(kWordHighPassEnable) != 0) {
            // The high-pass filter's words hold its coefficients 1 and 2: its first numerator
            // coefficient equals its last, as in every symmetric high-pass section.
            highPass_.b1 = Signed(core, kWordHighPass);
            highPass_.b2 = Signed(core, kWordHighPass + 1);
            highPass_.b0 = highPass_.b2;
            highPass_.d1 = Signed(core, kWordHighPass + 2);
            highPass_.d2 = Signed(core, kWordHighPass + 3);
            for (std::int16_t& s : pcm) { s = highPass_.Step(s); }
        }
    }

    SpeechCodecs codecs_;
    VocCore* core_ = nullptr;
    bool ok_ = false;
    unsigned rxHalf_ = 0, txHalf_ = 0;
    Biquad highPass_;
    std::array<Biquad, kEqualiserBands> equaliser_ {};
};

}  // namespace

std::unique_ptr<VocProgram> MakeProgram() { return std::make_unique<SpeechProgram>(); }

}  // namespace sim::voc_speech
