// The speech codecs of the VoC's speech program: each speech-mode word's frames decoded into
// 160 samples and 160 samples encoded into a frame, through opencore-amr (AMR and, through its
// 12.2 kbit/s core, EFR), libgsm (full rate) and libosmocodec (the bit orders, the full-rate
// concealment). Frames are the 18 words of the speech frames: the codec's bits in its parameter
// order, first bit in bit 0; AMR storage frames are the bytes of a file's frame, TOC first.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sim::voc_speech {

using FrameWords = std::array<std::uint16_t, 18>;
using Pcm = std::array<std::int16_t, 160>;

struct DownlinkFrame {
    std::uint16_t mode;
    std::uint16_t type;   // RxType
    bool bfi;
    std::uint16_t sid;
    bool dtx;             // uplink DTX allowed
    FrameWords bits;
};

struct UplinkFrame {
    std::uint16_t mode;
    std::uint16_t type;   // TxType
    bool speech;
    FrameWords bits;
};

class SpeechCodecs {
public:
    // `trace` receives the lines the program's trace keeps.
    explicit SpeechCodecs(std::function<void(const std::string&)> trace);
    ~SpeechCodecs();
    SpeechCodecs(const SpeechCodecs&) = delete;
    SpeechCodecs& operator=(const SpeechCodecs&) = delete;

    void Reset();
    // Decodes one frame; a frame of no known mode conceals on the last codec, or is silence.
    void Decode(const DownlinkFrame& in, Pcm& out);
    // Encodes at the mode of `mode` (that of the latest downlink frame); `dtx` allows SID frames.
    // The samples are taken by value: opencore's encoder filters its input in place.
    UplinkFrame Encode(std::uint16_t mode, bool dtx, Pcm in);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace sim::voc_speech
