// The simulator's scheduler: device events ordered by simulated time, ties broken by the
// order in which they were scheduled, so one input always gives one trace.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "sim/time.h"

namespace sim {

class EventQueue {
public:
    using Handle = std::uint64_t;           // 0 is never a live event
    static constexpr Handle kNone = 0;

    Time Now() const { return now_; }

    // Schedules fn at time t (not before now). Returns a handle for Cancel.
    Handle At(Time t, std::function<void()> fn);
    Handle After(Time delay, std::function<void()> fn) { return At(now_ + delay, std::move(fn)); }

    // Removes a pending event; a handle already fired or cancelled is ignored. Sets h to kNone.
    void Cancel(Handle& h);

    // Time of the earliest pending event, kNever when there is none.
    Time NextTime() const;

    // Moves time forward to t, firing every event due at or before t in order.
    void AdvanceTo(Time t);

    // Fires the events due now (used after a model schedules something at the current time).
    void RunDue() { AdvanceTo(now_); }

    bool Empty() const { return events_.empty(); }

private:
    using Key = std::pair<Time, Handle>;
    std::map<Key, std::function<void()>> events_;
    std::map<Handle, Time> whenOf_;
    Time now_ = 0;
    Handle nextHandle_ = 1;
};

}  // namespace sim
