// What the device manager calls in components not built yet, declared as they will define them.
// They are weak: the switch-off path skips (and traces) a step whose service is missing rather
// than pretend to have done it. Each entry leaves with the issue that builds it.
#pragma once

#include "cs_types.h"

extern "C" {
// The network service's detach before the module goes away: "Network service, packet data and
// power-on in the framework: ...".
UINT32 CFW_NwDeRegisterEX(void) __attribute__((weak));
}
