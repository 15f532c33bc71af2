// The VoC's speech program driven as the firmware drives it, without the firmware: the images
// laid out in memory, the code load, the VoC words written directly, events raised through the
// control word and the program's interrupts taken.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "sim/chip.h"
#include "sim/models/voc_model.h"
#include "sim/models/voc_speech_program.h"
#include "sys_ctrl.h"
#include "voc.h"

namespace sim::voc_speech {

using Samples = std::array<std::int16_t, kPcmHalfSamples>;
using Bits = std::array<std::uint16_t, kFrameBufWords>;

constexpr std::uint32_t kImages = HX_PSRAM_BASE + 0x100000u;   // the main image, then the others
constexpr std::uint32_t kImageStride = 0x5000u;
constexpr std::uint32_t kRxPcm = HX_PSRAM_BASE + 0x200000u;
constexpr std::uint32_t kTxPcm = HX_PSRAM_BASE + 0x201000u;
constexpr std::uint16_t kSof0 = 1u << 4, kSof1 = 1u << 5, kDmai = 1u << 3;
constexpr std::uint32_t kVocClockIndex178M = 10;

inline std::uint8_t* Mem(std::uint32_t address) { return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(HX_Uncached(address))); }
inline std::uint16_t& Word(std::uint32_t w) { return *reinterpret_cast<std::uint16_t*>(static_cast<std::uintptr_t>(HX_VOC_RAM_BASE + 2u * w)); }
inline void SetDmaWord(std::uint32_t w, std::uint32_t dma)
{
    Word(w) = static_cast<std::uint16_t>(dma);
    Word(w + 1) = static_cast<std::uint16_t>(dma >> 16);
}
inline std::int16_t* Pcm(std::uint32_t buffer, unsigned half)
{
    return reinterpret_cast<std::int16_t*>(Mem(buffer)) + half * kPcmHalfSamples;
}

struct Downlink {
    std::uint16_t mode;
    std::uint16_t type = kRxSpeechGood;
    std::uint16_t bfi = 0;
    std::uint16_t sid = 0;
    std::uint16_t dtx = 0;
    Bits bits {};
};

struct Uplink {
    std::uint16_t mode, type, sp;
    Bits bits;
};

class VocSpeechHarness {
public:
    explicit VocSpeechHarness(Chip& chip) : chip(chip)
    {
        LayImages(kCodeImages, kConstImages);
        hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
        hwp_sysCtrl->cfgClkVoc = kVocClockIndex178M;
        hwp_sysCtrl->resetClr = SYS_CTRL_RESET_VOC;
        hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
    }

    static std::uint32_t CodeAddress(std::size_t i) { return kImages + kImageStride * static_cast<std::uint32_t>(1 + i); }
    static std::uint32_t ConstAddress(std::size_t i) { return CodeAddress(kCodeImages.size() + i); }

    static void PutImage(std::uint32_t address, std::uint32_t id, std::uint32_t bytes)
    {
        std::memset(Mem(address), 0xA5, bytes);
        const VocImageHeader header {id, 1};
        std::memcpy(Mem(address), &header, sizeof(header));
    }

    void LayImages(const std::array<ImageKind, 21>& code, const std::array<ImageKind, 4>& consts)
    {
        PutImage(kImages, kMainImage.id, kMainImage.bytes);
        for (std::size_t i = 0; i < code.size(); ++i) { PutImage(CodeAddress(i), code[i].id, code[i].bytes); }
        for (std::size_t i = 0; i < consts.size(); ++i) { PutImage(ConstAddress(i), consts[i].id, consts[i].bytes); }
    }

    // Loads the main image and writes the words the firmware's open writes, gains at unity and
    // every processing step off; then starts the program. False when the load did not finish.
    bool Open(std::uint16_t eventMask = kDmai | kSof0, std::uint16_t irqgen = 2, std::uint32_t mainBytes = kMainImage.bytes)
    {
        hwp_vocCtrl->loadSource = kImages & VOC_DMA_ADDRESS_MASK;
        hwp_vocCtrl->loadSize = mainBytes | VOC_LOAD_RUN;
        Advance(kMillisecond);
        if ((hwp_vocCtrl->cause & VOC_LOAD_FINISHED) == 0) { return false; }
        hwp_vocCtrl->cause = VOC_LOAD_STATUS_CLEAR | VOC_CAUSE_ALL;
        VOC_CtrlWordPair(VOC_WORD_EVENT_MASK) = eventMask;
        for (std::uint32_t w = 0; w < 4; ++w) { Word(kWordCodeState + w) = 0xFFFF; }
        for (std::size_t i = 0; i < kCodeImages.size(); ++i) {
            SetDmaWord(kWordCodePtrTab + 2 * static_cast<std::uint32_t>(i), CodeAddress(i) & VOC_DMA_ADDRESS_MASK);
        }
        for (std::size_t i = 0; i < kConstImages.size(); ++i) {
            SetDmaWord(kWordConstPtrTab + 2 * static_cast<std::uint32_t>(i), ConstAddress(i) & VOC_DMA_ADDRESS_MASK);
        }
        SetDmaWord(kWordRxPcm, (kRxPcm & VOC_DMA_ADDRESS_MASK) | VOC_DMA_WRITE);
        SetDmaWord(kWordTxPcm, kTxPcm & VOC_DMA_ADDRESS_MASK);
        Word(kWordIrqGen) = irqgen;
        Word(kWordReset) = 1;
        Word(kWordEncMute) = Word(kWordDecMute) = 1024;
        Word(kWordInGain) = 64;
        Word(kWordOutGain) = 16;
        Word(kWordScaleInEnable) = Word(kWordScaleOutEnable) = 1;
        Word(kWordScaleIn) = Word(kWordScaleOut) = 0x4000;
        Word(kWordEncOut + kEncMode) = kModeNone;
        Word(kWordStatus) = 0;
        VOC_CtrlWordPair(VOC_WORD_CONTROL) = VOC_CONTROL_START;
        return true;
    }

    // Stops and halts the core, as the driver's close does.
    static void Close()
    {
        VOC_CtrlWordPair(VOC_WORD_CONTROL) = VOC_CONTROL_STOP;
        hwp_vocCtrl->halt = 1;
    }
    void Advance(Time t) { chip.Events().AdvanceTo(chip.Now() + t); }
    static void Raise(std::uint32_t control) { VOC_CtrlWordPair(VOC_WORD_CONTROL) = control; }
    // Waits a step out and takes its interrupt.
    bool StepInterrupted()
    {
        Advance(10 * kMillisecond);
        const bool raised = (hwp_vocCtrl->cause & VOC_CAUSE_PROGRAM) != 0;
        hwp_vocCtrl->cause = VOC_CAUSE_PROGRAM;
        return raised;
    }

    // One 20-ms frame as the voice service runs it: event 1 and event 0 at the microphone half,
    // event 0 again at the decode's interrupt. `ok` tells whether both steps interrupted with
    // their status.
    Uplink Frame(const Downlink& d, const std::int16_t* mic, Samples& speaker, bool& ok)
    {
        const unsigned half = frames++ % 2;
        std::memcpy(Pcm(kTxPcm, half), mic, sizeof(Samples));
        const std::uint16_t head[] = {d.dtx, d.mode, d.type, d.bfi, d.sid, 0, 0, 0};
        for (std::uint32_t i = 0; i < 8; ++i) { Word(kWordDecIn + i) = head[i]; }
        for (std::uint32_t i = 0; i < kFrameBufWords; ++i) { Word(kWordDecIn + kDecInBuf + i) = d.bits[i]; }
        Raise(VOC_CONTROL_EVENT1);
        Raise(VOC_CONTROL_EVENT0);
        ok = StepInterrupted() && Word(kWordStatus) == kStatusEncodeDue;
        Raise(VOC_CONTROL_EVENT0);
        ok = StepInterrupted() && Word(kWordStatus) == kStatusFrameDone && ok;
        std::memcpy(speaker.data(), Pcm(kRxPcm, half), sizeof(Samples));
        Uplink u {Word(kWordEncOut + kEncMode), Word(kWordEncOut + kEncFrameType), Word(kWordEncOut + kSp), {}};
        for (std::uint32_t i = 0; i < kFrameBufWords; ++i) { u.bits[i] = Word(kWordEncOut + kEncOutBuf + i); }
        return u;
    }

    Chip& chip;
    unsigned frames = 0;
};


}  // namespace sim::voc_speech
