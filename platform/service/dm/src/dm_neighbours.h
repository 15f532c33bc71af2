// Services of other components that the device manager calls: the power-management driver
// through its own header; the others not built yet are weak, and the switch-off path skips (and
// traces) a step whose service is missing rather than pretend to have done it.
#pragma once

#include "bal.h"
#include "cos.h"
#include "cs_types.h"
#include "pmd_m.h"

extern "C" {
// The network service: detach from the network before the module goes away.
UINT32 CFW_NwDeRegisterEX(void) __attribute__((weak));
}
