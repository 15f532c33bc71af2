// The simulator's scheduler: device events ordered by simulated time, ties broken by the
// order in which they were scheduled, so one input always gives one trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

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
    // Events pending at once (the whole chip keeps a few dozen): their records are made once,
    // so scheduling allocates nothing.
    static constexpr std::uint32_t kDefaultCapacity = 4096;

    // Steps: the processor's time goes by in steps of kStep units (one register access each),
    // counted without touching the clock while no event and no limit is due before the next
    // step ends. Now() adds the steps taken, so every reader sees the exact time.
    static constexpr Time kStep = Time{1} << 10;

    explicit EventQueue(std::uint32_t capacity = kDefaultCapacity);
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    ~EventQueue();

    // Called when an event finds every record taken: the event is dropped and At returns kNone.
    // Without a handler the queue says so on standard error.
    using FullHandler = void (*)(void* context, std::uint32_t capacity);
    void OnFull(FullHandler handler, void* context)
    {
        fullHandler_ = handler;
        fullContext_ = context;
    }
    std::uint32_t Capacity() const { return capacity_; }

    Time Now() const { return now_ + (Time{stepsGranted_ - stepsLeft_} << kStepShift); }

    // Schedules fn at time t (not before now). Returns a handle for Cancel; kNone when the
    // queue is full (reported through the handler).
    template <class F> Handle At(Time t, F&& fn)
    {
        const std::uint32_t slot = TakeSlot();
        if (slot == kNotQueued) { return Full(); }
        slots_[slot].work.Make(std::forward<F>(fn));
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

    bool Empty() const { return size_ == 0; }

private:
    static constexpr unsigned kStepShift = 10;
    static_assert(kStep == Time{1} << kStepShift);
    static constexpr std::uint32_t kNotQueued = ~std::uint32_t{0};

    // An event's record, made on first use and reused once its event has fired or been
    // cancelled. Its generation tells a stale handle from the event now in the record.
    struct Slot {
        EventWork work;
        std::uint32_t generation = 1;
        std::uint32_t position = kNotQueued;   // in pending_
        std::uint32_t nextFree = kNotQueued;
    };
    // The pending events sorted on (time, order of scheduling), the latest first: the earliest is
    // taken from the end, and a new event, most often due before those already waiting (a
    // model's next poll), goes in near the end, moving only the few entries due before it.
    struct Entry {
        Time t;
        std::uint64_t order;
        std::uint32_t slot;
        bool Before(const Entry& other) const { return t != other.t ? t < other.t : order < other.order; }
    };

    // A free record, or kNotQueued when all `capacity_` are taken.
    std::uint32_t TakeSlot()
    {
        if (freeSlot_ != kNotQueued) {
            const std::uint32_t slot = freeSlot_;
            freeSlot_ = slots_[slot].nextFree;
            return slot;
        }
        if (made_ == capacity_) { return kNotQueued; }
        ::new (static_cast<void*>(&slots_[made_])) Slot();
        return made_++;
    }
    void FreeSlot(std::uint32_t slot)
    {
        Slot& s = slots_[slot];
        s.work.Clear();
        ++s.generation;
        s.position = kNotQueued;
        s.nextFree = freeSlot_;
        freeSlot_ = slot;
    }
    Handle Full();
    Handle Queue(Time t, std::uint32_t slot);
    void Place(std::uint32_t index, const Entry& e)
    {
        pending_[index] = e;
        slots_[e.slot].position = index;
    }
    void Insert(const Entry& e);
    void RemoveAt(std::uint32_t index);

    // The steps taken move into the clock; none are left to take until GrantSteps.
    void SettleSteps()
    {
        now_ = Now();
        stepsGranted_ = stepsLeft_ = 0;
    }
    // The steps that end before the earliest event and the limit; none while events fire. In
    // line: every wait's jump ends here.
    void GrantSteps()
    {
        if (firing_ || due_ <= now_) { return; }
        const Time steps = (due_ - now_ - 1) >> kStepShift;   // now + steps * kStep < due
        stepsGranted_ = stepsLeft_ = steps < 0x7FFFFFFF ? static_cast<std::uint32_t>(steps) : 0x7FFFFFFFu;
    }
    void NoteHead()
    {
        head_ = size_ == 0 ? kNever : pending_[size_ - 1].t;
        due_ = head_ < limit_ ? head_ : limit_;
    }

    struct RawDelete {
        void operator()(Slot* p) const { ::operator delete(static_cast<void*>(p), std::align_val_t{alignof(Slot)}); }
    };
    const std::uint32_t capacity_;
    // The records (made up to `made_`), the pending events and the firing list, each
    // `capacity_` long.
    std::unique_ptr<Slot, RawDelete> slotStore_;
    Slot* slots_;
    std::unique_ptr<Entry[]> pending_;
    std::uint32_t size_ = 0;     // pending events
    std::uint32_t made_ = 0;     // records made
    std::uint32_t freeSlot_ = kNotQueued;   // the first of the free records' list
    // The events firing now, innermost last (an event may fire those due at once). Their records
    // stay taken while they run: an event that stops the run (a reset, a power cut) leaves its
    // frame on a stack that is never unwound. Freed when the next limit is set.
    std::unique_ptr<std::uint32_t[]> firingSlots_;
    std::uint32_t firingCount_ = 0;
    Time now_ = 0;
    Time head_ = kNever;    // time of the earliest pending event
    Time limit_ = kNever;
    Time due_ = kNever;     // the earlier of the two
    std::uint32_t stepsGranted_ = 0;
    std::uint32_t stepsLeft_ = 0;
    bool firing_ = false;
    std::uint64_t nextOrder_ = 1;
    FullHandler fullHandler_ = nullptr;
    void* fullContext_ = nullptr;
};

}  // namespace sim
