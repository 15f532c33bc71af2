// The simulator's scheduler: device events ordered by simulated time, ties broken by the
// order in which they were scheduled, so one input always gives one trace.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>

#include "sim/time.h"

namespace sim {

class EventQueue {
public:
    using Handle = std::uint64_t;           // 0 is never a live event
    static constexpr Handle kNone = 0;

    // Steps: the processor's time goes by in steps of kStep units (one register access each),
    // counted without touching the clock while no event and no limit is due before the next
    // step ends. Now() adds the steps taken, so every reader sees the exact time.
    static constexpr Time kStep = Time{1} << 10;

    Time Now() const { return now_ + (Time{stepsGranted_ - stepsLeft_} << kStepShift); }

    // Schedules fn at time t (not before now). Returns a handle for Cancel.
    Handle At(Time t, std::function<void()> fn);
    Handle After(Time delay, std::function<void()> fn) { return At(Now() + delay, std::move(fn)); }

    // Removes a pending event; a handle already fired or cancelled is ignored. Sets h to kNone.
    void Cancel(Handle& h);

    // Time of the earliest pending event, kNever when there is none.
    Time NextTime() const { return head_; }

    // Moves time forward to t, firing every event due at or before t in order.
    void AdvanceTo(Time t);

    // One step of time where it ends before anything is due; false (and nothing done) otherwise.
    bool TakeStep()
    {
        if (stepsLeft_ == 0) { return false; }
        --stepsLeft_;
        return true;
    }

    // The owner's own deadline (the end of a run): with the earliest event it makes the time
    // before which steps are taken without firing anything.
    void SetLimit(Time t);

    // Fires the events due now (used after a model schedules something at the current time).
    void RunDue() { AdvanceTo(Now()); }

    bool Empty() const { return events_.empty(); }

private:
    static constexpr unsigned kStepShift = 10;
    static_assert(kStep == Time{1} << kStepShift);

    // The steps taken move into the clock; none are left to take until GrantSteps.
    void SettleSteps()
    {
        now_ = Now();
        stepsGranted_ = stepsLeft_ = 0;
    }
    // The steps that end before the earliest event and the limit; none while events fire.
    void GrantSteps();
    void NoteHead()
    {
        head_ = events_.empty() ? kNever : events_.begin()->first.first;
        due_ = head_ < limit_ ? head_ : limit_;
    }

    using Key = std::pair<Time, Handle>;
    std::map<Key, std::function<void()>> events_;
    std::map<Handle, Time> whenOf_;
    // The events firing now, innermost last (an event may fire those due at once). The queue
    // holds them, not the firing frame: an event that stops the run (a reset, a power cut)
    // leaves that frame on a stack that is never unwound. Dropped when the next limit is set.
    std::deque<std::function<void()>> firingEvents_;
    Time now_ = 0;
    Time head_ = kNever;    // time of the earliest pending event
    Time limit_ = kNever;
    Time due_ = kNever;     // the earlier of the two
    std::uint32_t stepsGranted_ = 0;
    std::uint32_t stepsLeft_ = 0;
    bool firing_ = false;
    Handle nextHandle_ = 1;
};

}  // namespace sim
