// Services of other components that start-up and the idle task call, declared as those
// components define them. They are weak: a build without them has nothing pending there.
#pragma once

#include "cs_types.h"

extern "C" {
// Host trace link: receives the host's commands and sends pending output; TRUE while output is
// pending.
BOOL hal_HstTraceIdleCheck(void) __attribute__((weak));
// Set by the application when it feeds the watchdog itself.
extern BOOL watchdogDoNotFeedInIdle __attribute__((weak));
}
