#include "sim/models/timer_model.h"

#include <cstddef>

#include "sim/chip.h"
#include "sim/models/intc_model.h"
#include "sys_ctrl.h"
#include "timer.h"

namespace sim {
namespace {
constexpr unsigned kOsTimerLine = 10;
}

TimerModel::TimerModel(Chip& chip) : RegisterBlock("timers", REG_TIMER_BASE, 0x1000), chip_(chip)
{
    AnswerInPlace(0, Size());   // counters read, timers armed: nothing fires here
}

namespace {

// Moves the kept tick (index and start) to the one holding `now`: one tick on, where a wait's jump
// to the next change lands, needs no division either. Out of line, so that a read inside the kept
// tick stays short.
[[gnu::noinline]] void MoveTick(Time now, std::uint64_t& tick, Time& tickStart)
{
    if (now - tickStart < 2 * kTick) {
        ++tick;
        tickStart += kTick;
    } else {   // later, or a time before the one kept
        tick = now / kTick;
        tickStart = tick * kTick;
    }
}

}  // namespace

// The firmware polls the up-time in its waits, several reads a tick, and a 64-bit division is a
// library call on the 32-bit host: the tick last found is kept, and a time inside it needs none.
std::uint64_t TimerModel::TickIndex() const
{
    const Time now = chip_.Now();
    if (now - tickStart_ >= kTick) { MoveTick(now, tick_, tickStart_); }
    return tick_;
}

std::uint32_t TimerModel::UpTime() const
{
    return static_cast<std::uint32_t>(TickIndex()) + upTimeOffset_;
}

void TimerModel::SetUpTime(std::uint32_t value)
{
    upTimeOffset_ = value - static_cast<std::uint32_t>(TickIndex());
}

// The countdown moves on the edges of the 16384 Hz clock, as the up-time does, so the timer
// expires exactly `count` up-time ticks after it was loaded.
void TimerModel::ArmOsTimer(std::uint32_t count)
{
    chip_.Events().Cancel(osExpiry_);
    osExpiryTick_ = TickIndex() + count;
    osExpiry_ = chip_.Events().At(osExpiryTick_ * kTick, [this] { OnOsExpiry(); });
}

void TimerModel::OnOsExpiry()
{
    osExpiry_ = EventQueue::kNone;
    osCtrl_ = 0;
    irqCause_ |= TIMER_IRQ_OS;
    UpdateLine();
}

void TimerModel::ArmWatchdog()
{
    chip_.Events().Cancel(wdExpiry_);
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
    if (offset == offsetof(HWP_TIMER_T, upTime) || (offset == offsetof(HWP_TIMER_T, osTimerValue) && OsTimerRunning())) {
        return (TickIndex() + 1) * kTick;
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
    case offsetof(HWP_TIMER_T, irqMaskSet): irqMask_ |= value; UpdateLine(); break;
    case offsetof(HWP_TIMER_T, irqMaskClr): irqMask_ &= ~value; UpdateLine(); break;
    case offsetof(HWP_TIMER_T, irqClr):     irqCause_ &= ~value; UpdateLine(); break;
    default:                                Unmapped(offset, "write"); break;
    }
}

}  // namespace sim
