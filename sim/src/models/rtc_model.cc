/*
 * Models a clock that outlives the chip: its lasting state sits in the board's RtcKeep, while the
 * model holds staged register words and queued commands. No counter ticks; the current second is
 * worked out from the board time since the last load. The load and alarm registers take effect
 * when a command is written and its delay has passed, at which point TakeCommands applies them and
 * schedules the alarm and periodic events anew. Those events set cause bits, and UpdateLine turns
 * the causes into the interrupt level.
 */
#include "sim/models/rtc_model.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "rtc.h"
#include "sim/models/intc_model.h"
#include "sim/models/sysctrl_model.h"
#include "sys_ctrl.h"

namespace sim {
namespace {
constexpr unsigned kRtcLine = 11;
constexpr std::int64_t kDay = 86400;

using std::chrono::sys_days;
constexpr sys_days kEpoch = sys_days{std::chrono::year{2000} / 1 / 1};

// Takes a field out of a word: Bits(0x0A05, 8, 4) is 10. The width must stay below 32 for the
// shift to be defined.
std::uint32_t Bits(std::uint32_t word, unsigned shift, unsigned width) { return (word >> shift) & ((1u << width) - 1u); }

// Calendar seconds of a time and a date word (the week day is not part of it). Fields out of
// range are clipped: the chip's counters cannot hold them either.
std::int64_t SecondsOf(std::uint32_t time, std::uint32_t date)
{
    const unsigned month = std::clamp(Bits(date, 8, 4), 1u, 12u);
    const auto ym = std::chrono::year{2000 + static_cast<int>(Bits(date, 16, 7))} / std::chrono::month{month};
    // The last day depends on year and month, so 31 February 2023 becomes the 28th; a month or day
    // of 0 becomes 1.
    const unsigned last = static_cast<unsigned>((ym / std::chrono::last).day());
    const auto day = std::chrono::day{std::clamp(Bits(date, 0, 5), 1u, last)};
    // Counts from the start of 2000: 01:00:00 on 2 January 2000 gives 86400 + 3600 = 90000.
    const std::int64_t days = (sys_days{ym / day} - kEpoch).count();
    return days * kDay + std::min(Bits(time, 16, 5), 23u) * 3600 + std::min(Bits(time, 8, 6), 59u) * 60 +
           std::min(Bits(time, 0, 6), 59u);
}

std::uint32_t TimeWord(std::int64_t seconds)
{
    // Expects seconds that are not negative, as SecondsOf gives them: 90000 leaves 3600, which is
    // 01:00:00.
    const std::int64_t s = seconds % kDay;
    return RtcTimeWord(static_cast<std::uint32_t>(s / 3600), static_cast<std::uint32_t>(s / 60 % 60),
                       static_cast<std::uint32_t>(s % 60));
}

std::uint32_t DateWord(std::int64_t seconds, std::uint32_t wDay)
{
    const std::chrono::year_month_day ymd {kEpoch + std::chrono::days{seconds / kDay}};
    return RtcDateWord(static_cast<std::uint32_t>(static_cast<int>(ymd.year()) - 2000),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), wDay);
}

// Board time of the start of a calendar second (which may lie in the past).
Time BoardTimeOf(const RtcKeep& rtc, std::int64_t seconds)
{
    // A load marks the start of its second. If second 1000 was loaded at board time T, second 1003
    // starts three seconds after T, and SecondsAt gives 1002 until then.
    return rtc.loadedAt + static_cast<Time>(seconds - rtc.seconds) * kUnitsPerSecond;
}

std::int64_t SecondsAt(const RtcKeep& rtc, Time boardTime)
{
    return rtc.seconds + static_cast<std::int64_t>((boardTime - rtc.loadedAt) / kUnitsPerSecond);
}
}  // namespace

RtcModel::RtcModel(Chip& chip) : RegisterBlock("RTC", REG_RTC_BASE, 0x1000), chip_(chip), board_(chip.GetBoard())
{
    // The kept state may hold an alarm, a periodic tick or a cause from before this chip was
    // powered, while the events and the line belong to the new chip and must be set up again.
    ArmAlarm();
    ArmPeriodic();
    UpdateLine();
}

// The clock is always on: a command written before the chip went off still lands.
RtcModel::~RtcModel()
{
    // Updating the kept state is enough here: the next model's constructor arms the events, and
    // AlarmDelay reads the same state while the chip is off.
    if (pending_ != 0) { ApplyPending(); }
}

std::int64_t RtcModel::Seconds() const
{
    return SecondsAt(board_.rtc, BoardNow());
}

Time RtcModel::AlarmDelay(const Board& board)
{
    const RtcKeep& rtc = board.rtc;
    // Works from the board alone, with board.clock as the present time. A negative alarm counts as
    // none, since SecondsOf does not produce one.
    if (!rtc.alarmEnabled || rtc.alarm < 0 || rtc.alarm <= SecondsAt(rtc, board.clock)) { return kNever; }
    return BoardTimeOf(rtc, rtc.alarm) - board.clock;
}

bool RtcModel::PowerOnByAlarm(Board& board)
{
    const Time delay = AlarmDelay(board);
    if (delay == kNever) { return false; }
    // Moves the board on to the alarm's second. The cause set here raises the line when the model
    // is built, and ArmAlarm then sees the alarm as reached and does not fire it again.
    board.clock += delay;
    board.rtc.causes |= RTC_STATUS_ALARM;
    board.resetCause = SYS_CTRL_RESET_CAUSE_ALARM;
    return true;
}

// An alarm matches once, at the start of its second; one set in the past never fires.
void RtcModel::ArmAlarm()
{
    // Cancelled first, so that a changed alarm or clock does not leave the earlier event in the
    // queue.
    chip_.Events().Cancel(alarm_);
    const RtcKeep& rtc = board_.rtc;
    if (!rtc.alarmEnabled || rtc.alarm < 0 || rtc.alarm <= Seconds()) { return; }
    // Subtracting board_.clock turns board time into the chip's own event time.
    alarm_ = chip_.Events().At(BoardTimeOf(rtc, rtc.alarm) - board_.clock, [this] {
        alarm_ = EventQueue::kNone;
        board_.rtc.causes |= RTC_STATUS_ALARM;
        UpdateLine();
    });
}

void RtcModel::ArmPeriodic()
{
    chip_.Events().Cancel(periodic_);
    if (!board_.rtc.periodicOn) { return; }
    // Fires at the next start of a calendar second, not one second after the call; each firing
    // then arms the following one.
    periodic_ = chip_.Events().At(BoardTimeOf(board_.rtc, Seconds() + 1) - board_.clock, [this] {
        board_.rtc.causes |= RTC_STATUS_PERIODIC;
        UpdateLine();
        ArmPeriodic();
    });
}

void RtcModel::TakeCommands()
{
    take_ = EventQueue::kNone;
    // Applied before arming: a time load moves both the current second and the second boundaries
    // from which the events are worked out.
    ApplyPending();
    ArmAlarm();
    ArmPeriodic();
}

void RtcModel::ApplyPending()
{
    RtcKeep& rtc = board_.rtc;
    if (pending_ & RTC_CMD_LOAD_TIME) {
        rtc.programmed = true;
        // The new time starts when the command lands, not when it was written. The staged words
        // are read at this moment too, so a change to them during the delay still counts.
        rtc.loadedAt = BoardNow();
        rtc.seconds = SecondsOf(loadTime_, loadDate_);
        rtc.wDay = Bits(loadDate_, 24, 3);
    }
    if (pending_ & RTC_CMD_LOAD_ALARM) { rtc.alarm = SecondsOf(alarmTime_, alarmDate_); }
    if (pending_ & RTC_CMD_ALARM_ENABLE) { rtc.alarmEnabled = true; }
    pending_ = 0;
}

void RtcModel::UpdateLine()
{
    const RtcKeep& rtc = board_.rtc;
    // A periodic cause holds the line up just while the tick is switched on; an alarm cause does
    // so until it is cleared.
    const bool periodic = rtc.periodicOn && (rtc.causes & RTC_STATUS_PERIODIC) != 0;
    chip_.Model<IntcModel>().SetLevel(kRtcLine, periodic || (rtc.causes & RTC_STATUS_ALARM) != 0);
}

Time RtcModel::NextChange(std::uint32_t offset) const
{
    switch (offset) {
    case offsetof(HWP_RTC_T, cmd):
    case offsetof(HWP_RTC_T, status):  return pending_ != 0 ? pendingUntil_ : kNever;
    case offsetof(HWP_RTC_T, curTime): return BoardTimeOf(board_.rtc, Seconds() + 1) - board_.clock;
    default:                           return kNever;
    }
}

std::uint32_t RtcModel::Read(std::uint32_t offset)
{
    const RtcKeep& rtc = board_.rtc;
    switch (offset) {
    case offsetof(HWP_RTC_T, cmd): return pending_;
    case offsetof(HWP_RTC_T, status): {
        std::uint32_t status = rtc.causes;
        // Shortcut: the wake-up logic reports done as soon as the power-on hold is taken.
        if (chip_.Model<SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, wakeup)) != 0) { status |= RTC_STATUS_WAKEUP_DONE; }
        if (!rtc.programmed) { status |= RTC_STATUS_NOT_PROG; }
        return status;
    }
    case offsetof(HWP_RTC_T, loadTime):  return loadTime_;
    case offsetof(HWP_RTC_T, loadDate):  return loadDate_;
    case offsetof(HWP_RTC_T, curTime):   return TimeWord(Seconds());
    case offsetof(HWP_RTC_T, curDate): {
        const std::int64_t now = Seconds();
        // Counts the midnights passed, not full days since the load: loaded at 23:00 with week day
        // 6 and read two hours later, the difference is 1 and the week day wraps to 0.
        const std::int64_t days = now / kDay - rtc.seconds / kDay;
        return DateWord(now, static_cast<std::uint32_t>((rtc.wDay + days) % 7));
    }
    case offsetof(HWP_RTC_T, alarmTime): return alarmTime_;
    case offsetof(HWP_RTC_T, alarmDate): return alarmDate_;
    default:                             return Unmapped(offset);
    }
}

void RtcModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_RTC_T, loadTime):  loadTime_ = value; return;
    case offsetof(HWP_RTC_T, loadDate):  loadDate_ = value; return;
    case offsetof(HWP_RTC_T, alarmTime): alarmTime_ = value; return;
    case offsetof(HWP_RTC_T, alarmDate): alarmDate_ = value; return;
    case offsetof(HWP_RTC_T, cmd):       break;
    default:                             Unmapped(offset, "write"); return;
    }
    constexpr std::uint32_t kKnown = RTC_CMD_LOAD_TIME | RTC_CMD_LOAD_ALARM | RTC_CMD_ALARM_ENABLE | RTC_CMD_CLR_ALARM |
                                     RTC_CMD_CLR_PERIODIC | RTC_CMD_PERIODIC_ON | RTC_CMD_PERIODIC_OFF;
    // One unknown bit rejects the whole word before any part of it has acted.
    if (value & ~kKnown) { Unmapped(offset, "write of an unknown command"); return; }
    RtcKeep& rtc = board_.rtc;
    // Clearing causes and switching the tick act at once; the loads and the alarm enable below
    // wait for the 32 kHz clock.
    if (value & RTC_CMD_CLR_ALARM) { rtc.causes &= ~RTC_STATUS_ALARM; }
    if (value & RTC_CMD_CLR_PERIODIC) { rtc.causes &= ~RTC_STATUS_PERIODIC; }
    if (value & (RTC_CMD_PERIODIC_ON | RTC_CMD_PERIODIC_OFF)) {
        // If a word asks for both on and off, on wins.
        rtc.periodicOn = (value & RTC_CMD_PERIODIC_ON) != 0;
        ArmPeriodic();
    }
    const std::uint32_t loads = value & (RTC_CMD_LOAD_TIME | RTC_CMD_LOAD_ALARM | RTC_CMD_ALARM_ENABLE);
    if (loads != 0) {
        pending_ |= loads;
        // Lands on the second clock edge from now: written at 5.3 periods it takes effect at 7, so
        // the wait is more than one period and at most two.
        pendingUntil_ = (chip_.Now() / kPeriod32k + 2) * kPeriod32k;
        // A further command during the wait joins those already pending and restarts the delay for
        // all of them.
        chip_.Events().Cancel(take_);
        take_ = chip_.Events().At(pendingUntil_, [this] { TakeCommands(); });
    }
    UpdateLine();
}

}  // namespace sim
