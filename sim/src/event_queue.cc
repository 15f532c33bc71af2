#include "sim/event_queue.h"

#include <cassert>

namespace sim {

EventQueue::Handle EventQueue::At(Time t, std::function<void()> fn)
{
    if (t < now_) { t = now_; }
    const Handle h = nextHandle_++;
    events_.emplace(Key{t, h}, std::move(fn));
    whenOf_.emplace(h, t);
    return h;
}

void EventQueue::Cancel(Handle& h)
{
    if (h == kNone) { return; }
    auto it = whenOf_.find(h);
    if (it != whenOf_.end()) {
        events_.erase(Key{it->second, h});
        whenOf_.erase(it);
    }
    h = kNone;
}

Time EventQueue::NextTime() const
{
    return events_.empty() ? kNever : events_.begin()->first.first;
}

void EventQueue::AdvanceTo(Time t)
{
    while (!events_.empty() && events_.begin()->first.first <= t) {
        auto it = events_.begin();
        now_ = it->first.first;
        std::function<void()> fn = std::move(it->second);
        whenOf_.erase(it->first.second);
        events_.erase(it);
        fn();   // may schedule or cancel further events
    }
    if (t > now_) { now_ = t; }
}

}  // namespace sim
