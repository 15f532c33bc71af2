// Timer block: the OS timer (one-shot countdown of 16384 Hz ticks, interrupt line 10), the
// watchdog (32768 Hz periods; expiry resets the chip) and the up-time counter. Counters are
// computed from simulated time when read: an idle hour is one event, not 59 M ticks.
#pragma once

#include <cstdint>

#include "sim/bus.h"
#include "sim/event_queue.h"
#include "sim/time.h"

namespace sim {

class Chip;

class TimerModel : public RegisterBlock {
public:
    explicit TimerModel(Chip& chip);

    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    std::uint64_t NextChange(std::uint32_t offset) const override;

    // Ticks of 1/16384 s since reset, plus the offset below.
    std::uint32_t UpTime() const { return static_cast<std::uint32_t>(TickIndex()) + upTimeOffset_; }
    // When the up-time next changes: the firmware's waits poll it, and the bus answers those reads
    // before its address decode.
    static constexpr std::uint32_t kUpTimeOffset = 0x14;
    Time NextUpTimeChange() const { return (TickIndex() + 1) * kTick; }
    // Lets a test start the up-time counter anywhere, near its wrap for instance.
    void SetUpTime(std::uint32_t value);
    bool OsTimerRunning() const { return osExpiry_ != EventQueue::kNone; }
    bool WatchdogRunning() const { return wdExpiry_ != EventQueue::kNone; }
    std::uint32_t WatchdogPeriod() const { return wdPeriod_; }

private:
    // The firmware polls the up-time in its waits, several reads a tick, and a 64-bit division is
    // a library call on the 32-bit host: the tick last found is kept, and a time inside it needs
    // none.
    std::uint64_t TickIndex() const
    {
        const Time now = events_.Now();
        if (now - tickStart_ >= kTick) { MoveTick(now); }
        return tick_;
    }
    // Moves the kept tick to the one holding `now`; out of line, so that a read inside the kept
    // tick stays short.
    [[gnu::noinline]] void MoveTick(Time now) const;
    void ArmOsTimer(std::uint32_t count);
    void OnOsExpiry();
    void ArmWatchdog();
    void UpdateLine();

    Chip& chip_;
    const EventQueue& events_;
    std::uint32_t upTimeOffset_ = 0;
    EventQueue::Handle osExpiry_ = EventQueue::kNone;
    std::uint64_t osExpiryTick_ = 0;
    std::uint32_t osCtrl_ = 0;
    EventQueue::Handle wdExpiry_ = EventQueue::kNone;
    std::uint32_t wdPeriod_ = 0;
    std::uint32_t irqMask_ = 0;
    std::uint32_t irqCause_ = 0;
    mutable std::uint64_t tick_ = 0;      // the tick of the last time read, and its start
    mutable Time tickStart_ = 0;
};

}  // namespace sim
