// CORDIC unit driver. Synchronous.
#pragma once

#include "cs_types.h"

// Angle of i + jq (a full circle = 65536, -32768..32767) and, when magnitude is not NULL, its
// magnitude.
extern "C" INT16 spal_CordicAngle(INT32 i, INT32 q, UINT32* magnitude);
