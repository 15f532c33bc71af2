// The cyclic timers of the core's modules: each runs only while its module has timed work.
#pragma once

#include <cstdint>

#include "lwip/arch.h"

extern "C" {

// One cyclic timer: its handler does the module's periodic step and returns nonzero while the
// module still has timed work; has_work asks the same of the module's state without a step.
struct net_cyclic_timer {
    u32_t interval_ms;
    u8_t (*handler)(void);
    u8_t (*has_work)(void);
    const char* handler_name;
};

// The nine timers: index 0 is TCP's (never armed through this table), 1 to 8 start with the core.
extern const net_cyclic_timer net_cyclic_timers[9];

// Drops every pending timeout and the timers' states (a restart of the core's task).
void net_ForgetTimeouts(void);
void net_ForgetCyclicTimers(void);
// Whether the cyclic timer of that index is armed.
bool net_CyclicTimerPending(unsigned index);
// Arms timers 1 to 8 (the core's start).
void net_StartCyclicTimers(void);
bool net_ArmTimeout(u32_t msecs, void (*handler)(void*), void* arg);

}
