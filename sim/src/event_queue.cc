#include "sim/event_queue.h"

#include <cstdio>

namespace sim {

EventQueue::EventQueue(std::uint32_t capacity)
    : capacity_(capacity),
      slotStore_(static_cast<Slot*>(::operator new(sizeof(Slot) * capacity, std::align_val_t{alignof(Slot)}))),
      slots_(slotStore_.get()),
      pending_(new Entry[capacity]),
      firingSlots_(new std::uint32_t[capacity])
{
}

EventQueue::~EventQueue()
{
    for (std::uint32_t i = 0; i < made_; ++i) { slots_[i].~Slot(); }
}

EventQueue::Handle EventQueue::Full()
{
    if (fullHandler_ != nullptr) {
        fullHandler_(fullContext_, capacity_);
    } else {
        std::fprintf(stderr, "sim: event queue full: %u events pending, the event is dropped\n",
                     static_cast<unsigned>(capacity_));
    }
    return kNone;
}

EventQueue::Handle EventQueue::Queue(Time t, std::uint32_t slot)
{
    const Time now = Now();
    if (t < now) { t = now; }
    if (t < due_) {
        // Due before whatever ended the steps: they end before it now.
        SettleSteps();
        Insert(Entry{t, nextOrder_++, slot});
        NoteHead();
        GrantSteps();
    } else {
        // The steps left still end before what is due, this event included.
        Insert(Entry{t, nextOrder_++, slot});
        if (t < head_) { NoteHead(); }
    }
    return Handle{slots_[slot].generation} << 32 | (slot + 1);
}

void EventQueue::Insert(const Entry& e)
{
    std::uint32_t index = size_++;
    while (index > 0 && pending_[index - 1].Before(e)) {
        Place(index, pending_[index - 1]);
        --index;
    }
    Place(index, e);
}

// Takes the entry at `index` out of the pending events; its record stays taken.
void EventQueue::RemoveAt(std::uint32_t index)
{
    slots_[pending_[index].slot].position = kNotQueued;
    --size_;
    for (; index < size_; ++index) { Place(index, pending_[index + 1]); }
}

void EventQueue::Cancel(Handle& h)
{
    if (h == kNone) { return; }
    const auto slot = static_cast<std::uint32_t>(h) - 1;
    const auto generation = static_cast<std::uint32_t>(h >> 32);
    if (slot < made_) {
        Slot& s = slots_[slot];
        if (s.generation == generation && s.position != kNotQueued) {
            SettleSteps();
            RemoveAt(s.position);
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
    for (std::uint32_t i = 0; i < firingCount_; ++i) { FreeSlot(firingSlots_[i]); }
    firingCount_ = 0;
    limit_ = t;
    NoteHead();
    GrantSteps();
}

void EventQueue::AdvanceTo(Time t)
{
    SettleSteps();
    if (t >= due_) {
        firing_ = true;
        while (size_ != 0 && pending_[size_ - 1].t <= t) {
            --size_;
            const std::uint32_t slot = pending_[size_].slot;
            now_ = pending_[size_].t;
            slots_[slot].position = kNotQueued;
            NoteHead();
            firingSlots_[firingCount_++] = slot;
            Slot& s = slots_[slot];
            const std::uint32_t generation = s.generation;
            s.work();   // may schedule or cancel further events
            // A limit set inside the event has freed its record already.
            if (firingCount_ != 0 && firingSlots_[firingCount_ - 1] == slot && s.generation == generation) {
                --firingCount_;
                FreeSlot(slot);
            }
        }
        firing_ = false;
    }
    if (t > now_) { now_ = t; }
    GrantSteps();
}

}  // namespace sim
