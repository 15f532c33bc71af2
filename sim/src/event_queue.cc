#include "sim/event_queue.h"

namespace sim {

EventQueue::Handle EventQueue::At(Time t, std::function<void()> fn)
{
    SettleSteps();
    if (t < now_) { t = now_; }
    const Handle h = nextHandle_++;
    events_.emplace(Key{t, h}, std::move(fn));
    whenOf_.emplace(h, t);
    if (t < head_) { NoteHead(); }
    GrantSteps();
    return h;
}

void EventQueue::Cancel(Handle& h)
{
    if (h == kNone) { return; }
    auto it = whenOf_.find(h);
    if (it != whenOf_.end()) {
        SettleSteps();
        events_.erase(Key{it->second, h});
        whenOf_.erase(it);
        NoteHead();
        GrantSteps();
    }
    h = kNone;
}

void EventQueue::SetLimit(Time t)
{
    SettleSteps();
    firing_ = false;   // a run that stopped inside an event left no firing behind it
    firingEvents_.clear();
    limit_ = t;
    NoteHead();
    GrantSteps();
}

void EventQueue::GrantSteps()
{
    if (firing_ || due_ <= now_) { return; }
    const Time steps = (due_ - now_ - 1) >> kStepShift;   // now + steps * kStep < due
    stepsGranted_ = stepsLeft_ = steps < 0x7FFFFFFF ? static_cast<std::uint32_t>(steps) : 0x7FFFFFFFu;
}

void EventQueue::AdvanceTo(Time t)
{
    SettleSteps();
    if (t >= due_) {
        firing_ = true;
        while (!events_.empty() && events_.begin()->first.first <= t) {
            auto it = events_.begin();
            now_ = it->first.first;
            firingEvents_.push_back(std::move(it->second));
            whenOf_.erase(it->first.second);
            events_.erase(it);
            NoteHead();
            firingEvents_.back()();   // may schedule or cancel further events
            firingEvents_.pop_back();
        }
        firing_ = false;
    }
    if (t > now_) { now_ = t; }
    GrantSteps();
}

}  // namespace sim
