// Time control unit: a quarter-bit counter that wraps after the wrap value (raising the frame
// interrupt, line 2) and 60 event slots. The slots the firmware writes are the programmed area:
// the physical layer fills it during frame N with the events of frame N+1. At each wrap the
// programmed area is latched into the active area, whose events fire once when the counter
// reaches their counts, and the programmed area is emptied for the next frame. Events 37 and 38
// raise interrupt lines 0 and 1; events 0-11 drive TCO pins 0-5 and events 22 and 23 TCO 11
// (the transceiver's power-down line); every fired event is logged and
// passed to the listeners (radio and BCPU models).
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
    static constexpr std::uint32_t kPuCtrlOffset = 0x48;
    std::uint32_t PuCtrl() const { return puCtrl_; }
    const std::vector<Fired>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    void AddListener(Listener l) { listeners_.push_back(std::move(l)); }
    // Called at every wrap, after the frame interrupt and before the events of count 0.
    void AddWrapListener(std::function<void()> l) { wrapListeners_.push_back(std::move(l)); }

private:
    Time TimeOfCount(std::uint32_t count) const;
    void StartSegment(std::uint32_t count);
    void ScheduleNext();
    void OnAction();
    void FireSlotsAt(std::uint32_t count);
    void Latch();
    void Fire(std::uint32_t id, std::uint32_t count);

    Chip& chip_;
    bool running_ = false;
    std::uint32_t ctrl_ = 0;
    std::uint32_t wrap_;
    std::uint32_t stoppedCount_ = 0;
    Time segmentStart_ = 0;              // time at which the counter held segmentCount_
    std::uint32_t segmentCount_ = 0;
    EventQueue::Handle next_ = EventQueue::kNone;
    std::array<std::uint32_t, 60> slots_;     // programmed: what the firmware reads and writes
    std::array<std::uint32_t, 60> active_;    // latched at the last wrap: what fires this frame
    std::uint32_t tco_ = 0;
    std::uint32_t tcoPolarity_ = 0;
    std::uint32_t sysClkCfg_ = 0;
    std::uint32_t puCtrl_ = 0;
    std::uint64_t wraps_ = 0;
    std::vector<Fired> log_;
    std::vector<Listener> listeners_;
    std::vector<std::function<void()>> wrapListeners_;
};

}  // namespace sim
