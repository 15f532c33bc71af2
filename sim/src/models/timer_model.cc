/*
 * Answers up-time and OS timer reads from simulated time, so nothing runs per tick; just the OS
 * timer and watchdog expiries sit in the event queue. Both counters use one cached tick index,
 * which keeps them stepping on the same edges. An OS timer expiry latches a cause that drives the
 * interrupt line through the mask until a write clears it, while a watchdog expiry resets the
 * chip.
 */
#include "sim/models/timer_model.h"

#include <cstddef>

#include "sim/chip.h"
#include "sim/models/intc_model.h"
#include "sys_ctrl.h"
#include "timer.h"

namespace sim {
static_assert(TimerModel::kUpTimeOffset == offsetof(HWP_TIMER_T, upTime));

namespace {
constexpr unsigned kOsTimerLine = 10;
}

TimerModel::TimerModel(Chip& chip) : RegisterBlock("timers", REG_TIMER_BASE, 0x1000), chip_(chip), events_(chip.Events())
{
    AnswerInPlace(0, Size());   // counters read, timers armed: nothing fires here
}

// One tick on, where a wait's jump to the next change lands, needs no division either.
void TimerModel::MoveTick(Time now) const
{
    // Call this only once the kept tick is over, since this branch steps on without checking. With
    // tick 5 kept, a time of 6.5 ticks is 1.5 past its start and gives 6; 7.2 ticks is 2.2 past
    // and takes the division.
    if (now - tickStart_ < 2 * kTick) {
        ++tick_;
        tickStart_ += kTick;
    } else {   // later, or a time before the one kept
        tick_ = now / kTick;
        tickStart_ = tick_ * kTick;
    }
}

void TimerModel::SetUpTime(std::uint32_t value)
{
    // Unsigned wrap is intended: setting 10 at tick 1000 stores 2^32 - 990, and adding the tick
    // index gives 10 again.
    upTimeOffset_ = value - static_cast<std::uint32_t>(TickIndex());
}

// The countdown moves on the edges of the 16384 Hz clock, as the up-time does, so the timer
// expires exactly `count` up-time ticks after it was loaded.
void TimerModel::ArmOsTimer(std::uint32_t count)
{
    chip_.Events().Cancel(osExpiry_);
    // Counted from the current tick's start, not from now: a count of 1 loaded halfway through
    // tick 100 expires half a tick later, at the start of 101.
    osExpiryTick_ = TickIndex() + count;
    osExpiry_ = chip_.Events().At(osExpiryTick_ * kTick, [this] { OnOsExpiry(); });
}

void TimerModel::OnOsExpiry()
{
    osExpiry_ = EventQueue::kNone;
    // One-shot: the timer stays stopped until the next start command. The cause is latched even
    // while masked.
    osCtrl_ = 0;
    irqCause_ |= TIMER_IRQ_OS;
    UpdateLine();
}

void TimerModel::ArmWatchdog()
{
    chip_.Events().Cancel(wdExpiry_);
    // The period is taken here, so a new wdPeriod counts from the next start or reload.
    wdExpiry_ = chip_.Events().After(Time{wdPeriod_} * kPeriod32k, [this] {
        wdExpiry_ = EventQueue::kNone;
        chip_.Reset(SYS_CTRL_RESET_CAUSE_WATCHDOG);
    });
}

void TimerModel::UpdateLine()
{
    chip_.Model<IntcModel>().SetLevel(kOsTimerLine, (irqCause_ & irqMask_ & TIMER_IRQ_OS) != 0);
}

Time TimerModel::NextChange(std::uint32_t offset) const
{
    // The other registers change by a write or an event, not by time passing alone.
    if (offset == offsetof(HWP_TIMER_T, upTime) || (offset == offsetof(HWP_TIMER_T, osTimerValue) && OsTimerRunning())) {
        return NextUpTimeChange();
    }
    return kNever;
}

std::uint32_t TimerModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_TIMER_T, osTimerCtrl):  return osCtrl_;
    case offsetof(HWP_TIMER_T, osTimerValue):
        return OsTimerRunning() ? static_cast<std::uint32_t>(osExpiryTick_ - TickIndex()) : 0;
    case offsetof(HWP_TIMER_T, wdCtrl):       return WatchdogRunning() ? WD_RUNNING : 0;
    case offsetof(HWP_TIMER_T, wdPeriod):     return wdPeriod_;
    case offsetof(HWP_TIMER_T, upTime):       return UpTime();
    case offsetof(HWP_TIMER_T, irqMaskSet):   return irqMask_;
    case offsetof(HWP_TIMER_T, irqCause):     return irqCause_;
    default:                                  return Unmapped(offset);
    }
}

void TimerModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_TIMER_T, osTimerCtrl):
        if (value == 0) {
            chip_.Events().Cancel(osExpiry_);
            osCtrl_ = 0;
        } else if ((value & ~OS_TIMER_MAX_COUNT) == OS_TIMER_START) {
            osCtrl_ = value;
            ArmOsTimer(value & OS_TIMER_MAX_COUNT);
        } else {
            Unmapped(offset, "write of an unknown OS timer command");
        }
        break;
    case offsetof(HWP_TIMER_T, wdCtrl):
        if (value == WD_START) { ArmWatchdog(); }
        else if (value == WD_RELOAD) { if (WatchdogRunning()) { ArmWatchdog(); } }
        else if (value == WD_STOP) { chip_.Events().Cancel(wdExpiry_); }
        else { Unmapped(offset, "write of an unknown watchdog command"); }
        break;
    case offsetof(HWP_TIMER_T, wdPeriod):   wdPeriod_ = value & WD_MAX_PERIOD; break;
    // Unmasking a cause that is already latched raises the line at once.
    case offsetof(HWP_TIMER_T, irqMaskSet): irqMask_ |= value; UpdateLine(); break;
    case offsetof(HWP_TIMER_T, irqMaskClr): irqMask_ &= ~value; UpdateLine(); break;
    case offsetof(HWP_TIMER_T, irqClr):     irqCause_ &= ~value; UpdateLine(); break;
    default:                                Unmapped(offset, "write"); break;
    }
}

}  // namespace sim
