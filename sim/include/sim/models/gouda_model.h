// The LCD controller: composes up to three layers (RGB565, RGBA, UYVY, YUYV, IYUV, each with a
// layer alpha and a colour key) over a background colour inside the region of interest, and
// sends the result to the panel behind chip select 0 or the serial link, or into RAM with a gap
// after each line. A blit keeps the busy bits for a time proportional to its pixels and ends with
// the end-of-frame interrupt (line 27). Single accesses reach the panel at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/event_queue.h"
#include "sim/models/lcd_panel.h"
#include "sim/time.h"

namespace sim {

class Chip;

// The blit's command and data slots, in the controller's own RAM.
class GoudaSlotsModel : public RegisterBlock {
public:
    explicit GoudaSlotsModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    void Write16(std::uint32_t offset, std::uint16_t value) override;

    struct Slot {
        bool isData = false;
        std::uint16_t value = 0;
    };
    const Slot& At(unsigned i) const { return slots_.at(i); }

private:
    std::array<Slot, 32> slots_ {};
};

class GoudaModel : public RegisterBlock {
public:
    // The controller's pace: one pixel composed and sent every kPixelTime.
    static constexpr Time kPixelTime = kMicrosecond / 50;
    static constexpr Time kSingleAccessTime = kMicrosecond;

    explicit GoudaModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    std::uint32_t Timing() const { return Word(kTiming); }
    // Every value the timing register was given, in order.
    const std::vector<std::uint32_t>& TimingWrites() const { return timingWrites_; }
    LcdPanel& Panel() { return panel_; }
    const LcdPanel& Panel() const { return panel_; }
    std::uint32_t Word(std::uint32_t offset) const { return regs_.at(offset / 4); }
    std::uint32_t Blits() const { return blits_; }
    std::uint32_t BlitsRefusedBusy() const { return refusedBusy_; }
    // The panel's frame is written here as PNG at the end of a run (and whenever asked).
    void SetPngPath(std::string path) { pngPath_ = std::move(path); }
    bool WritePng() const { return !pngPath_.empty() && panel_.WritePng(pngPath_); }

private:
    static constexpr std::uint32_t kTiming = 0x80;
    void Start();
    void Finish();
    std::vector<std::uint16_t> Compose() const;
    void SingleAccess(std::uint32_t value);
    void UpdateLine();

    Chip& chip_;
    std::array<std::uint32_t, 0x98 / 4> regs_ {};
    std::uint32_t status_ = 0;
    std::uint32_t eof_ = 0;
    std::uint32_t readWord_ = 0;      // the panel's answer to the last read strobe
    std::uint32_t lastCtrl_ = 0;
    LcdPanel panel_;
    EventQueue::Handle done_ = EventQueue::kNone;
    EventQueue::Handle busDone_ = EventQueue::kNone;
    std::vector<std::uint32_t> timingWrites_;
    std::uint32_t blits_ = 0;
    std::uint32_t refusedBusy_ = 0;
    std::string pngPath_;
};

}  // namespace sim
