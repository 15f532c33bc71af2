#include "sim/event_queue.h"

namespace sim {

EventQueue::~EventQueue()
{
    for (auto& block : blocks_) {
        for (std::uint32_t i = 0; i < kSlotsPerBlock; ++i) { block[i].work.Clear(); }
    }
}

std::uint32_t EventQueue::TakeSlot()
{
    if (freeSlot_ == kNotQueued) {
        const auto first = static_cast<std::uint32_t>(blocks_.size() << kSlotsPerBlockShift);
        blocks_.push_back(std::make_unique<Slot[]>(kSlotsPerBlock));
        for (std::uint32_t i = kSlotsPerBlock; i-- > 0;) {
            SlotAt(first + i).nextFree = freeSlot_;
            freeSlot_ = first + i;
        }
    }
    const std::uint32_t slot = freeSlot_;
    freeSlot_ = SlotAt(slot).nextFree;
    return slot;
}

void EventQueue::FreeSlot(std::uint32_t slot)
{
    Slot& s = SlotAt(slot);
    s.work.Clear();
    ++s.generation;
    s.heapIndex = kNotQueued;
    s.nextFree = freeSlot_;
    freeSlot_ = slot;
}

EventQueue::Handle EventQueue::Queue(Time t, std::uint32_t slot)
{
    SettleSteps();
    if (t < now_) { t = now_; }
    heap_.push_back({});
    SiftUp(static_cast<std::uint32_t>(heap_.size() - 1), Entry{t, nextOrder_++, slot});
    if (t < head_) { NoteHead(); }
    GrantSteps();
    return Handle{SlotAt(slot).generation} << 32 | (slot + 1);
}

void EventQueue::SiftUp(std::uint32_t index, Entry e)
{
    while (index > 0) {
        const std::uint32_t parent = (index - 1) / 2;
        if (!e.Before(heap_[parent])) { break; }
        Place(index, heap_[parent]);
        index = parent;
    }
    Place(index, e);
}

void EventQueue::SiftDown(std::uint32_t index, Entry e)
{
    const auto size = static_cast<std::uint32_t>(heap_.size());
    for (;;) {
        std::uint32_t child = 2 * index + 1;
        if (child >= size) { break; }
        if (child + 1 < size && heap_[child + 1].Before(heap_[child])) { ++child; }
        if (!heap_[child].Before(e)) { break; }
        Place(index, heap_[child]);
        index = child;
    }
    Place(index, e);
}

// Takes the entry at `index` out of the heap; its record stays taken.
void EventQueue::RemoveAt(std::uint32_t index)
{
    SlotAt(heap_[index].slot).heapIndex = kNotQueued;
    const Entry last = heap_.back();
    heap_.pop_back();
    if (index == heap_.size()) { return; }
    if (index > 0 && last.Before(heap_[(index - 1) / 2])) {
        SiftUp(index, last);
    } else {
        SiftDown(index, last);
    }
}

void EventQueue::Cancel(Handle& h)
{
    if (h == kNone) { return; }
    const auto slot = static_cast<std::uint32_t>(h) - 1;
    const auto generation = static_cast<std::uint32_t>(h >> 32);
    if (slot < (blocks_.size() << kSlotsPerBlockShift)) {
        Slot& s = SlotAt(slot);
        if (s.generation == generation && s.heapIndex != kNotQueued) {
            SettleSteps();
            RemoveAt(s.heapIndex);
            FreeSlot(slot);
            NoteHead();
            GrantSteps();
        }
    }
    h = kNone;
}

void EventQueue::SetLimit(Time t)
{
    SettleSteps();
    firing_ = false;   // a run that stopped inside an event left no firing behind it
    for (const std::uint32_t slot : firingSlots_) { FreeSlot(slot); }
    firingSlots_.clear();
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
        while (!heap_.empty() && heap_.front().t <= t) {
            const std::uint32_t slot = heap_.front().slot;
            now_ = heap_.front().t;
            RemoveAt(0);
            NoteHead();
            firingSlots_.push_back(slot);
            Slot& s = SlotAt(slot);
            const std::uint32_t generation = s.generation;
            s.work();   // may schedule or cancel further events
            // A limit set inside the event has freed its record already.
            if (!firingSlots_.empty() && firingSlots_.back() == slot && s.generation == generation) {
                firingSlots_.pop_back();
                FreeSlot(slot);
            }
        }
        firing_ = false;
    }
    if (t > now_) { now_ = t; }
    GrantSteps();
}

}  // namespace sim
