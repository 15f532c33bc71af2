// The HAL drivers' bounded waits (reg_wait.h): a time-out is traced with the name of the
// register and the state that never came, and then either given to the caller (hal_WaitFor),
// or, where the hardware cannot fail and the interface has no error to give, fatal with that
// name (hal_WaitOrDie).
#pragma once

#include "cs_types.h"
#include "reg_wait.h"

#ifdef __cplusplus
extern "C" {
#endif

// `what` names the register and the state waited for ("ISPI status: idle").
void hal_WaitTraceTimeout(const CHAR* what, UINT32 ticks);
void hal_WaitFatal(const CHAR* what, UINT32 ticks) __attribute__((noreturn));

#ifdef __cplusplus
}

// True when `done` held within `ticks` up-time ticks; false, traced, when the bound passed.
template <typename Done>
[[nodiscard]] inline bool hal_WaitFor(const CHAR* what, UINT32 ticks, Done&& done)
{
    if (hx_WaitTicks(ticks, done)) { return true; }
    hal_WaitTraceTimeout(what, ticks);
    return false;
}

// Returns once `done` holds; stops the system with `what` named when it did not within `ticks`.
template <typename Done>
inline void hal_WaitOrDie(const CHAR* what, UINT32 ticks, Done&& done)
{
    if (!hx_WaitTicks(ticks, done)) { hal_WaitFatal(what, ticks); }
}
#endif
