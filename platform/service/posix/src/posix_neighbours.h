// The time service the shims read; it joins the build with its own component.
#pragma once

#include "cs_types.h"

extern "C" {
// Seconds since 1 January 2000 of the time service's clock; 0 while it cannot tell.
UINT32 TM_GetTime(void);
}
