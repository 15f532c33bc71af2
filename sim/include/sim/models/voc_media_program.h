// The VoC's media programs as the main processor sees them: the images their
// main programs expect the firmware to name at fixed VoC words, the input and
// status records and the parameter words they read.
//
// The decoder decodes one frame per event 0: the frame at the input DMA word
// (MP3 or Layer II through libmpg123, AAC in ADTS frames through libavcodec)
// into 16-bit PCM, channels interleaved, at the output DMA word, then the
// status record. For MP3 it applies the seven equaliser biquads (when the
// equaliser flag is set) and the dynamic-range control (when enabled), then,
// for every frame, the algorithm gain and the output gain word. A frame it
// cannot decode (no frame header, Layer I, free format, AAC other than LC, a
// corrupt frame) sets ErrorStatus, writes no PCM and reports as consumed the
// bytes up to the next possible frame header.
//
// The encoder encodes one MP3 frame's samples per event 0 with libmp3lame.
//
// Both programs enable their own software event 0 at start: their openers give
// them no wake-up events.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/models/voc_model.h"
#include "sim/models/voc_speech_program.h"

namespace sim::voc_media {

using voc_speech::ImageId;
using voc_speech::ImageKind;

// An image a main program expects at a VoC word (a DMA word).
struct ImageSlot {
    std::uint32_t word;
    ImageKind kind;
};

constexpr ImageKind kDecMainImage {ImageId("MDMN"), 1120};
constexpr ImageKind kEncMainImage {ImageId("MEMN"), 508};
constexpr std::array<ImageSlot, 10> kDecImages {{
    {0x4026, {ImageId("MAAC"), 4096}},
    {0x4028, {ImageId("ML2Y"), 1024}},
    {0x402A, {ImageId("MAAY"), 2048}},
    {0x4034, {ImageId("MMPC"), 4096}},
    {0x4036, {ImageId("MMPX"), 2048}},
    {0x4038, {ImageId("MMPY"), 2048}},
    {0x403A, {ImageId("MEQY"), 512}},
    {0x4040, {ImageId("MDRC"), 1024}},
    {0x4042, {ImageId("MDRK"), 512}},
    {0x4048, {ImageId("MSBC"), 2048}},
}};
constexpr std::array<ImageSlot, 4> kEncImages {{
    {0x4020, {ImageId("MECC"), 4096}},
    {0x4022, {ImageId("MECX"), 2048}},
    {0x4024, {ImageId("MECY"), 2048}},
    {0x4026, {ImageId("MYUV"), 1024}},
}};
// The dynamic-range control's history buffer (DMA word at 4044): 16 32-bit
// words.
constexpr std::uint32_t kWordDrcHistory = 0x4044;
constexpr std::uint32_t kDrcHistoryBytes = 64;

// Codec modes.
constexpr std::uint16_t kModeMp3Encode = 0;
constexpr std::uint16_t kModeMp3Decode = 1;
constexpr std::uint16_t kModeAacDecode = 9;

// Decoder input (at 4000) and status (at 4014), word offsets.
constexpr std::uint32_t kWordIn = 0x4000;
enum DecInField : std::uint32_t {
    kInMode = 0,
    kInReset = 1,
    kInAudioItf = 3,
    kInStream = 4,
    kOutStream = 6,
    kInEqType = 8
};
constexpr std::uint32_t kWordDecOut = 0x4014;
enum DecOutField : std::uint32_t {
    kOutMode = 0,
    kOutChannels = 1,
    kOutLen = 2,
    kOutRate = 4,
    kOutBitRate = 6,
    kOutConsumed = 7,
    kOutStreamStatus = 8,
    kOutError = 9,
    kOutImgWidth = 10,
    kOutImgHeight = 11,
};
// Encoder input (at 4000) and status (at 400E), word offsets.
enum EncInField : std::uint32_t {
    kEncMode = 0,
    kEncReset = 1,
    kEncIn = 2,
    kEncOutStream = 4,
    kEncRate = 6,
    kEncBitRate = 8,
    kEncChannels = 12,
};
constexpr std::uint32_t kWordEncOut = 0x400E;
enum EncOutField : std::uint32_t {
    kEncOutMode = 0,
    kEncOutStatus = 1,
    kEncOutLen = 2,
    kEncOutConsumed = 4,
    kEncOutError = 6
};

constexpr std::uint32_t kWordOutGain = 0x404E;   // Q14 gain (low word), limit (high word)
constexpr std::uint32_t kWordDrc = 0x48E2;       // 16 words
constexpr std::uint32_t kWordAlgGain = 0x48F2;   // dB (low word), tag 0x0200 (high word)
constexpr std::uint32_t kWordEqFlag = 0x48F4;
constexpr std::uint32_t kWordEqBands = 0x48F6;   // 7 x (num 0-2, den 0-2)
// Fields of the dynamic-range words: levels in dB x 256 relative to full scale.
enum DrcField : std::uint32_t { kDrcEnable = 0, kDrcThres, kDrcWidth, kDrcLimit, kDrcRatio, kDrcNoiseGate };

// The input window a frame may take: the players keep at least this much after
// the read pointer.
constexpr std::uint32_t kInputWindow = 2048;
constexpr std::uint32_t kAdtsWindow = 8192;   // an ADTS frame's largest length
// What one frame costs the VoC, in its cycles.
constexpr std::uint32_t kDecodeCycles = 1500000;
constexpr std::uint32_t kEncodeCycles = 3000000;

std::unique_ptr<VocProgram> MakeDecoder();
std::unique_ptr<VocProgram> MakeEncoder();

}  // namespace sim::voc_media
