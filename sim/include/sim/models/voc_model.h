// The VoC, the chip's voice co-processor, modelled by what the main processor sees of it: its
// control block (interrupt causes and mask, the code-load DMA, the halt), its reset in system
// control, its RAM window with the control page, its wake-up events and its interrupt (line 5).
//
// A program is an image carried as data that begins with a VocImageHeader. The code-load DMA
// hands the image to the model, which starts the matching program (C++ beside the model, found
// by the header's id) when the firmware writes the start command to the control word. A program
// works frame by frame: each wake-up event the mask lets through runs one frame, which costs the
// program's cycles at the VoC clock (system control's VoC clock index); its effects (VoC RAM,
// main memory through the DMA words the firmware gave it) land when the frame ends.
// Wake-up events latch, as the VoC's event register does: raising a latched event again changes
// nothing. Software event e wakes the VoC when the event mask holds its software bit (4 + e) or
// bit e; a latched event the mask does not let through waits for one that it does, and the
// frame then sees both.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bus.h"
#include "sim/event_queue.h"

namespace sim {

class Chip;

// The first words of every VoC image.
struct VocImageHeader {
    std::uint32_t programId;
    std::uint32_t version;
};

// What a program reaches of the VoC: its RAM (16-bit words) and main memory through DMA words.
class VocCore {
public:
    virtual ~VocCore() = default;
    virtual std::uint16_t Word(std::uint32_t w) const = 0;
    virtual void SetWord(std::uint32_t w, std::uint16_t value) = 0;
    // A DMA address word's buffer, `bytes` long; null (and a fault reported) where the word names
    // no memory, or a write through a word without the write flag.
    virtual std::uint8_t* Dma(std::uint32_t dmaWord, std::uint32_t bytes, bool write) = 0;
    // A model error: the program found the firmware's words wrong.
    virtual void Fault(std::string_view text) = 0;
    // A line of the model's trace (kept for the tests).
    virtual void Trace(const std::string& text) = 0;
    // The DMA word held in two VoC words (low word first).
    std::uint32_t DmaWord(std::uint32_t w) const { return Word(w) | static_cast<std::uint32_t>(Word(w + 1)) << 16; }
};

// Bits of the latched wake-up events a frame sees.
constexpr unsigned kVocEvent0 = 1u << 0;
constexpr unsigned kVocEvent1 = 1u << 1;

class VocProgram {
public:
    virtual ~VocProgram() = default;
    // The firmware started the program (its words are written); `image` is the loaded image.
    virtual void Start(VocCore&, std::span<const std::uint8_t> /*image*/) {}
    // One frame for the latched events (kVocEvent0, kVocEvent1): does the frame's work and returns
    // its cost in VoC cycles, whether it raises the program's interrupt cause, and the events
    // raised while it ran that the program drops at its end (it clears them before waiting).
    struct FrameResult {
        std::uint32_t cycles;
        bool raiseIrq;
        unsigned dropAtEnd = 0;
    };
    virtual FrameResult Frame(VocCore& core, unsigned events) = 0;
};

// The programs the model can run, by image id.
struct VocProgramEntry {
    std::uint32_t programId;
    std::unique_ptr<VocProgram> (*make)();
};
std::span<const VocProgramEntry> VocPrograms();

// The test program: each frame copies `count` 16-bit samples from one main-memory buffer to
// another, scaled by a Q8 gain. Parameters at VoC words 0-5: source DMA word (0-1), destination
// DMA word (2-3), count (4), gain (5); word 6 counts the frames done.
constexpr std::uint32_t kVocScaledCopyId = 0x53434F50u;   // "SCOP"
constexpr std::uint32_t kVocScaledCopyCyclesPerFrame = 1000;   // plus 2 per sample

class VocModel : public RegisterBlock {
public:
    explicit VocModel(Chip& chip);
    ~VocModel() override;
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // For the tests.
    bool Halted() const { return halted_; }
    bool Running() const { return running_; }
    std::uint32_t LoadedProgramId() const { return loadedId_; }
    std::uint32_t Loads() const { return loads_; }
    std::uint32_t FramesRun() const { return framesRun_; }
    std::uint32_t ClockHz() const;
    // Raises causes as the VoC's own DMA or program would.
    void RaiseCause(std::uint32_t bits);
    // The program's trace lines (the first kTraceLines).
    const std::vector<std::string>& TraceLines() const { return trace_; }
    static constexpr std::size_t kTraceLines = 256;
    // The control page word as the VoC holds it.
    std::uint16_t ControlWord(std::uint32_t w) const { return page_[w - kPageFirst]; }

private:
    static constexpr std::uint32_t kPageFirst = 0xF800;
    class ControlPage;
    class Core;

    void OnReset(bool inReset);
    void LoadDone();
    void PageWrite(std::uint32_t w, std::uint16_t value);
    void Wake(unsigned event);
    bool WakesUp() const;
    void RunNextFrame();
    void UpdateIrq();
    void Stop();

    Chip& chip_;
    std::unique_ptr<ControlPage> pageBlock_;
    std::unique_ptr<Core> core_;
    std::array<std::uint16_t, 0x10000 - kPageFirst> page_ {};
    std::uint32_t cause_ = 0, mask_ = 0, loadStatus_ = 0;
    std::uint32_t loadSize_ = 0, loadCfg_ = 0, loadSource_ = 0;
    bool loadBusy_ = false;
    bool halted_ = true;
    bool running_ = false;
    bool frameBusy_ = false;
    unsigned latched_ = 0;   // kVocEvent0, kVocEvent1
    std::vector<std::string> trace_;
    std::vector<std::uint8_t> image_;
    std::uint32_t loadedId_ = 0;
    std::uint32_t loads_ = 0;
    std::uint32_t framesRun_ = 0;
    std::unique_ptr<VocProgram> program_;
    EventQueue::Handle loadEvent_ = EventQueue::kNone;
    EventQueue::Handle frameEvent_ = EventQueue::kNone;
};

}  // namespace sim
