// Services of other components that the power driver calls, through their owners' headers: the
// kernel's function timers, which run the charger manager, and the idle task's debug hooks, which
// serve the register window. The kernel's libraries are no declared link: linking them brings the
// kernel's port to the HAL into every program with the driver, and the driver's tests run without
// the kernel (with doubles of the timers and the hooks compiled in); the image brings them.
#pragma once

#include "sxr_tim.h"
#include "sxs_idle.h"
