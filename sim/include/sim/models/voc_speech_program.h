// The VoC's speech program as the main processor sees it: the images it expects the firmware to
// name, the VoC words it reads and writes, the speech-mode words and the frame types of the
// speech frames it exchanges. The program decodes one downlink frame into the speaker PCM buffer
// on event 1 and encodes the microphone PCM into one uplink frame on event 0; status word 62EC
// tells which step ended when it raises its interrupt.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/models/voc_model.h"

namespace sim::voc_speech {

// Image ids: four ASCII characters, the first in the top byte.
constexpr std::uint32_t ImageId(const char (&s)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 | static_cast<unsigned char>(s[3]);
}

struct ImageKind {
    std::uint32_t id;
    std::uint32_t bytes;
};

constexpr ImageKind kMainImage {ImageId("SPMN"), 2960};
// The code overlays in the order of codePtrTab, and the constant tables in that of constPtrTab.
constexpr std::array<ImageKind, 21> kCodeImages {{
    {ImageId("SCEA"), 7488}, {ImageId("SCFR"), 7692}, {ImageId("SCHR"), 17196}, {ImageId("SCAM"), 4652},
    {ImageId("SCEF"), 4360}, {ImageId("SE47"), 4012}, {ImageId("SE51"), 3296}, {ImageId("SE59"), 3236},
    {ImageId("SE67"), 3444}, {ImageId("SE74"), 3324}, {ImageId("SE79"), 4004}, {ImageId("SE10"), 3904},
    {ImageId("SE12"), 4036}, {ImageId("SD47"), 1272}, {ImageId("SD51"), 1244}, {ImageId("SD59"), 1268},
    {ImageId("SD67"), 948},  {ImageId("SD74"), 692},  {ImageId("SD79"), 816},  {ImageId("SD10"), 952},
    {ImageId("SD12"), 1272},
}};
constexpr std::array<ImageKind, 4> kConstImages {{
    {ImageId("SKEX"), 11144}, {ImageId("SKEY"), 15856}, {ImageId("SKHX"), 5196}, {ImageId("SKHY"), 10524},
}};

// VoC word addresses.
constexpr std::uint32_t kWordDecIn = 0x0000;         // downlink frame (26 words)
constexpr std::uint32_t kWordEncOut = 0x001A;        // uplink frame (22 words)
constexpr std::uint32_t kWordCodeState = 0x4000;     // 4 words
constexpr std::uint32_t kWordCodePtrTab = 0x4004;    // 21 DMA words
constexpr std::uint32_t kWordConstPtrTab = 0x402E;   // 4 DMA words
constexpr std::uint32_t kWordReset = 0x4036;
constexpr std::uint32_t kWordIrqGen = 0x4037;
constexpr std::uint32_t kWordEncMute = 0x403E;
constexpr std::uint32_t kWordDecMute = 0x403F;
constexpr std::uint32_t kWordScaleInEnable = 0x415C;
constexpr std::uint32_t kWordScaleOutEnable = 0x415D;
constexpr std::uint32_t kWordScaleIn = 0x415E;
constexpr std::uint32_t kWordScaleOut = 0x415F;
constexpr std::uint32_t kWordHighPass = 0x4168;       // num 1, num 2, den 1, den 2
constexpr std::uint32_t kWordInGain = 0x4182;
constexpr std::uint32_t kWordOutGain = 0x4184;
constexpr std::uint32_t kWordEqualiser = 0x418A;      // 7 bands x (num 0-2, den 0-2)
constexpr std::uint32_t kWordEqualiserFlag = 0x41B4;
constexpr std::uint32_t kWordRxPcm = 0x4234;          // DMA word, written by the program
constexpr std::uint32_t kWordTxPcm = 0x4236;          // DMA word, read
constexpr std::uint32_t kWordStatus = 0x62EC;
constexpr std::uint32_t kWordHighPassEnable = 0x62EE;

// Fields of the downlink frame and of the uplink frame (word offsets).
enum DecInField : std::uint32_t { kDtxOn = 0, kCodecMode, kDecFrameType, kBfi, kSid, kTaf, kUfi, kReserved, kDecInBuf };
enum EncOutField : std::uint32_t { kEncMode = 0, kEncFrameType, kEchoSkipEncFrame, kSp, kEncOutBuf };
constexpr std::uint32_t kFrameBufWords = 18;
constexpr std::uint32_t kPcmHalfSamples = 160;

// Speech-mode words. An AMR word (bits 7-15 clear) holds the encoder's rate in bits 4-6 and the
// decoder's in bits 0-3, 0xF there meaning the encoder's; these are the words of the rates.
constexpr std::array<std::uint16_t, 8> kModeAmr {0x000F, 0x001F, 0x002F, 0x003F, 0x004F, 0x005F, 0x006F, 0x0077};
constexpr std::uint16_t kModeFr = 0x1FFF;
constexpr std::uint16_t kModeHr = 0x2FFF;
constexpr std::uint16_t kModeEfr = 0x0177;
constexpr std::uint16_t kModeStorage = 0x00F0;   // + the frame type of an AMR storage frame (TOC first)
constexpr std::uint16_t kModeNone = 0xFFFF;

// Downlink and uplink frame types.
enum RxType : std::uint16_t {
    kRxSpeechGood = 0, kRxSpeechDegraded, kRxOnset, kRxSpeechBad, kRxSidFirst, kRxSidUpdate, kRxSidBad, kRxNoData,
};
enum TxType : std::uint16_t { kTxSpeech = 0, kTxSidFirst, kTxSidUpdate, kTxNoData };

// Status word values.
constexpr std::uint16_t kStatusEncodeDue = 1;
constexpr std::uint16_t kStatusFrameDone = 0;

// What one step costs the VoC, in its cycles.
constexpr std::uint32_t kDecodeCycles = 250000;
constexpr std::uint32_t kEncodeCycles = 600000;

// Bits of the AMR modes' speech frames, 4.75 to 12.2 kbit/s; bits of an AMR SID frame's
// comfort-noise parameters.
constexpr std::array<std::uint32_t, 8> kAmrBits {95, 103, 118, 134, 148, 159, 204, 244};
constexpr std::uint32_t kAmrSidBits = 35;
constexpr std::uint32_t kFrBits = 260;
constexpr std::uint32_t kEfrBits = 244;

std::unique_ptr<VocProgram> MakeProgram();

}  // namespace sim::voc_speech
