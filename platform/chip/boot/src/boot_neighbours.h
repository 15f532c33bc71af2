// Services of other components that the boot code calls, through their owners' headers. The
// power and flash drivers and the calibration stub are reached through what they registered
// (hal_drivers.h).
#pragma once

#include "cs_types.h"
#include "hal_abb.h"
#include "hal_debug.h"
#include "hal_drivers.h"
