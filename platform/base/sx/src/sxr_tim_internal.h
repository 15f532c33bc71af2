// What the timer files share.
#pragma once

#include "sxr_tim.h"

namespace sx {

inline Timer_t& TimerAt(u16 index) { return sxr_TEnv.Env[index]; }
// Fatal for a time base number of 2 or more.
void CheckTimeBase(u32 i2d);
// A base is created by sxr_InitTimer; until then it has no timers.
inline bool IsCreated(const TimerCtx_t& base) { return base.TimerDelivery != nullptr; }
// Ticks since the OS timer was armed for base 0's head (0 for base 1): the deltas of the list
// count from that moment.
u32 ElapsedSinceArmed(u8 i2d);
// Returns a timer to the pool; the caller holds the critical section.
void ReleaseTimer(TimerCtx_t& base, u16 index);

}  // namespace sx
