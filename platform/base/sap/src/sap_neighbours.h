// Services of other components that start-up and the idle task call: the host trace link's own
// header, and the application's watchdog switch, weak because an application may not define it.
#pragma once

#include "cs_types.h"
#include "hal_host_trace.h"

extern "C" {
// Set by the application when it feeds the watchdog itself.
extern BOOL watchdogDoNotFeedInIdle __attribute__((weak));
}
