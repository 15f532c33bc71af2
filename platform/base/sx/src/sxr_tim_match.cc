// Finding timers by key: deletion (of pending timers, and of expired ones still waiting for
// their delivery, which are cancelled) and the queries of time left.
#include <algorithm>
#include <iterator>

#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_tim_internal.h"

namespace sx {
namespace {

// Walks the lists of a time base for timers that a key accepts, either to remove them or to tell
// how long the first one has left. The two Matches overloads let one Delete and one TimeLeft serve
// both key types. Deletion covers expired timers first and then pending ones; the queries see only
// pending ones and answer kNotFound when nothing matches.
constexpr u32 kNotFound = 0xFFFFFFFFu;

bool IsCancelled(const Timer_t& timer) { return timer.Ctx[0] == SXR_CANCELLED_TIMER; }

bool Matches(const Timer_t& timer, const sxr_Timer_t& key)
{
    if (IsCancelled(timer)) { return false; }
    // Id 0 selects by one context word, any other value by id. Only the timer's side is masked:
    // with Msk 0xFF00, a key Id of 0x1200 accepts 0x1234, but a key Id of 0x1234 accepts nothing.
    if (key.Id == 0) { return key.Idx < SXR_TIMER_CTX_SIZE && (timer.Ctx[key.Idx] & key.Msk) == key.Ctx; }
    return timer.Id != 0 && (timer.Id & key.Msk) == key.Id;
}

bool Matches(const Timer_t& timer, const sxr_TimerEx_t& key)
{
    if (IsCancelled(timer) || (timer.Id & key.IdMsk) != key.Id) { return false; }
    for (u32 w = 0; w < SXR_TIMER_CTX_SIZE; ++w) {
        if ((timer.Ctx[w] & key.Msk[w]) != key.Ctx[w]) { return false; }
    }
    return true;
}

template <typename Key>
u32 Delete(const Key& key, u32* ctx, bool all, sxr_TimerFree_t freeFn, u8 i2d)
{
    CheckTimeBase(i2d);
    CriticalSection cs;
    TimerCtx_t& base = sxr_TCtx[i2d];
    u32 count = 0;
    if (!IsCreated(base)) { return count; }
    // Copies the context out before a cancel overwrites its first word; with several matches, ctx
    // ends up holding the last one. freeFn runs with interrupts masked and gets pass 0 for an
    // expired timer, 1 for a pending one.
    auto found = [&](Timer_t& timer, u8 pass) {
        ++count;
        if (ctx != nullptr) { std::copy(std::begin(timer.Ctx), std::end(timer.Ctx), ctx); }
        if (freeFn != nullptr) { freeFn(timer.Id, timer.Ctx, pass, timer.IdxNext); }
    };
    // Expired, waiting behind the one being delivered: cancelled, skipped at delivery.
    if (base.IdxExpired != SXR_NO_TIMER) {
        // The timer at IdxExpired is already being delivered from a copy. Those behind it are only
        // marked, as DeliverExpired still follows their links and releases them itself.
        for (u16 i = TimerAt(base.IdxExpired).IdxNext; i != SXR_NO_TIMER; i = TimerAt(i).IdxNext) {
            Timer_t& timer = TimerAt(i);
            if (!Matches(timer, key)) { continue; }
            found(timer, 0);
            timer.Ctx[0] = SXR_CANCELLED_TIMER;
            if (!all) { return count; }
        }
    }
    u16* link = &base.IdxFirst;
    while (*link != SXR_NO_TIMER) {
        const u16 index = *link;
        Timer_t& timer = TimerAt(index);
        if (!Matches(timer, key)) {
            link = &timer.IdxNext;
            continue;
        }
        *link = timer.IdxNext;
        // The next timer takes over the delta, so its due time stands: with deltas 10, 5 and 7,
        // deleting the second leaves 10 and 12. The OS timer is not re-armed when the head goes:
        // with 10 and 5 the new head is 15, the tick still comes at 10, and sxr_Tampax arms it for
        // the remaining 5.
        if (timer.IdxNext != SXR_NO_TIMER) { TimerAt(timer.IdxNext).PeriodToNext += timer.PeriodToNext; }
        found(timer, 1);
        // Must follow the callback, which is passed IdxNext: the release overwrites that link.
        ReleaseTimer(base, index);
        if (!all) { break; }
    }
    return count;
}

// Time left before the first pending timer that `match` accepts, counted from now: the list's
// deltas count from the moment the head was armed, so the time since then is taken off.
template <typename Match>
u32 TimeLeft(u8 i2d, Match match)
{
    CheckTimeBase(i2d);
    CriticalSection cs;
    const TimerCtx_t& base = sxr_TCtx[i2d];
    const u16 head = base.IdxFirst;
    // Both tests are needed: in a base not yet created IdxFirst is 0, which is a valid timer
    // index.
    if (!IsCreated(base) || head == SXR_NO_TIMER) { return kNotFound; }
    u64 due = 0;
    for (u16 i = head; i != SXR_NO_TIMER; i = TimerAt(i).IdxNext) {
        due += TimerAt(i).PeriodToNext;
        if (!match(TimerAt(i))) { continue; }
        // GetCntValue gives what is left of the head's delta: with a head delta of 10 and a count
        // of 4, 6 have gone, so a timer due at 15 has 9 left.
        const u64 gone = base.GetCntValue != nullptr ? TimerAt(head).PeriodToNext - base.GetCntValue()
                                                     : ElapsedSinceArmed(i2d);
        return due > gone ? static_cast<u32>(due - gone) : 0;
    }
    return kNotFound;
}

}  // namespace
}  // namespace sx

using namespace sx;

extern "C" u32 sxr_DeleteComplexTimer(const sxr_Timer_t* Timer, u32* Ctx, BOOL DelAll, sxr_TimerFree_t Free, u8 I2d)
{
    return Delete(*Timer, Ctx, DelAll != 0, Free, I2d);
}

extern "C" u32 sxr_DeleteTimer(const sxr_Timer_t* Timer, u32* Ctx, BOOL DelAll, u8 I2d)
{
    return Delete(*Timer, Ctx, DelAll != 0, nullptr, I2d);
}

extern "C" u32 sxr_DeleteTimerEx(const sxr_TimerEx_t* Timer, u32* Ctx, BOOL DelAll, sxr_TimerFree_t Free, u8 I2d)
{
    return Delete(*Timer, Ctx, DelAll != 0, Free, I2d);
}

extern "C" BOOL sxr_IsTimerSet(const sxr_Timer_t* Timer, u8 I2d)
{
    // A timer that is due but still pending has 0 left and counts as set.
    return sxr_TimerQuery(Timer, I2d) != kNotFound;
}

extern "C" u32 sxr_TimerQuery(const sxr_Timer_t* Timer, u8 I2d)
{
    return TimeLeft(I2d, [Timer](const Timer_t& t) { return Matches(t, *Timer); });
}

extern "C" u32 sxr_TimerExQuery(const sxr_TimerEx_t* Timer, u8 I2d)
{
    return TimeLeft(I2d, [Timer](const Timer_t& t) { return Matches(t, *Timer); });
}

extern "C" u32 sxr_NextTimerQuery(u16 Mask, u8 I2d)
{
    // Accepts ids with no bit outside Mask: 0x00FF takes 0x0034 but not 0x0134.
    return TimeLeft(I2d, [Mask](const Timer_t& t) { return (t.Id & ~Mask) == 0; });
}

extern "C" u8 sxr_CheckTimer(void)
{
    u32 pending = 0;
    CriticalSection cs;
    for (u8 i2d = 0; i2d < SXR_NB_TIME_BASE; ++i2d) {
        if (!IsCreated(sxr_TCtx[i2d])) { continue; }
        u32 due = 0;
        for (u16 i = sxr_TCtx[i2d].IdxFirst; i != SXR_NO_TIMER; i = TimerAt(i).IdxNext, ++pending) {
            const Timer_t& timer = TimerAt(i);
            // Counts from the moment the head was armed, not from now as the queries do.
            due += timer.PeriodToNext;
            SX_TRACE("Base %u timer 0x%04x {0x%08x 0x%08x 0x%08x} due at %u", i2d, timer.Id, timer.Ctx[0],
                     timer.Ctx[1], timer.Ctx[2], due);
        }
    }
    SX_TRACE("%u timers pending out of %u", pending, SXR_NB_MAX_TIMER_ENVELOPPE);
    return static_cast<u8>(pending);
}
