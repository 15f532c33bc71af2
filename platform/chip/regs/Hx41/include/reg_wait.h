// Bounded waits on the chip's registers, in the manner of Zephyr's WAIT_FOR: a condition is
// polled until it holds or a bound passes, and the caller learns which. Every wait on hardware
// has its bound, from the device's own timing: a part that never answers (a flag that sticks, a
// device gone) becomes a result its caller reports, never a processor spinning for ever.
#pragma once

#include <stdint.h>

#include "timer.h"

// Polls `done` until it returns true or more than `ticks` of the 16384 Hz up-time counter have
// passed (compared by difference, so the counter's wrap does no harm). True when it held. The
// condition is asked once more after the bound, so a wait that an interrupt stretched past its
// bound is not taken for a time-out.
// The counter is read once every few polls, so that a wait costs little more than the bare loop.
template <typename Done>
[[nodiscard]] inline bool hx_WaitTicks(uint32_t ticks, Done&& done)
{
    constexpr uint32_t kPollsPerClockRead = 8;
    const uint32_t start = hwp_timer->upTime;
    for (;;) {
        for (uint32_t i = 0; i < kPollsPerClockRead; ++i) {
            if (done()) { return true; }
        }
        if (static_cast<uint32_t>(hwp_timer->upTime - start) > ticks) { return done(); }
    }
}

// The same with the bound counted in polls, for a processor without the up-time counter at hand
// (the BCPU polling its accelerators, whose passes take a known number of cycles).
template <typename Done>
[[nodiscard]] inline bool hx_WaitPolls(uint32_t polls, Done&& done)
{
    for (uint32_t i = 0; i < polls; ++i) {
        if (done()) { return true; }
    }
    return done();
}
