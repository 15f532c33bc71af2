// Time control unit: a quarter-bit counter that wraps after the wrap value (raising the frame
// interrupt, line 2) and 60 event slots. The slots the firmware writes are the programmed area:
// the physical layer fills it during frame N with the events of frame N+1. At each wrap the
// programmed area is latched into the active area, whose events fire once when the counter
// reaches their counts, and the programmed area is emptied for the next frame. Events 37 and 38
// raise interrupt lines 0 and 1; events 0-11 drive TCO pins 0-5 and events 22 and 23 TCO 11
// (the transceiver's power-down line); every fired event is logged and
// passed to the listeners (radio and BCPU models).
//
// The low-power synchroniser (LPS, registers +0x28 to +0x58, interrupt line 23) lives in the same
// block: it measures the 32 kHz clock against the 26 MHz reference, and, once the firmware hands
// it a calibrated rate, takes over the frame count for a number of frames during which no frame
// interrupt comes. The model jumps across those frames with one event, and gives the count back to
// the TCU at the last one with the frame interrupt and cause bit 1. Its power-up machine answers
// the firmware's deep-sleep steps: power-up started (cause bit 3), power-up done (cause bit 2).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/bus.h"
#include "sim/event_queue.h"

namespace sim {

class Chip;

class TcuModel : public RegisterBlock {
public:
    struct Fired {
        Time at;
        std::uint64_t frame;      // wraps since reset
        std::uint32_t id;
        std::uint32_t count;
    };
    using Listener = std::function<void(const Fired&)>;

    explicit TcuModel(Chip& chip);

    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    // The running counter moves on every quarter bit.
    std::uint64_t NextChange(std::uint32_t offset) const override;

    std::uint32_t Count() const;
    bool Running() const { return running_; }
    std::uint64_t Wraps() const { return wraps_; }
    std::uint32_t TcoPins() const { return tco_; }
    // The low-power synchroniser's power-up control (+0x48), the board's analog control word.
    std::uint32_t PuCtrl() const { return puCtrl_; }
    // The LPS as the tests see it: frames taken over now, and the skips it ran.
    bool LpsSkipping() const { return skipping_; }
    std::uint64_t SkipsDone() const { return skipsDone_; }
    std::uint32_t LpsCause() const { return lpsCause_; }
    // The 32 kHz crystal's error as the calibration sees it: added to every measured count.
    void SetCalibrationOffset(std::int32_t offset) { calibOffset_ = offset; }
    const std::vector<Fired>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // A listener hears the events whose ids its set holds (EventSet(13, 21)), or every event,
    // in the order the listeners were added. Most models wait for one or two of the frame's
    // events: the others pass them by without a call.
    template <typename... Id>
    static constexpr std::uint64_t EventSet(Id... ids) { return ((std::uint64_t{1} << ids) | ...); }
    void AddListener(std::uint64_t ids, Listener l) { listeners_.push_back({ids, std::move(l)}); }
    void AddListener(Listener l) { AddListener(~std::uint64_t{0}, std::move(l)); }
    // Called at every wrap, after the frame interrupt and before the events of count 0.
    void AddWrapListener(std::function<void()> l) { wrapListeners_.push_back(std::move(l)); }

private:
    Time TimeOfCount(std::uint32_t count) const;
    void StartSegment(std::uint32_t count);
    void ScheduleNext();
    void OnAction();
    void FireSlotsAt(std::uint32_t count);
    void Latch();
    void ClearSlots();
    void Fire(std::uint32_t id, std::uint32_t count);
    // The LPS (tcu_lps.cc).
    std::uint32_t LpsRead(std::uint32_t offset);
    void LpsWrite(std::uint32_t offset, std::uint32_t value);
    void WriteLpsCtrl(std::uint32_t value);
    void WritePuCtrl(std::uint32_t value);
    std::uint32_t LpsStatus() const;
    bool PowerDownArmed() const;
    std::uint32_t ElapsedFrames() const;
    bool BeginSkipAtWrap();
    void ScheduleSkipEnd();
    void EndSkip();
    void RaiseLpsCause(std::uint32_t bits);
    void UpdateLpsLine();

    Chip& chip_;
    bool running_ = false;
    std::uint32_t ctrl_ = 0;
    std::uint32_t wrap_;
    std::uint32_t stoppedCount_ = 0;
    Time segmentStart_ = 0;              // time at which the counter held segmentCount_
    std::uint32_t segmentCount_ = 0;
    EventQueue::Handle next_ = EventQueue::kNone;
    std::array<std::uint32_t, 60> slots_;     // programmed: what the firmware reads and writes
    std::uint64_t written_ = 0;               // the slots written since the last latch, by bit
    // Latched at the last wrap: what fires this frame, in the order it fires (by count, then by
    // slot), found once per frame rather than at every action.
    std::array<std::uint32_t, 60> activeByCount_;
    std::uint32_t activeEvents_ = 0;
    std::uint32_t tco_ = 0;
    std::uint32_t tcoPolarity_ = 0;
    std::uint32_t sysClkCfg_ = 0;
    std::uint32_t puCtrl_ = 0;
    // LPS registers and state.
    std::uint32_t lpsCtrl_ = 0;
    std::uint32_t skipCounts_ = 0;
    std::uint32_t calibLength_ = 0;      // +0x34: 32 kHz periods - 1 of a calibration window
    std::uint32_t lpsFrameRef_ = 0;      // +0x38
    std::uint32_t lpsRate_ = 0;          // +0x3C: system clocks per 32 kHz period, 16.16
    std::uint32_t calibResult_ = 0;
    std::uint32_t puTimings_ = 0;
    std::uint32_t puState_ = 0;
    std::uint32_t lpsCause_ = 0;
    std::int32_t calibOffset_ = 0;
    bool calibRunning_ = false;
    Time calibDoneAt_ = kNever;
    bool takeoverArmed_ = false;         // the TCU's frame ends at the wrap, the LPS counts on
    bool skipping_ = false;
    Time skipCut_ = 0;                   // end of the cut frame in the TCU's phase (boundary 1)
    std::uint32_t skipFrames_ = 0;       // frames taken over when the skip ends
    std::uint32_t elapsed_ = 0;          // frames counted by the last skip, once ended
    std::uint64_t skipsDone_ = 0;
    EventQueue::Handle skipEnd_ = EventQueue::kNone;
    EventQueue::Handle puDone_ = EventQueue::kNone;
    std::uint64_t wraps_ = 0;
    std::vector<Fired> log_;
    struct Subscribed { std::uint64_t ids; Listener listener; };
    std::vector<Subscribed> listeners_;
    std::vector<std::function<void()>> wrapListeners_;
};

}  // namespace sim
