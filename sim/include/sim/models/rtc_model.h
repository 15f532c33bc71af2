// The real-time clock: the calendar and alarm of the board's RtcKeep, on simulated time, with
// its interrupt on line 11. A load of the time or the alarm is taken at the second 32 kHz edge
// after the command, as the clock domain crossing does on the chip.
#pragma once

#include <cstdint>

#include "sim/bus.h"
#include "sim/chip.h"
#include "sim/event_queue.h"

namespace sim {

class RtcModel : public RegisterBlock {
public:
    explicit RtcModel(Chip& chip);
    ~RtcModel() override;
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    Time NextChange(std::uint32_t offset) const override;

    // The calendar's seconds since 2000-01-01 00:00:00 now.
    std::int64_t Seconds() const;

    // With the chip switched off: the time from the board's clock to the alarm that will switch
    // the module on, kNever when no enabled alarm lies ahead.
    static Time AlarmDelay(const Board& board);
    // Switches the module on by its alarm: the board's clock moves to the alarm, whose cause is
    // then pending, and the next chip starts with the alarm reset cause. False when no alarm lies
    // ahead.
    static bool PowerOnByAlarm(Board& board);

private:
    Time BoardNow() const { return board_.clock + chip_.Now(); }
    void TakeCommands();
    void ApplyPending();
    void ArmAlarm();
    void ArmPeriodic();
    void UpdateLine();

    Chip& chip_;
    Board& board_;
    std::uint32_t pending_ = 0;        // RTC_CMD_LOAD_TIME / LOAD_ALARM / ALARM_ENABLE not yet taken
    Time pendingUntil_ = 0;
    std::uint32_t loadTime_ = 0, loadDate_ = 0, alarmTime_ = 0, alarmDate_ = 0;
    EventQueue::Handle take_ = EventQueue::kNone;
    EventQueue::Handle alarm_ = EventQueue::kNone;
    EventQueue::Handle periodic_ = EventQueue::kNone;
};

}  // namespace sim
