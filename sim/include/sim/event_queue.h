// The simulator's scheduler: device events ordered by simulated time, ties broken by the
// order in which they were scheduled, so one input always gives one trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "sim/time.h"

namespace sim {

// An event's work: a callable kept inside the event's record where it fits (the models' events
// capture a pointer and a value or two), so scheduling one allocates nothing. A larger one is
// kept on the heap. Never moved once made: the record it lives in stays where it is.
class EventWork {
public:
    static constexpr std::size_t kInlineBytes = 32;

    EventWork() = default;
    EventWork(const EventWork&) = delete;
    EventWork& operator=(const EventWork&) = delete;
    ~EventWork() { Clear(); }

    template <class F> void Make(F&& fn)
    {
        using Fn = std::decay_t<F>;
        if constexpr (sizeof(Fn) <= kInlineBytes && alignof(Fn) <= alignof(std::max_align_t)) {
            ::new (static_cast<void*>(bytes_)) Fn(std::forward<F>(fn));
            call_ = [](void* p) { (*static_cast<Fn*>(p))(); };
            if constexpr (!std::is_trivially_destructible_v<Fn>) {
                destroy_ = [](void* p) { static_cast<Fn*>(p)->~Fn(); };
            }
        } else {
            ::new (static_cast<void*>(bytes_)) Fn*(new Fn(std::forward<F>(fn)));
            call_ = [](void* p) { (**static_cast<Fn**>(p))(); };
            destroy_ = [](void* p) { delete *static_cast<Fn**>(p); };
        }
    }
    void operator()() { call_(bytes_); }
    void Clear()
    {
        if (destroy_ != nullptr) { destroy_(bytes_); }
        destroy_ = nullptr;
        call_ = nullptr;
    }

private:
    alignas(std::max_align_t) unsigned char bytes_[kInlineBytes];
    void (*call_)(void*) = nullptr;
    void (*destroy_)(void*) = nullptr;
};

class EventQueue {
public:
    using Handle = std::uint64_t;           // 0 is never a live event
    static constexpr Handle kNone = 0;

    // Steps: the processor's time goes by in steps of kStep units (one register access each),
    // counted without touching the clock while no event and no limit is due before the next
    // step ends. Now() adds the steps taken, so every reader sees the exact time.
    static constexpr Time kStep = Time{1} << 10;

    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    ~EventQueue();

    Time Now() const { return now_ + (Time{stepsGranted_ - stepsLeft_} << kStepShift); }

    // Schedules fn at time t (not before now). Returns a handle for Cancel.
    template <class F> Handle At(Time t, F&& fn)
    {
        const std::uint32_t slot = TakeSlot();
        SlotAt(slot).work.Make(std::forward<F>(fn));
        return Queue(t, slot);
    }
    template <class F> Handle After(Time delay, F&& fn) { return At(Now() + delay, std::forward<F>(fn)); }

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

    // AdvanceTo(t) where nothing is due before t: true and time moved; false and nothing done
    // when something is (an event or the limit), which AdvanceTo must fire.
    bool AdvanceQuietly(Time t)
    {
        if (t >= due_) { return false; }
        SettleSteps();
        if (t > now_) { now_ = t; }
        GrantSteps();
        return true;
    }

    // Fires the events due now (used after a model schedules something at the current time).
    void RunDue() { AdvanceTo(Now()); }

    bool Empty() const { return heap_.empty(); }

private:
    static constexpr unsigned kStepShift = 10;
    static_assert(kStep == Time{1} << kStepShift);
    static constexpr std::uint32_t kNotQueued = ~std::uint32_t{0};
    static constexpr unsigned kSlotsPerBlockShift = 7;
    static constexpr std::uint32_t kSlotsPerBlock = 1u << kSlotsPerBlockShift;

    // An event's record, in blocks that never move, reused once its event has fired or been
    // cancelled. Its generation tells a stale handle from the event now in the record.
    struct Slot {
        EventWork work;
        std::uint32_t generation = 1;
        std::uint32_t heapIndex = kNotQueued;
        std::uint32_t nextFree = kNotQueued;
    };
    // The pending events form a binary heap on (time, order of scheduling): the same order as
    // sorting them by both, whatever the heap's shape.
    struct Entry {
        Time t;
        std::uint64_t order;
        std::uint32_t slot;
        bool Before(const Entry& other) const { return t != other.t ? t < other.t : order < other.order; }
    };

    Slot& SlotAt(std::uint32_t slot) { return blocks_[slot >> kSlotsPerBlockShift][slot & (kSlotsPerBlock - 1)]; }
    std::uint32_t TakeSlot();
    void FreeSlot(std::uint32_t slot);
    Handle Queue(Time t, std::uint32_t slot);
    void Place(std::uint32_t index, const Entry& e)
    {
        heap_[index] = e;
        SlotAt(e.slot).heapIndex = index;
    }
    void SiftUp(std::uint32_t index, Entry e);
    void SiftDown(std::uint32_t index, Entry e);
    void RemoveAt(std::uint32_t index);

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
        head_ = heap_.empty() ? kNever : heap_.front().t;
        due_ = head_ < limit_ ? head_ : limit_;
    }

    std::vector<std::unique_ptr<Slot[]>> blocks_;
    std::uint32_t freeSlot_ = kNotQueued;   // the first of the free records' list
    std::vector<Entry> heap_;
    // The events firing now, innermost last (an event may fire those due at once). Their records
    // stay taken while they run: an event that stops the run (a reset, a power cut) leaves its
    // frame on a stack that is never unwound. Freed when the next limit is set.
    std::vector<std::uint32_t> firingSlots_;
    Time now_ = 0;
    Time head_ = kNever;    // time of the earliest pending event
    Time limit_ = kNever;
    Time due_ = kNever;     // the earlier of the two
    std::uint32_t stepsGranted_ = 0;
    std::uint32_t stepsLeft_ = 0;
    bool firing_ = false;
    std::uint64_t nextOrder_ = 1;
};

}  // namespace sim
